#include "core/LineCells.h"

#include <memory>

#include "core/Gb2312.h"

namespace qilfen {

LineCell CellAt(const unsigned char* decoded, int length, int column) {
  LineCell cell{.Column = column, .Cells = 1, .Ch = 0, .Delimiter = false};
  const unsigned char c = decoded[column];
  if (c >= 0xA1 && column + 1 < length) {
    const char32_t ch = Gb2312ToUnicode(c, decoded[column + 1]);
    if (ch != 0) {
      cell.Cells = 2;
      cell.Ch = ch;
      return cell;
    }
  }
  if (c != 0) cell.Ch = c >= 0x20 && c <= 0x7E ? c : kReplacementMark;
  return cell;
}

std::vector<LineCell> LineCells(const unsigned char* text, int length, const DelimiterSet& set,
                                bool hzInputOff) {
  int n = 0;
  while (n < length && text[n] != 0) ++n;
  std::vector<unsigned char> decoded(text, text + n);
  const std::unique_ptr<bool[]> delimiters(new bool[n + 1]());
  DecodeHzLine(decoded.data(), n, set, hzInputOff, delimiters.get());
  std::vector<LineCell> cells;
  cells.reserve(n);
  for (int column = 0; column < n;) {
    LineCell cell = CellAt(decoded.data(), n, column);
    cell.Delimiter = delimiters[column] && (cell.Cells == 1 || delimiters[column + 1]);
    cells.push_back(cell);
    column += cell.Cells;
  }
  return cells;
}

}  // namespace qilfen
