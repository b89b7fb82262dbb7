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

// GBK and Big5 pairs in two cells, as GB2312 pairs are; a byte that starts no pair of the
// encoding is one replacement mark, and what follows it is read again.
TEST(LineCellsTest, PairsOfGbkAndBig5) {
  struct Row {
    Encoding Enc;
    std::string Line;
    std::vector<Cell> Expected;
  };
  const Row rows[] = {
      {Encoding::Gbk,
       "\x81\x40\xd6\xd0"
       "a",
       {{0, 2, U'\u4e02'}, {2, 2, U'中'}, {4, 1, U'a'}}},
      {Encoding::Big5, "\xa4\xa4\xa4\xe5", {{0, 2, U'中'}, {2, 2, U'文'}}},
      // In GB2312 the Big5 bytes are other characters; in Big5, GB2312's 中 is another one.
      {Encoding::Gb2312, "\xa4\xa4", {{0, 2, Gb2312ToUnicode(0xa4, 0xa4)}}},
      {Encoding::Big5,
       "\x81\x30"
       "a",
       {{0, 1, kReplacementMark}, {1, 1, U'0'}, {2, 1, U'a'}}},
      // A four-byte GB18030 start is no pair here.
      {Encoding::Gbk,
       "\x81\x30\x81\x30",
       {{0, 1, kReplacementMark}, {1, 1, U'0'}, {2, 1, kReplacementMark}, {3, 1, U'0'}}},
  };
  for (const Row& r : rows) {
    std::vector<Cell> cells;
    for (const LineCell& c : LineCells(reinterpret_cast<const unsigned char*>(r.Line.data()),
                                       static_cast<int>(r.Line.size()), {}, true, r.Enc)) {
      cells.push_back({c.Column, c.Cells, c.Ch, c.Delimiter});
    }
    EXPECT_EQ(cells, r.Expected) << EncodingName(r.Enc) << " " << r.Line;
  }
  EXPECT_EQ(DoubleByteToUnicode(Encoding::Big5, 0xa4, 0x40), U'一');
  EXPECT_EQ(DoubleByteToUnicode(Encoding::Utf8, 0xe4, 0xb8), 0U);
}

}  // namespace
}  // namespace qilfen
