// The terminal's fonts, their cell metrics and the images of the glyphs drawn with them.
// The face is chosen once ("Courier" if it is fixed-pitch, else the system's fixed font);
// later only its size changes (zoom). Metrics are whole logical pixels, never 0. Glyphs
// are made at the screen's device pixel ratio, one cell (a GB2312 character: two cells)
// wide and one row high, in the text colour on the background colour, and kept until the
// size, the ratio or the colours change. The Latin glyphs are few; the Chinese ones are
// kept least recently used first out, within kMaxChineseBytes of pixels (64 MiB: about
// 2,300 glyphs at 72 px and ratio 1, all of GB2312 at the default size), so a far end
// that shows every character cannot grow the cache without bound.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <list>
#include <unordered_map>

#include "core/LineCells.h"

namespace qilfen {

class GlyphCache {
 public:
  static constexpr qsizetype kMaxChineseBytes = qsizetype{64} << 20;

  // Takes the face, once; pixelSize 0 keeps the face's own size.
  void ChooseFont(int pixelSize);
  // The chosen face at another pixel size (0: its own size again).
  void SetPixelSize(int pixelSize);
  void SetDevicePixelRatio(qreal ratio);
  void SetColors(QRgb background, QRgb text);

  bool HasFont() const { return m_charWidth > 0; }
  int CharWidth() const { return m_charWidth; }
  int LineHeight() const { return m_lineHeight; }
  int PixelSize() const { return m_font.pixelSize(); }
  const QFont& Font() const { return m_font; }
  const QFont& ChineseFont() const { return m_chineseFont; }
  qreal DevicePixelRatio() const { return m_ratio; }
  // A cell in device pixels.
  int DeviceCharWidth() const { return m_deviceCharWidth; }
  int DeviceLineHeight() const { return m_deviceLineHeight; }
  QRgb Background() const { return m_background; }
  QRgb Text() const { return m_text; }

  // The glyph of a cell of a decoded line (CellAt), cell.Cells wide; valid until the next
  // call (a new Chinese glyph may push out the oldest).
  const QImage& Glyph(const LineCell& cell);
  // The pixels the Chinese glyphs kept hold, and how many they are.
  qsizetype ChineseBytes() const { return m_chineseBytes; }
  int ChineseCount() const { return static_cast<int>(m_chinese.size()); }

 private:
  void Measure();
  void Clear();
  QImage NewGlyph(int cells) const;
  const QImage& Ascii(unsigned char c);
  const QImage& Chinese(char32_t ch);
  const QImage& Replacement();

  QFont m_face;  // as chosen, at its own size
  QFont m_font;
  QFont m_chineseFont;
  int m_charWidth = 0;
  int m_lineHeight = 0;
  int m_ascent = 0;
  int m_chineseAscent = 0;
  int m_chineseHeight = 0;
  qreal m_ratio = 1.0;
  int m_deviceCharWidth = 0;
  int m_deviceLineHeight = 0;
  QRgb m_background = 0xFFFFFFFF;
  QRgb m_text = 0xFF000000;

  QImage m_ascii[95];
  QImage m_replacement;
  struct Kept {
    char32_t Ch;
    QImage Image;
  };
  std::list<Kept> m_chinese;  // most recently used first
  std::unordered_map<char32_t, std::list<Kept>::iterator> m_chineseAt;
  qsizetype m_chineseBytes = 0;
};

}  // namespace qilfen
