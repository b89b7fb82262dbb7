// The retained client area: a ring of text rows, each with the picture it shows and a
// block of pixels one row high. Client row k is ring entry (k + top) % rows, so scrolling
// by whole rows moves the ring's origin and the rows go with it, whatever the window's
// size. Pictures change freely; a row's pixels are drawn from its picture only when they
// are read (once per present at most), so rows drawn over many times between two presents
// cost one drawing.
#pragma once

#include <QImage>
#include <vector>

#include "shell/RowPainter.h"

namespace qilfen {

class RetainedImage {
 public:
  // rows text rows of width x lineHeight device pixels, all blank at scroll column hpos.
  void Reset(int rows, int width, int lineHeight, int hpos);
  int Rows() const { return static_cast<int>(m_rows.size()); }
  bool IsNull() const { return m_rows.empty(); }

  const RowPicture& Picture(int k) const { return Entry(k).Picture; }
  void SetPicture(int k, const RowPicture& picture);
  // The contents move up by d rows (d < 0: down); rows that come round keep their old
  // pictures until they are given new ones.
  void Scroll(int d);
  // Every row's pixels are drawn again when next read (new glyphs or colours).
  void Invalidate();

  // The row's pixels, drawn from its picture if they lag behind: top device row in Pixels().
  int PixelTop(int k, RowPainter& painter);
  const QImage& Pixels() const { return m_pixels; }

 private:
  struct Row {
    RowPicture Picture;
    bool Drawn = false;  // the pixels show the picture
  };
  Row& Entry(int k) { return m_rows[(k + m_top) % m_rows.size()]; }
  const Row& Entry(int k) const { return m_rows[(k + m_top) % m_rows.size()]; }

  std::vector<Row> m_rows;
  int m_top = 0;
  int m_lineHeight = 0;
  QImage m_pixels;  // ring entry e at device rows e * lineHeight ..
  std::vector<QRgb*> m_lines;
};

}  // namespace qilfen
