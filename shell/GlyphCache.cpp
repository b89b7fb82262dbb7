/*
 * Measures the fonts and draws each glyph image when it is first asked for, then hands out the
 * kept image. Glyph chooses between the ASCII slots, one replacement box and the Chinese glyphs,
 * which sit in a list ordered by use with a map from character to list position. Changes of size
 * or ratio go through Measure, which ends in Clear, and a colour change calls Clear itself, so a
 * kept image matches the current settings. Measure must have run before Glyph, since the cell
 * sizes start at 0.
 */
#include "shell/GlyphCache.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace qilfen {

namespace {
constexpr char32_t kSampleHanzi = 0x4E2D;
}

void GlyphCache::ChooseFont(int pixelSize) {
  QFont font(QStringLiteral("Courier"), 12);
  font.setStyleHint(QFont::TypeWriter);
  if (!QFontInfo(font).fixedPitch()) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Its own size in pixels, so that zooming steps from what was shown.
  font.setPixelSize(std::max(1, QFontInfo(font).pixelSize()));
  m_face = font;
  SetPixelSize(pixelSize);
}

void GlyphCache::SetPixelSize(int pixelSize) {
  // Starting from m_face each time is what lets a size of 0 bring back the face's own size after
  // zooming.
  m_font = m_face;
  if (pixelSize > 0) m_font.setPixelSize(pixelSize);
  Measure();
}

void GlyphCache::SetDevicePixelRatio(qreal ratio) {
  if (ratio <= 0 || ratio == m_ratio) return;
  m_ratio = ratio;
  Measure();
}

void GlyphCache::SetColors(QRgb background, QRgb text) {
  // The alpha is forced to opaque before comparing, so colours that differ only in alpha do not
  // empty the cache.
  background |= 0xFF000000;
  text |= 0xFF000000;
  if (background == m_background && text == m_text) return;
  m_background = background;
  m_text = text;
  Clear();
}

void GlyphCache::Measure() {
  const QFontMetrics metrics(m_font);
  m_charWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
  m_lineHeight = std::max(1, metrics.height());
  m_ascent = metrics.ascent();
  // Rounded to whole device pixels: a width of 7 at ratio 1.5 is 10.5 and becomes 11.
  m_deviceCharWidth = std::max(1, static_cast<int>(std::lround(m_charWidth * m_ratio)));
  m_deviceLineHeight = std::max(1, static_cast<int>(std::lround(m_lineHeight * m_ratio)));

  // The largest Chinese font whose characters fit two cells wide and one row high.
  m_chineseFont = QFont(QStringLiteral("WenQuanYi Micro Hei"));
  const QString sample = QString::fromUcs4(&kSampleHanzi, 1);
  // Going down from the row height, the first size that fits is the largest. If none fits, the
  // loop runs out with 4 pixels set.
  for (int pixels = m_lineHeight; pixels >= 4; --pixels) {
    m_chineseFont.setPixelSize(pixels);
    const QFontMetrics cm(m_chineseFont);
    if (cm.height() <= m_lineHeight && cm.horizontalAdvance(sample) <= 2 * m_charWidth) break;
  }
  const QFontMetrics cm(m_chineseFont);
  m_chineseAscent = cm.ascent();
  m_chineseHeight = cm.height();
  Clear();
}

void GlyphCache::Clear() {
  for (QImage& glyph : m_ascii) glyph = QImage();
  m_replacement = QImage();
  m_chinese.clear();
  m_chineseAt.clear();
  m_chineseBytes = 0;
}

// Drawn on in logical pixels; its pixels are device pixels.
QImage GlyphCache::NewGlyph(int cells) const {
  QImage glyph(cells * m_deviceCharWidth, m_deviceLineHeight, QImage::Format_RGB32);
  glyph.fill(m_background);
  glyph.setDevicePixelRatio(m_ratio);
  return glyph;
}

const QImage& GlyphCache::Glyph(const LineCell& cell) {
  if (cell.Cells == 2) return Chinese(cell.Ch);
  if (cell.Ch == 0) return Ascii(' ');
  return cell.Ch < 0x7F ? Ascii(static_cast<unsigned char>(cell.Ch)) : Replacement();
}

const QImage& GlyphCache::Ascii(unsigned char c) {
  // Slot 0 is the space (0x20) and slot 94 is '~' (0x7E); c has to lie in that range.
  QImage& glyph = m_ascii[c - 0x20];
  if (glyph.isNull()) {
    glyph = NewGlyph(1);
    if (c != ' ') {
      QPainter p(&glyph);
      p.setFont(m_font);
      p.setPen(QColor::fromRgb(m_text));
      p.drawText(0, m_ascent, QString(QLatin1Char(static_cast<char>(c))));
    }
  }
  return glyph;
}

const QImage& GlyphCache::Chinese(char32_t ch) {
  if (auto at = m_chineseAt.find(ch); at != m_chineseAt.end()) {
    if (at->second != m_chinese.begin()) {
      // splice moves the node without invalidating iterators, so the position stored in
      // m_chineseAt stays right.
      m_chinese.splice(m_chinese.begin(), m_chinese, at->second);
    }
    return at->second->Image;
  }
  QImage glyph = NewGlyph(2);
  {
    // The painter's block ends before the image is moved into the list, as a painter must not
    // outlive its use of the image.
    QPainter p(&glyph);
    p.setFont(m_chineseFont);
    p.setPen(QColor::fromRgb(m_text));
    const QString s = QString::fromUcs4(&ch, 1);
    const int advance = QFontMetrics(m_chineseFont).horizontalAdvance(s);
    // Centred in the two cells: with cells 8 wide and an advance of 13, the glyph starts at (16 -
    // 13) / 2 = 1.
    p.drawText((2 * m_charWidth - advance) / 2,
               (m_lineHeight - m_chineseHeight) / 2 + m_chineseAscent, s);
  }
  const qsizetype bytes = glyph.sizeInBytes();
  // Makes room from the least recently used end. It stops at an empty list, so a single glyph
  // larger than the limit would still be kept.
  while (!m_chinese.empty() && m_chineseBytes + bytes > kMaxChineseBytes) {
    m_chineseBytes -= m_chinese.back().Image.sizeInBytes();
    m_chineseAt.erase(m_chinese.back().Ch);
    m_chinese.pop_back();
  }
  m_chinese.push_front({ch, std::move(glyph)});
  m_chineseAt.emplace(ch, m_chinese.begin());
  m_chineseBytes += bytes;
  return m_chinese.front().Image;
}

const QImage& GlyphCache::Replacement() {
  if (m_replacement.isNull()) {
    m_replacement = NewGlyph(1);
    QPainter p(&m_replacement);
    p.setPen(QColor::fromRgb(m_text));
    const int inset = std::max(1, m_charWidth / 5);
    // drawRect's outline reaches one pixel beyond the width given, hence the - 1: a cell 10 wide
    // has an inset of 2 and a box over columns 2 to 7.
    p.drawRect(inset, m_lineHeight / 4, m_charWidth - 2 * inset - 1, m_lineHeight / 2);
  }
  return m_replacement;
}

}  // namespace qilfen
