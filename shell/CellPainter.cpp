/*
 * Turns cells into pixels in two steps: ColorsOf works out a cell's final colours from its flags
 * and the palette, and Paint fills the backgrounds and draws glyphs and underlines over them.
 * Paint walks just the rows that meet the given area, but each of those over its full width. It
 * keeps no state between calls, so the cursor is simply a cell painted with its colours swapped.
 */
#include "shell/CellPainter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <algorithm>

namespace qilfen {

namespace {

// Expects 16 to 255. From 232 on it is a grey ramp, 8 for 232 up to 238 for 255. Below that, index
// - 16 is a three-digit number in base 6: 196 gives 180, digits 5, 0, 0, so red 255 with no green
// or blue.
QRgb Cube(int index) {
  if (index >= 232) {
    const int grey = 8 + 10 * (index - 232);
    return qRgb(grey, grey, grey);
  }
  const int n = index - 16;
  const auto level = [](int v) { return v == 0 ? 0 : 55 + 40 * v; };
  return qRgb(level(n / 36), level(n / 6 % 6), level(n % 6));
}

QRgb Halfway(QRgb a, QRgb b) {
  return qRgb((qRed(a) + qRed(b)) / 2, (qGreen(a) + qGreen(b)) / 2, (qBlue(a) + qBlue(b)) / 2);
}

QString CellText(const Cell& cell) {
  QString text;
  const auto add = [&](char32_t ch) {
    if (ch != 0) text += QString::fromUcs4(&ch, 1);
  };
  add(cell.Char);
  for (const char32_t mark : cell.Marks) add(mark);
  return text;
}

}  // namespace

QRgb CellRgb(CellColor color, const Palette16& palette, bool foreground, bool bright) {
  if (color >= kDirectColorBase) return static_cast<QRgb>(0xFF000000U | (color & 0xFFFFFF));
  // The default becomes a palette entry before the bright step, so bold default text is 7 + 8 =
  // entry 15.
  if (color < 0) color = foreground ? 7 : 0;
  if (bright && foreground && color < 8) color += 8;
  if (color < 16) return 0xFF000000U | palette[static_cast<size_t>(color)];
  return Cube(std::min(color, 255));
}

// The order of the steps matters. Bold brightens the foreground before the swap, so inverse bold
// text has the bright colour behind it. Faint and invisible come after the swap and so work
// against the background that is really shown.
CellPainter::Colors CellPainter::ColorsOf(const Cell& cell) const {
  const bool bold = (cell.Flags & CellBold) != 0;
  Colors c{CellRgb(cell.Foreground, m_palette, true, bold),
           CellRgb(cell.Background, m_palette, false, false)};
  if ((cell.Flags & CellInverse) != 0) std::swap(c.Foreground, c.Background);
  if ((cell.Flags & CellFaint) != 0) c.Foreground = Halfway(c.Foreground, c.Background);
  if ((cell.Flags & CellInvisible) != 0) c.Foreground = c.Background;
  return c;
}

void CellPainter::Paint(QPainter& painter, const CellScreen& screen, const CellMetrics& metrics,
                        const QRect& area, bool cursorShown) const {
  const int cw = metrics.CharWidth;
  const int lh = metrics.LineHeight;
  const QFontMetrics latin(metrics.Font);
  const QFontMetrics chinese(metrics.ChineseFont);
  const CellCursor cursor = screen.Cursor();
  const int first = std::max(0, area.top() / lh);
  const int last = std::min(screen.Rows() - 1, area.bottom() / lh);
  for (int row = first; row <= last; ++row) {
    const std::span<const Cell> line = screen.Line(row);
    for (int column = 0; column < screen.Columns(); ++column) {
      const Cell& cell = line[static_cast<size_t>(column)];
      if (cell.Width == 0) continue;  // drawn with its left half
      // A wide character in the last column is cut to one cell, which keeps the read of column + 1
      // below inside the line.
      const int cells = std::min<int>(cell.Width, screen.Columns() - column);
      Colors left = ColorsOf(cell);
      if (cursorShown && row == cursor.Row && column <= cursor.Column &&
          cursor.Column < column + cells) {
        std::swap(left.Foreground, left.Background);
      }
      Colors right = left;
      // The right half takes its colours from its own cell, which may differ from the left one's.
      if (cells == 2) right = ColorsOf(line[static_cast<size_t>(column) + 1]);
      // The cursor on either half swaps both, so a wide character is marked as a whole.
      if (cells == 2 && cursorShown && row == cursor.Row && column <= cursor.Column &&
          cursor.Column < column + cells) {
        std::swap(right.Foreground, right.Background);
      }
      const QRect box(column * cw, row * lh, cells * cw, lh);
      painter.fillRect(QRect(box.x(), box.y(), cw, lh), QColor::fromRgb(left.Background));
      if (cells == 2) {
        painter.fillRect(QRect(box.x() + cw, box.y(), cw, lh), QColor::fromRgb(right.Background));
      }
      if (cell.Char != U' ' && cell.Char != 0) {
        const QString text = CellText(cell);
        const bool wide = cells == 2;
        painter.setFont(wide ? metrics.ChineseFont : metrics.Font);
        const QFontMetrics& fm = wide ? chinese : latin;
        // Centred by the measured width of the text, marks included; text wider than the box
        // sticks out equally on both sides.
        const int x = box.x() + (box.width() - fm.horizontalAdvance(text)) / 2;
        const int y = box.y() + (lh - fm.height()) / 2 + fm.ascent();
        if (wide && left.Foreground != right.Foreground) {
          // Each half in its own colour.
          painter.save();
          painter.setClipRect(QRect(box.x(), box.y(), cw, lh));
          painter.setPen(QColor::fromRgb(left.Foreground));
          painter.drawText(x, y, text);
          painter.setClipRect(QRect(box.x() + cw, box.y(), cw, lh));
          painter.setPen(QColor::fromRgb(right.Foreground));
          painter.drawText(x, y, text);
          painter.restore();
        } else {
          painter.setPen(QColor::fromRgb(left.Foreground));
          painter.drawText(x, y, text);
        }
      }
      // Outside the glyph test, so underlined blanks get their line too. It is a sixteenth of the
      // line height but at least 1 pixel.
      if ((cell.Flags & CellUnderline) != 0) {
        painter.fillRect(
            QRect(box.x(), box.bottom() - std::max(1, lh / 16), box.width(), std::max(1, lh / 16)),
            QColor::fromRgb(left.Foreground));
      }
      // Steps over the right half; the loop's own increment does the rest.
      column += cells - 1;
    }
  }
}

}  // namespace qilfen
