// One text row of the client area: what it shows (a RowPicture: the decoded line, its
// inverted cells, the selected cells and the scroll column) and the drawing of that into
// pixels. Equal pictures give equal pixels, so a picture stands for its row until the row
// is brought to the screen. Cells are drawn on the character grid from the glyph cache;
// past the text the row is background. Inverse cells are an exact inversion of their
// pixels (two spans over a cell cancel); selected cells are blended with the highlight
// colour on top, whatever their inversion, and never change the line's spans.
#pragma once

#include <QRgb>
#include <bitset>
#include <cstdint>

#include "core/Encoding.h"
#include "core/ScreenBuffer.h"

namespace qilfen {

class GlyphCache;

struct RowPicture {
  static constexpr int kCells = 128;  // spans and selections reach no further
  int16_t Hpos = 0;                   // the scroll column it is shown at
  int16_t Length = 0;                 // of the decoded text
  unsigned char Text[kLineCapacity] = {};
  std::bitset<kCells> Inverted;
  std::bitset<kCells> Selected;

  bool operator==(const RowPicture& other) const {
    return Hpos == other.Hpos && Length == other.Length && Inverted == other.Inverted &&
           Selected == other.Selected && std::equal(Text, Text + Length, other.Text);
  }
  // The cells the line's closed spans invert, each span in turn.
  void InvertSpans(const InverseSpan* spans);
};

class RowPainter {
 public:
  explicit RowPainter(GlyphCache& glyphs) : m_glyphs(glyphs) {}
  void SetHighlight(QRgb highlight) { m_highlight = highlight; }
  void SetEncoding(Encoding encoding) { m_encoding = encoding; }
  // Draws the picture over a row: lines[i] is its device pixel row i, width pixels wide.
  void Paint(const RowPicture& picture, QRgb* const* lines, int rows, int width);

 private:
  GlyphCache& m_glyphs;
  QRgb m_highlight = 0xFF3399FF;
  Encoding m_encoding = Encoding::Gb2312;
};

}  // namespace qilfen
