// The ANSI profile's cells to pixels: colours from the 16-colour palette, xterm's 256-colour
// cube and greys, or direct; bold as bright for the first eight, faint halfway to the
// background, inverse swapped, invisible in the background colour, underline as a line; a
// wide character centred over its two cells in the Chinese font, each half in its own
// colours when the halves differ. The default colours are the palette's 7 on 0.
#pragma once

#include <QFont>
#include <QRect>
#include <QRgb>

#include "core/CellScreen.h"
#include "settings/Options.h"

class QPainter;

namespace qilfen {

// The RGB of a cell colour; foreground: the default is entry 7, else entry 0; bright: a
// foreground of the first eight (or the default) is taken from the bright eight.
QRgb CellRgb(CellColor color, const Palette16& palette, bool foreground, bool bright);

struct CellMetrics {
  int CharWidth = 8;
  int LineHeight = 16;
  QFont Font;
  QFont ChineseFont;
};

class CellPainter {
 public:
  explicit CellPainter(const Palette16& palette) : m_palette(palette) {}
  void SetPalette(const Palette16& palette) { m_palette = palette; }

  // The rows of the screen that meet area (client pixels), and the cursor when shown.
  void Paint(QPainter& painter, const CellScreen& screen, const CellMetrics& metrics,
             const QRect& area, bool cursorShown) const;

 private:
  struct Colors {
    QRgb Foreground;
    QRgb Background;
  };
  Colors ColorsOf(const Cell& cell) const;

  Palette16 m_palette;
};

}  // namespace qilfen
