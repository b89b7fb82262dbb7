/*
 * Keeps text rows and their pixels in a ring, drawing late. SetPicture and Invalidate just mark
 * rows as not drawn; PixelTop paints a marked row when it is asked for.
 */
#include "shell/RetainedImage.h"

namespace qilfen {

void RetainedImage::Reset(int rows, int width, int lineHeight, int hpos) {
  m_top = 0;
  m_lineHeight = lineHeight;
  if (rows <= 0 || width <= 0 || lineHeight <= 0) {
    m_rows.clear();
    m_pixels = QImage();
    return;
  }
  Row blank;
  blank.Picture.Hpos = static_cast<int16_t>(hpos);
  m_rows.assign(rows, blank);
  m_pixels = QImage(width, rows * lineHeight, QImage::Format_RGB32);
}

void RetainedImage::SetPicture(int k, const RowPicture& picture) {
  Row& row = Entry(k);
  if (row.Picture == picture) return;
  row.Picture = picture;
  row.Drawn = false;
}

void RetainedImage::Scroll(int d) {
  if (m_rows.empty()) return;
  const int n = Rows();
  // The remainder of a negative number is negative in C++, hence the second step: with 24 rows,
  // origin 0 and d = -1 give -1, then 23.
  m_top = ((m_top + d) % n + n) % n;
}

void RetainedImage::Invalidate() {
  for (Row& row : m_rows) row.Drawn = false;
}

int RetainedImage::PixelTop(int k, RowPainter& painter) {
  const int entry = (k + m_top) % Rows();
  Row& row = m_rows[entry];
  // The pixel block belongs to the ring entry, not to client row k, so scrolling copies no pixels.
  const int top = entry * m_lineHeight;
  if (!row.Drawn) {
    m_lines.resize(m_lineHeight);
    for (int i = 0; i < m_lineHeight; ++i) {
      m_lines[i] = reinterpret_cast<QRgb*>(m_pixels.scanLine(top + i));
    }
    painter.Paint(row.Picture, m_lines.data(), m_lineHeight, m_pixels.width());
    row.Drawn = true;
  }
  return top;
}

}  // namespace qilfen
