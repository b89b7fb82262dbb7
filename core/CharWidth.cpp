/*
 * Sorts each character into one of four kinds and turns the kind into 0, 1 or 2 cells. Below
 * 0x10000 the kind comes from a packed array filled once from the range tables; above that the
 * tables are searched on each call. The caller's flag matters to the ambiguous kind alone.
 */
#include "core/CharWidth.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace qilfen {

namespace {

struct CodeRange {
  char32_t First;
  char32_t Last;
};

#include "core/CharWidthTable.inc"

// Ranges must be sorted and disjoint: the search finds the first one starting after ch, so only
// the one before it can hold ch.
template <size_t N>
bool InTable(const CodeRange (&table)[N], char32_t ch) {
  if (ch < table[0].First || ch > table[N - 1].Last) return false;
  const CodeRange* it =
      std::upper_bound(std::begin(table), std::end(table), ch,
                       [](char32_t c, const CodeRange& r) { return c < r.First; });
  return it != std::begin(table) && ch <= std::prev(it)->Last;
}

enum Kind : uint8_t { Narrow = 0, Zero = 1, Wide = 2, Ambiguous = 3 };

// The order settles overlaps between tables: zero width beats wide, wide beats ambiguous.
Kind KindOf(char32_t ch) {
  if (InTable(kZeroWidth, ch)) return Zero;
  if (InTable(kWide, ch)) return Wide;
  if (InTable(kAmbiguous, ch)) return Ambiguous;
  return Narrow;
}

// The Basic Multilingual Plane, two bits a character: what nearly every stream uses, so
// its characters need no search.
struct BmpKinds {
  std::array<uint8_t, 0x10000 / 4> Packed{};
  BmpKinds() {
    for (char32_t ch = 0; ch < 0x10000; ++ch) {
      // 0x4E01 lands in byte 0x1380, bits 2 and 3.
      Packed[ch >> 2] |= static_cast<uint8_t>(KindOf(ch) << ((ch & 3) * 2));
    }
  }
  Kind Of(char32_t ch) const { return static_cast<Kind>(Packed[ch >> 2] >> ((ch & 3) * 2) & 3); }
};

const BmpKinds& Bmp() {
  static const BmpKinds kKinds;  // built on first use, about a millisecond
  return kKinds;
}

}  // namespace

int CharWidth(char32_t ch, bool ambiguousWide) {
  const Kind kind = ch < 0x10000 ? Bmp().Of(ch) : KindOf(ch);
  switch (kind) {
    case Zero:
      return 0;
    case Wide:
      return 2;
    case Ambiguous:
      return ambiguousWide ? 2 : 1;
    case Narrow:
      break;
  }
  return 1;
}

bool AmbiguousWideByDefault(Encoding encoding) { return encoding != Encoding::Utf8; }

std::string_view CharWidthUnicodeVersion() { return kUnicodeVersion; }

}  // namespace qilfen
