/*
 * Draws one text row in three passes over the same pixel lines. Glyphs are copied first and the
 * rest of the width filled with background; then runs of inverted cells are flipped, and runs of
 * selected cells blended last. The later passes read the pixels they change, so the order matters.
 */
#include "shell/RowPainter.h"

#include <algorithm>
#include <cstring>

#include "shell/GlyphCache.h"

namespace qilfen {

namespace {

// A cell's row of pixels is a few dozen bytes: copied 16 bytes at a time instead of a call
// to memcpy for each.
inline void CopyPixels(QRgb* dst, const QRgb* src, int n) {
  if (n < 4) {
    for (int i = 0; i < n; ++i) dst[i] = src[i];
    return;
  }
  int i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(dst + i, src + i, 16);
  // For n = 6 the loop copies pixels 0 to 3 and this copies 2 to 5, staying within the n pixels.
  if (i < n) std::memcpy(dst + n - 4, src + n - 4, 16);  // the last ones, overlapping
}

}  // namespace

void RowPicture::InvertSpans(const InverseSpan* spans) {
  for (const InverseSpan* s = spans; s != nullptr; s = s->Next.get()) {
    if (s->EndColumn == -1 || s->EndColumn <= s->StartColumn) continue;
    const int from = std::max<int>(0, s->StartColumn);
    const int to = std::min<int>(kCells, s->EndColumn);
    for (int c = from; c < to; ++c) Inverted.flip(c);
  }
}

void RowPainter::Paint(const RowPicture& picture, QRgb* const* lines, int rows, int width) {
  const int cw = m_glyphs.DeviceCharWidth();
  // Scrolled-off columns get negative positions: with Hpos 3 and cells 8 wide, column 2 starts at
  // -8, and a glyph 16 wide shows its right half at 0 to 8.
  const int x0 = -picture.Hpos * cw;
  const QRgb background = m_glyphs.Background();
  int end = 0;  // right of the text drawn
  for (int column = 0; column < picture.Length;) {
    const LineCell cell = CellAt(picture.Text, picture.Length, column, m_encoding);
    const QImage& glyph = m_glyphs.Glyph(cell);
    const int gx = x0 + column * cw;
    const int from = std::max(0, gx);
    const int to = std::min(width, gx + glyph.width());
    if (to > from) {
      const int h = std::min(rows, glyph.height());
      const uchar* bits = glyph.constBits() + (from - gx) * sizeof(QRgb);
      const qsizetype stride = glyph.bytesPerLine();
      for (int y = 0; y < h; ++y) {
        CopyPixels(lines[y] + from, reinterpret_cast<const QRgb*>(bits + y * stride), to - from);
      }
    }
    end = std::max(end, to);
    column += cell.Cells;
  }
  for (int y = 0; y < rows; ++y)
    std::fill(lines[y] + std::clamp(end, 0, width), lines[y] + width, background);

  // Runs of inverted, then of selected cells, in view.
  auto runs = [&](const std::bitset<RowPicture::kCells>& cells, auto&& apply) {
    for (int c = 0; c < RowPicture::kCells;) {
      if (!cells[c]) {
        ++c;
        continue;
      }
      int last = c;
      while (last + 1 < RowPicture::kCells && cells[last + 1]) ++last;
      const int from = std::max(0, x0 + c * cw);
      const int to = std::min(width, x0 + (last + 1) * cw);
      for (int y = 0; y < rows && to > from; ++y) apply(lines[y] + from, to - from);
      c = last + 1;
    }
  };
  if (picture.Inverted.any()) {
    runs(picture.Inverted, [](QRgb* p, int n) {
      for (int i = 0; i < n; ++i) p[i] ^= 0x00FFFFFF;
    });
  }
  if (picture.Selected.any()) {
    // Halving each channel before adding keeps a sum within its byte; the mask drops the bit
    // shifted in from the neighbour. White under the default highlight gives 7F7F7F + 194C7F =
    // 98CBFE.
    const QRgb half = (m_highlight >> 1) & 0x7F7F7F;
    runs(picture.Selected, [half](QRgb* p, int n) {
      for (int i = 0; i < n; ++i) p[i] = 0xFF000000 | (((p[i] >> 1) & 0x7F7F7F) + half);
    });
  }
}

}  // namespace qilfen
