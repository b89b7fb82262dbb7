#include "core/EscapeParser.h"

namespace qilfen {

namespace {
constexpr int kMaxParam = 32767;  // longer numbers count as this
}

int16_t ParamValue(std::string_view digits) {
  if (digits.empty()) return 1;
  int value = 0;
  for (char digit : digits) {
    value = std::min(value * 10 + (digit - '0'), kMaxParam);
    if (value == kMaxParam) break;  // it stays there
  }
  return static_cast<int16_t>(value);
}

}  // namespace qilfen
