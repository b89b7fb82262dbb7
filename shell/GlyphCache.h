// The terminal's fonts, their cell metrics and the images of the glyphs drawn with them.
// The face is chosen once ("Courier" if it is fixed-pitch, else the system's fixed font);
// later only its size changes (zoom). Metrics are whole logical pixels, never 0. Glyphs
// are made at the screen's device pixel ratio, one cell (a GB2312 character: two cells)
// wide and one row high, in the text colour on the background colour, and kept until the
// size, the ratio or the colours change.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>

#include "core/LineCells.h"

namespace qilfen {

class GlyphCache {
 public:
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

  // The glyph of a cell of a decoded line (CellAt), cell.Cells wide.
  const QImage& Glyph(const LineCell& cell);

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
  QHash<char32_t, QImage> m_chinese;
};

}  // namespace qilfen
