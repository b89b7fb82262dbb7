#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/LineCells.h"

namespace qilfen {
namespace {

// A cell written as its column, width, character and 'd' for a delimiter.
struct Cell {
  int Column, Cells;
  char32_t Ch;
  bool Delimiter = false;
  bool operator==(const Cell&) const = default;
};

std::vector<Cell> CellsOf(const std::string& line, bool hzInputOff, const DelimiterSet& set = {}) {
  std::vector<Cell> out;
  for (const LineCell& c : LineCells(reinterpret_cast<const unsigned char*>(line.data()),
                                     static_cast<int>(line.size()), set, hzInputOff)) {
    out.push_back({c.Column, c.Cells, c.Ch, c.Delimiter});
  }
  return out;
}

TEST(LineCellsTest, CellsOfALine) {
  DelimiterSet nulFront;
  nulFront.DisplayFront1 = 0;
  DelimiterSet pairedDisplay;  // display characters that spell a GB2312 character
  pairedDisplay.DisplayFront1 = 0xB0;
  pairedDisplay.DisplayFront2 = 0xA1;
  struct Row {
    const char* Name;
    std::string Line;
    bool HzInputOff;
    DelimiterSet Set;
    std::vector<Cell> Cells;
  };
  const std::vector<Row> rows = {
      {"PassageOffHz",
       "a~{VP~}",
       true,
       {},
       {{0, 1, 'a'},
        {1, 1, ' ', true},
        {2, 1, ' ', true},
        {3, 2, 0x4E2D},
        {5, 1, ' ', true},
        {6, 1, ' ', true}}},
      {"PassageHzOn",
       "~{VP~}",
       false,
       {},
       {{0, 1, '~', true},
        {1, 1, '{', true},
        {2, 2, 0x4E2D},
        {4, 1, '~', true},
        {5, 1, '}', true}}},
      {"UnmappedPairIsTwoMarks",
       "~{*!~}x",
       true,
       {},
       {{0, 1, ' ', true},
        {1, 1, ' ', true},
        {2, 1, kReplacementMark},
        {3, 1, kReplacementMark},
        {4, 1, ' ', true},
        {5, 1, ' ', true},
        {6, 1, 'x'}}},
      {"EightBitPairs",
       "\xd6\xd0\xa2\xa1\x80",
       true,
       {},
       {{0, 2, 0x4E2D},
        {2, 1, kReplacementMark},
        {3, 1, kReplacementMark},
        {4, 1, kReplacementMark}}},
      {"LeadAtLineEnd", "a\xd6", true, {}, {{0, 1, 'a'}, {1, 1, kReplacementMark}}},
      {"NulDisplayCharIsBlank",
       "~{VP",
       true,
       nulFront,
       {{0, 1, 0, true}, {1, 1, ' ', true}, {2, 2, 0x4E2D}}},
      {"DisplayCharactersFormingAPair",
       "~{VP",
       true,
       pairedDisplay,
       {{0, 2, 0x554A, true}, {2, 2, 0x4E2D}}},
      {"NulEndsTheLine", std::string("ab\0c", 4), true, {}, {{0, 1, 'a'}, {1, 1, 'b'}}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CellsOf(row.Line, row.HzInputOff, row.Set), row.Cells) << row.Name;
  }
}

// The painter walks the view's decoded copy with CellAt: the same cells, delimiters aside.
TEST(LineCellsTest, PainterWalkGivesTheSameCells) {
  for (const std::string line : {"ab~{VP ND~}c\xd6\xd0\xa2\xa1~{*!", "x~{~~}}\xfe\xa1"}) {
    for (bool hzInputOff : {true, false}) {
      std::string decoded = line;
      auto* text = reinterpret_cast<unsigned char*>(decoded.data());
      const int n = static_cast<int>(decoded.size());
      DecodeHzLine(text, n, DelimiterSet{}, hzInputOff);
      std::vector<Cell> walked;
      for (int column = 0; column < n;) {
        const LineCell c = CellAt(text, n, column);
        walked.push_back({c.Column, c.Cells, c.Ch});
        column += c.Cells;
      }
      std::vector<Cell> cells = CellsOf(line, hzInputOff);
      for (Cell& c : cells) c.Delimiter = false;
      EXPECT_EQ(walked, cells) << line << " " << hzInputOff;
    }
  }
}

}  // namespace
}  // namespace qilfen
