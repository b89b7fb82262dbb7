/*
 * Converts between GB2312 byte pairs and Unicode characters through two lookups filled together on
 * first use: a flat grid indexed by the pair, and a list sorted by character for binary search.
 * Both are filled by running each pair in range through iconv, and are only read afterwards.
 * Without a converter they stay empty, and both directions report no mapping.
 */
#include "core/Gb2312.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace qilfen {

namespace {

constexpr int kFirst = 0xA1;
constexpr int kLastLead = 0xF7;
constexpr int kLastTrail = 0xFE;
constexpr int kCells = 94;  // 0xA1..0xFE

struct Table {
  std::array<char32_t, std::size_t{kCells} * kCells> ToUnicode{};  // 0 where a pair maps to nothing
  std::vector<std::pair<char32_t, uint16_t>> FromUnicode;          // sorted by character
};

char32_t ConvertPair(iconv_t cd, unsigned char lead, unsigned char trail) {
  char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  unsigned char out[8] = {};
  char* inPtr = in;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t inLeft = sizeof in;
  size_t outLeft = sizeof out;
  // Resets the descriptor's conversion state, so a pair that failed cannot affect the next one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Only a pair that is consumed whole and yields exactly one UTF-32 unit, four bytes, counts as
  // mapped.
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0 ||
      sizeof out - outLeft != 4) {
    return 0;
  }
  return static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
         static_cast<char32_t>(out[2]) << 16 | static_cast<char32_t>(out[3]) << 24;
}

Table BuildTable() {
  Table table;
  iconv_t cd = iconv_open("UTF-32LE", "GB2312");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's own failure value
  if (cd == reinterpret_cast<iconv_t>(-1)) return table;  // no converter: nothing maps
  for (int lead = kFirst; lead <= kLastLead; ++lead) {
    for (int trail = kFirst; trail <= kLastTrail; ++trail) {
      const char32_t ch =
          ConvertPair(cd, static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
      if (ch == 0) continue;
      // One row of 94 cells per lead byte: the pair B0 A1 lands at 15 * 94 + 0 = 1410.
      table.ToUnicode[(lead - kFirst) * kCells + (trail - kFirst)] = ch;
      table.FromUnicode.emplace_back(ch, static_cast<uint16_t>(lead << 8 | trail));
    }
  }
  iconv_close(cd);
  // Keep the first pair of a character that has two, so lookups are deterministic.
  std::stable_sort(table.FromUnicode.begin(), table.FromUnicode.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return table;
}

const Table& TheTable() {
  // Built by the first caller; the language makes concurrent first callers wait until it is
  // complete.
  static const Table kTable = BuildTable();
  return kTable;
}

}  // namespace

char32_t Gb2312ToUnicode(unsigned char lead, unsigned char trail) {
  if (lead < kFirst || lead > kLastLead || trail < kFirst || trail > kLastTrail) return 0;
  return TheTable().ToUnicode[(lead - kFirst) * kCells + (trail - kFirst)];
}

bool UnicodeToGb2312(char32_t ch, unsigned char& lead, unsigned char& trail) {
  const auto& map = TheTable().FromUnicode;
  // Lands on the first of equal characters, which after the stable sort is the lowest pair.
  auto it = std::lower_bound(map.begin(), map.end(), ch,
                             [](const auto& entry, char32_t c) { return entry.first < c; });
  if (it == map.end() || it->first != ch) return false;
  lead = static_cast<unsigned char>(it->second >> 8);
  trail = static_cast<unsigned char>(it->second & 0xFF);
  return true;
}

}  // namespace qilfen
