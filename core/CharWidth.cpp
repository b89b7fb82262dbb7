#include "core/CharWidth.h"

#include <algorithm>
#include <iterator>

namespace qilfen {

namespace {

struct CodeRange {
  char32_t First;
  char32_t Last;
};

#include "core/CharWidthTable.inc"

template <size_t N>
bool InTable(const CodeRange (&table)[N], char32_t ch) {
  if (ch < table[0].First || ch > table[N - 1].Last) return false;
  const CodeRange* it =
      std::upper_bound(std::begin(table), std::end(table), ch,
                       [](char32_t c, const CodeRange& r) { return c < r.First; });
  return it != std::begin(table) && ch <= std::prev(it)->Last;
}

}  // namespace

int CharWidth(char32_t ch, bool ambiguousWide) {
  if (ch < 0x300) {
    // Below the combining marks nothing is wide or zero; some Latin-1 signs are ambiguous.
    if (ch < 0xA1) return 1;
    return ambiguousWide && InTable(kAmbiguous, ch) ? 2 : 1;
  }
  if (InTable(kZeroWidth, ch)) return 0;
  if (InTable(kWide, ch)) return 2;
  return ambiguousWide && InTable(kAmbiguous, ch) ? 2 : 1;
}

bool AmbiguousWideByDefault(Encoding encoding) { return encoding != Encoding::Utf8; }

std::string_view CharWidthUnicodeVersion() { return kUnicodeVersion; }

}  // namespace qilfen
