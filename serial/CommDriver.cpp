#include "serial/CommDriver.h"

#include <cctype>
#include <vector>

namespace qilfen {
namespace {

// The rates the two MODE digits stand for.
uint32_t ModeRate(const std::string& digits) {
  static const struct {
    const char* code;
    uint32_t rate;
  } kRates[] = {{"11", 110},  {"15", 150},  {"30", 300},  {"60", 600},  {"12", 1200},
                {"24", 2400}, {"48", 4800}, {"96", 9600}, {"19", 19200}};
  for (const auto& r : kRates)
    if (digits == r.code) return r.rate;
  return 0;
}

}  // namespace

int BuildCommDCB(const std::string& control, Dcb& dcb) {
  // "comN:" then the fields baud, parity, data bits, stop bits separated by commas.
  if (control.size() < 5 || std::tolower(static_cast<unsigned char>(control[0])) != 'c' ||
      std::tolower(static_cast<unsigned char>(control[1])) != 'o' ||
      std::tolower(static_cast<unsigned char>(control[2])) != 'm' ||
      !std::isdigit(static_cast<unsigned char>(control[3])) || control[4] != ':')
    return -1;
  std::vector<std::string> fields(1);
  for (size_t i = 5; i < control.size(); ++i) {
    if (control[i] == ',')
      fields.emplace_back();
    else if (control[i] != ' ')
      fields.back() += control[i];
  }
  int result = 0;
  if (!fields[0].empty()) {
    if (uint32_t rate = ModeRate(fields[0]))
      dcb.BaudRate = rate;
    else
      result = -1;
  }
  if (fields.size() > 1 && !fields[1].empty()) {
    char p = static_cast<char>(std::tolower(static_cast<unsigned char>(fields[1][0])));
    if (fields[1].size() == 1 && (p == 'n' || p == 'e' || p == 'o'))
      dcb.Parity = p;
    else
      result = -1;
  }
  if (fields.size() > 2 && !fields[2].empty()) {
    if (fields[2].size() == 1 && fields[2][0] >= '5' && fields[2][0] <= '8')
      dcb.ByteSize = static_cast<uint8_t>(fields[2][0] - '0');
    else
      result = -1;
  }
  if (fields.size() > 3 && !fields[3].empty()) {
    if (fields[3] == "1" || fields[3] == "2")
      dcb.StopBits = static_cast<uint8_t>(fields[3][0] - '0');
    else
      result = -1;
  }
  return result;
}

}  // namespace qilfen
