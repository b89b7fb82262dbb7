// The glyph cache under a flood of distinct Chinese characters at the largest zoom: its
// pixels stay within the stated bound, the oldest glyphs go first, and a glyph drawn again
// after it went is the same picture.
#include <gtest/gtest.h>

#include <vector>

#include "core/Gb2312.h"
#include "shell/GlyphCache.h"

namespace qilfen {
namespace {

LineCell ChineseCell(char32_t ch) { return {.Column = 0, .Cells = 2, .Ch = ch}; }

TEST(GlyphCacheTest, FloodOfChineseGlyphsAtTheLargestSizeStaysBounded) {
  GlyphCache glyphs;
  glyphs.ChooseFont(72);
  std::vector<char32_t> all;
  for (int lead = 0xB0; lead <= 0xF7; ++lead) {
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      if (char32_t ch = Gb2312ToUnicode(lead, trail); ch != 0) all.push_back(ch);
    }
  }
  const char32_t kept = all[1];  // used all along: never the least recently used
  const qint64 keptKey = glyphs.Glyph(ChineseCell(kept)).cacheKey();
  const QImage first = glyphs.Glyph(ChineseCell(all[0]));
  const qint64 firstKey = first.cacheKey();
  for (size_t i = 2; i < all.size(); ++i) {
    glyphs.Glyph(ChineseCell(all[i]));
    if (i % 64 == 0) {
      EXPECT_EQ(glyphs.Glyph(ChineseCell(kept)).cacheKey(), keptKey) << i;
    }
    ASSERT_LE(glyphs.ChineseBytes(), GlyphCache::kMaxChineseBytes) << i;
  }
  EXPECT_LT(glyphs.ChineseCount(), static_cast<int>(all.size()) / 2);
  EXPECT_GT(glyphs.ChineseBytes(), GlyphCache::kMaxChineseBytes / 2);
  const QImage again = glyphs.Glyph(ChineseCell(all[0]));
  EXPECT_NE(again.cacheKey(), firstKey);  // it went and was drawn anew
  EXPECT_EQ(again, first);
}

}  // namespace
}  // namespace qilfen
