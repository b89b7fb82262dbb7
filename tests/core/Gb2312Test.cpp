/*
 * Checks the mapping between two-byte GB2312 codes and Unicode characters in both directions. A
 * table of known pairs is looked up forwards and back, codes with no character must give 0 or
 * false, and a sweep over the whole code range counts what is mapped. The reverse lookup returns
 * its two bytes through reference arguments and reports success as a bool.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/Gb2312.h"

namespace qilfen {
namespace {

TEST(Gb2312Test, KnownPairs) {
  struct Row {
    unsigned char Lead, Trail;
    char32_t Ch;
  };
  // A byte less 0xA0 is the row or cell number: 0xD6 0xD0 is row 54, cell 48.
  const std::vector<Row> rows = {
      {0xD6, 0xD0, U'\u4E2D'},  // zhong
      {0xCE, 0xC4, U'\u6587'},  // wen
      {0xB0, 0xA1, U'\u554A'},  // first of level 1
      {0xF7, 0xFE, U'\u9F44'},  // last of level 2
      {0xA1, 0xA1, U'\u3000'},  // ideographic space
      {0xA3, 0xC1, U'\uFF21'},  // full-width A
      {0xA3, 0xA3, U'\uFF03'},  // full-width #
      {0xA4, 0xA2, U'\u3042'},  // hiragana a
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Gb2312ToUnicode(row.Lead, row.Trail), row.Ch) << std::hex << int(row.Lead);
    unsigned char lead = 0, trail = 0;
    ASSERT_TRUE(UnicodeToGb2312(row.Ch, lead, trail));
    EXPECT_EQ(lead, row.Lead);
    EXPECT_EQ(trail, row.Trail);
  }
}

TEST(Gb2312Test, PairsOutsideTheSetMapToNothing) {
  // In order: lead too low, trail too low, two leads too high, trail too high, an empty row, the
  // first unassigned cell after level 1, 0xD6 0xD0 without its high bits, and zeros.
  const std::vector<std::pair<int, int>> pairs = {{0xA0, 0xA1}, {0xA1, 0xA0}, {0xF8, 0xA1},
                                                  {0xFE, 0xFE}, {0xA1, 0xFF}, {0xAA, 0xA1},
                                                  {0xD7, 0xFA}, {0x56, 0x50}, {0x00, 0x00}};
  for (const auto& [lead, trail] : pairs)
    EXPECT_EQ(Gb2312ToUnicode(lead, trail), 0u) << std::hex << lead << " " << trail;
  unsigned char lead = 1, trail = 1;
  EXPECT_FALSE(UnicodeToGb2312(U'A', lead, trail));
  EXPECT_FALSE(UnicodeToGb2312(U'\u00C4', lead, trail));
  // 0 is the forward lookup's answer for no character, so it must not lead back to a pair.
  EXPECT_FALSE(UnicodeToGb2312(0, lead, trail));
}

// The whole set: 6763 Chinese characters in rows 16 to 87 and 682 other symbols, every one
// distinct and found again by the reverse lookup.
TEST(Gb2312Test, WholeSetRoundTrips) {
  int hanzi = 0, symbols = 0;
  std::set<char32_t> seen;
  // 87 rows of 94 cells are 8178 codes; with 7445 characters in the set, 733 of them give 0 and
  // are skipped.
  for (int lead = 0xA1; lead <= 0xF7; ++lead) {
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      const char32_t ch = Gb2312ToUnicode(lead, trail);
      if (ch == 0) continue;
      (lead >= 0xB0 ? hanzi : symbols)++;
      EXPECT_TRUE(seen.insert(ch).second) << std::hex << lead << trail;
      unsigned char l = 0, t = 0;
      ASSERT_TRUE(UnicodeToGb2312(ch, l, t));
      EXPECT_EQ(l, lead);
      EXPECT_EQ(t, trail);
    }
  }
  EXPECT_EQ(hanzi, 6763);
  EXPECT_EQ(symbols, 682);
}

}  // namespace
}  // namespace qilfen
