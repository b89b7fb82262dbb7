/*
 * Checks how many columns a character takes up, from 0 to 2. Each row is looked up twice, with
 * ambiguous characters taken as narrow and then as wide, so a row whose two numbers are equal also
 * shows that the flag leaves that character alone. The last checks tie the flag's default to the
 * encoding.
 */
#include <gtest/gtest.h>

#include "core/CharWidth.h"

namespace qilfen {
namespace {

TEST(CharWidth, WideNarrowZeroAndAmbiguousByEncoding) {
  struct Row {
    const char* Name;
    char32_t Char;
    int Narrow;  // ambiguous characters narrow (UTF-8)
    int Wide;    // ambiguous characters wide (GB2312, GBK, Big5)
  };
  // U+00E9 goes from 1 to 2 with the flag while U+00FF stays 1, so neighbours in Latin-1 can
  // differ. Unassigned code points take 2 inside a Han block, 1 outside the wide ones.
  const Row rows[] = {
      {"Ascii", U'A', 1, 1},
      {"Han", U'\u4E2D', 2, 2},
      {"HanExtensionB", U'\U00020000', 2, 2},
      {"UnassignedInHanBlock", U'\U0002FFF0', 2, 2},
      {"Ideographic space", U'\u3000', 2, 2},
      {"Fullwidth A", U'\uFF21', 2, 2},
      {"Halfwidth katakana", U'\uFF76', 1, 1},
      {"Hangul syllable", U'\uAC00', 2, 2},
      {"Emoji", U'\U0001F600', 2, 2},
      {"Combining acute", U'\u0301', 0, 0},
      {"Enclosing circle", U'\u20DD', 0, 0},
      {"Zero width space", U'\u200B', 0, 0},
      {"Hangul medial vowel", U'\u1160', 0, 0},
      {"Soft hyphen (shown)", U'\u00AD', 1, 2},
      {"Box drawing", U'\u2500', 1, 2},
      {"Black star", U'\u2605', 1, 2},
      {"White circle", U'\u25CB', 1, 2},
      {"Degree sign", U'\u00B0', 1, 2},
      {"Greek alpha", U'\u03B1', 1, 2},
      {"E acute (a pinyin letter in GB2312)", U'\u00E9', 1, 2},
      {"Y diaeresis", U'\u00FF', 1, 1},
      {"Private use", U'\uE000', 1, 1},
      {"Unassigned outside wide blocks", U'\U000E0080', 1, 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CharWidth(row.Char, false), row.Narrow) << row.Name;
    EXPECT_EQ(CharWidth(row.Char, true), row.Wide) << row.Name;
  }
  EXPECT_TRUE(AmbiguousWideByDefault(Encoding::Gbk));
  EXPECT_TRUE(AmbiguousWideByDefault(Encoding::Big5));
  EXPECT_TRUE(AmbiguousWideByDefault(Encoding::Gb2312));
  EXPECT_FALSE(AmbiguousWideByDefault(Encoding::Utf8));
  EXPECT_EQ(CharWidthUnicodeVersion(), "14.0.0");
}

}  // namespace
}  // namespace qilfen
