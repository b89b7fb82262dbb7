#include "core/LineCells.h"

#include <memory>

namespace qilfen {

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
