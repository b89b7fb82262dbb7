// Test helpers: a cell screen row as the user reads it, in UTF-8.
#pragma once

#include <string>

#include "core/CellScreen.h"
#include "core/Encoding.h"

namespace qilfen::test {

// The row's characters (a wide character once, marks after their base), blanks as spaces,
// trailing blanks removed.
inline std::string CellRowText(std::span<const Cell> cells) {
  std::string text;
  for (const Cell& cell : cells) {
    if (cell.Width == 0) continue;
    EncodeCharacter(Encoding::Utf8, cell.Char, text);
    for (char32_t mark : cell.Marks) {
      if (mark != 0) EncodeCharacter(Encoding::Utf8, mark, text);
    }
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

inline std::string CellRowText(const CellScreen& screen, int row) {
  return CellRowText(screen.Line(row));
}

}  // namespace qilfen::test
