/*
 * Checks the cell screen, mostly by feeding bytes through AnsiTerminal and reading back cells,
 * pens and the cursor. The table tests give each row a fresh screen and compare it with values
 * written out by hand, while the scrollback and resize tests take one screen through steps that
 * build on each other. Two tests compare ways of feeding instead: a stream whole or cut in two,
 * and text as a run, as characters or as bytes. The last one feeds random pieces and checks only
 * rules that must hold for any input. The random seeds are fixed, so a failing round comes back on
 * the next run.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/AnsiTerminal.h"
#include "core/CellScreen.h"
#include "core/CharWidth.h"
#include "tests/support/CellsTestText.h"

namespace qilfen {
namespace {

using test::CellRowText;

// A screen with the given bytes already fed to it. Screen must be declared before Driver, because
// members are built in that order and Driver's constructor takes the screen.
struct Fed {
  CellScreen Screen;
  AnsiTerminal Driver;
  explicit Fed(std::string_view bytes, int columns = 80, int rows = 24,
               Encoding encoding = Encoding::Utf8)
      : Screen(columns, rows), Driver(Screen, encoding) {
    // Set before Feed, so that the bytes are laid out with the encoding's width for ambiguous
    // characters from the start.
    Screen.SetAmbiguousWide(AmbiguousWideByDefault(encoding));
    Driver.Feed(bytes);
  }
};

// Text and cursor after a stream, as xterm shows them (checked by hand against xterm's
// behaviour; the differential tests compare with libvterm and pyte).
TEST(CellScreen, TextAndCursorFollowXterm) {
  struct Row {
    const char* Name;
    // Literals are split after \x1b where a hex digit follows: "\x1b7" would be read as one longer
    // escape and not as ESC and 7.
    std::string Bytes;
    std::map<int, std::string> Lines;  // rows not named are empty
    // Row, column and pending wrap, counted from 0, while the sequences count from 1: \x1b[3;5H is
    // row 2, column 4.
    CellCursor Cursor;
  };
  // One short of the 80 columns, so that the next character meets the last column.
  const std::string a79(79, 'a');
  // Fills a row exactly and leaves the wrap pending.
  const std::string a80(80, 'a');
  const Row rows[] = {
      {"LastColumnPendsTheWrap", a80, {{0, a80}}, {0, 79, true}},
      {"TheNextCharacterWraps", a80 + "b", {{0, a80}, {1, "b"}}, {1, 1, false}},
      {"BackspaceFromThePendingWrap", a80 + "\bx", {{0, a79.substr(1) + "xa"}}, {0, 79, false}},
      {"TabKeepsAPendingWrap", a80 + "\tx", {{0, a80}, {1, "x"}}, {1, 1, false}},
      {"EraseResetsThePendingWrap",
       a80 + "\x1b[1Kx",
       {{0, std::string(79, ' ') + "x"}},
       {0, 79, true}},
      {"LineFeedResetsThePendingWrap",
       a80 + "\nx",
       {{0, a80}, {1, std::string(79, ' ') + "x"}},
       {1, 79, true}},
      {"InsertResetsThePendingWrap", a80 + "\x1b[@x", {{0, a79 + "x"}}, {0, 79, true}},
      {"AutowrapOffResetsThePendingWrap", a80 + "\x1b[?7lx", {{0, a79 + "x"}}, {0, 79, false}},
      {"RestoreBringsBackThePendingWrap",
       a80 + "\x1b"
             "7\r\x1b"
             "8x",
       {{0, a80}, {1, "x"}},
       {1, 1, false}},
      {"InsertCharactersOutsideTheRegion",
       "\x1b[2;3r\x1b[5;1Habc\x1b[5;1H\x1b[@",
       {{4, " abc"}},
       {4, 0, false}},
      {"ExitingTheAlternateScreenFromTheMainRestoresTheCursor",
       "\x1b[3;3H\x1b[?1049h\x1b[?1049l\x1b[7;7H\x1b[?1049lx",
       {{2, "  x"}},
       {2, 3, false}},
      {"CarriageReturnCancelsTheWrap", a80 + "\rx", {{0, "x" + a79}}, {0, 1, false}},
      {"WideAtLastColumnWrapsFirst", a79 + "中", {{0, a79}, {1, "中"}}, {1, 2, false}},
      {"WideAtLastColumnWithoutAutowrap",
       "\x1b[?7l" + a79 + "中",
       {{0, a79.substr(1) + "中"}},
       {0, 79, false}},
      {"NoAutowrapOverwritesTheLastColumn",
       "\x1b[?7l" + a80 + "xy",
       {{0, a79 + "y"}},
       {0, 79, false}},
      {"ReverseIndexGoesUp", "line1\r\nline2\x1bMx", {{0, "line1x"}, {1, "line2"}}, {0, 6, false}},
      {"ReverseIndexAtTopScrollsDown", "abc\x1bM", {{1, "abc"}}, {0, 3, false}},
      {"NextLineReturns",
       "abc\x1b"
       "Ex",
       {{0, "abc"}, {1, "x"}},
       {1, 1, false}},
      {"IndexKeepsTheColumn",
       "abc\x1b"
       "Dx",
       {{0, "abc"}, {1, "   x"}},
       {1, 4, false}},
      {"LineFeedKeepsTheColumn", "abc\nx", {{0, "abc"}, {1, "   x"}}, {1, 4, false}},
      {"SaveAndRestore",
       "\x1b[3;5H\x1b"
       "7\x1b[10;10H\x1b"
       "8x",
       {{2, "    x"}},
       {2, 5, false}},
      {"RestoreInOriginModeStopsAtTheBottomMargin",
       "\x1b[?6h\x1b[20;1H\x1b"
       "7\x1b[5;10r\x1b"
       "8x",
       {{9, "x"}},
       {9, 1, false}},
      {"RestoreWithoutSaveHomes",
       "\x1b[3;5H\x1b"
       "8x",
       {{0, "x"}},
       {0, 1, false}},
      {"UpStopsAtTheTopMargin", "\x1b[5;10r\x1b[7;3H\x1b[10A", {}, {4, 2, false}},
      {"UpFromAboveTheRegionGoesToTheTop", "\x1b[5;10r\x1b[3;1H\x1b[10A", {}, {0, 0, false}},
      {"DownStopsAtTheBottomMargin", "\x1b[5;10r\x1b[7;1H\x1b[30B", {}, {9, 0, false}},
      {"DownFromBelowTheRegionGoesToTheEnd", "\x1b[5;10r\x1b[12;1H\x1b[30B", {}, {23, 0, false}},
      {"LineFeedBelowTheRegionDoesNotScroll",
       "\x1b[1;5rx\x1b[24;1Hy\n\nz",
       {{0, "x"}, {23, "yz"}},
       {23, 2, false}},
      {"LineFeedAtTheBottomMarginScrollsTheRegion",
       "top\x1b[2;3r\x1b[2;1Hb\r\nc\r\nd",
       {{0, "top"}, {1, "c"}, {2, "d"}},
       {2, 1, false}},
      {"NextAndPrecedingLine",
       "\x1b[5;5H\x1b[2E"
       "a\x1b[3F"
       "b",
       {{6, "a"}, {3, "b"}},
       {3, 1, false}},
      {"ColumnAndLineAbsolute",
       "\x1b[5G"
       "a\x1b[3d"
       "b\x1b[200G",
       {{0, "    a"}, {2, "     b"}},
       {2, 79, false}},
      {"PositionClampsAndZeroIsOne",
       "\x1b[0;0Hx\x1b[99;999Hy",
       {{0, "x"}, {23, std::string(79, ' ') + "y"}},
       {23, 79, true}},
      {"OriginModeIsRelativeToTheRegion",
       "\x1b[5;10r\x1b[?6h\x1b[1;1Hx\x1b[99;1Hy",
       {{4, "x"}, {9, "y"}},
       {9, 1, false}},
      {"BadRegionIsIgnored", "\x1b[3;4Hab\x1b[5;5r", {{2, "   ab"}}, {2, 5, false}},
      {"RegionHomesTheCursor", "\x1b[3;4Hab\x1b[5;9r", {{2, "   ab"}}, {0, 0, false}},
      {"EraseToEndOfLineFromTheCursor", "abcdef\x1b[1;3H\x1b[K", {{0, "ab"}}, {0, 2, false}},
      {"EraseToStartOfLineIncludesTheCursor",
       "abcdef\x1b[1;3H\x1b[1K",
       {{0, "   def"}},
       {0, 2, false}},
      {"EraseWholeLine", "abcdef\x1b[2K", {}, {0, 6, false}},
      {"EraseBelow", "ab\r\ncd\r\nef\x1b[2;2H\x1b[J", {{0, "ab"}, {1, "c"}}, {1, 1, false}},
      {"EraseAbove", "ab\r\ncd\r\nef\x1b[2;1H\x1b[1J", {{1, " d"}, {2, "ef"}}, {1, 0, false}},
      {"EraseAll", "ab\r\ncd\x1b[2J", {}, {1, 2, false}},
      {"EraseCutsAWideCharacterWhole", "中文\x1b[1;2H\x1b[K", {}, {0, 1, false}},
      {"InsertLineHomesTheColumn",
       "abc\r\ndef\x1b[1;3H\x1b[L",
       {{1, "abc"}, {2, "def"}},
       {0, 0, false}},
      {"DeleteLineInTheRegion",
       "\x1b[1;3ra\r\nb\r\nc\r\nd\x1b[1;2H\x1b[M",
       {{0, "c"}, {1, "d"}},
       {0, 0, false}},
      {"InsertLineOutsideTheRegionOnlyReturns",
       "\x1b[1;3r\x1b[5;1Hx\x1b[L",
       {{4, "x"}},
       {4, 0, false}},
      {"InsertCharactersPushOffTheEdge",
       a79 + "z\x1b[1;1H\x1b[2@",
       {{0, "  " + std::string(78, 'a')}},
       {0, 0, false}},
      {"DeleteCharacters", "abcdef\x1b[1;2H\x1b[2P", {{0, "adef"}}, {0, 1, false}},
      {"EraseCharactersKeepTheCursor", "abcdef\x1b[1;2H\x1b[2X", {{0, "a  def"}}, {0, 1, false}},
      {"InsertIntoAWideCharacterSplitsIt", "中文\x1b[1;2H\x1b[@", {{0, "   文"}}, {0, 1, false}},
      {"InsertPushesAWideCharacterOffTheEdge",
       std::string(78, 'a') + "中\x1b[1;1H\x1b[@",
       {{0, " " + std::string(78, 'a')}},
       {0, 0, false}},
      {"RepeatTheLastCharacter", "ab\x1b[3b", {{0, "abbbb"}}, {0, 5, false}},
      {"ScrollUpAndDownInTheRegion",
       "\x1b[2;4r\x1b[1;1H0\r\n1\r\n2\r\n3\r\n4\x1b[S",
       {{0, "0"}, {1, "3"}, {2, "4"}},
       {3, 1, false}},
      {"ScrollDown", "a\r\nb\x1b[2T", {{2, "a"}, {3, "b"}}, {1, 1, false}},
      {"DefaultTabStops",
       "\tx\t\ty",
       {{0, "        x" + std::string(15, ' ') + "y"}},
       {0, 25, false}},
      {"TabStopsAtTheLastColumn",
       "\x1b[1;75H\tx",
       {{0, std::string(79, ' ') + "x"}},
       {0, 79, true}},
      {"SetAndClearTabStops", "\x1b[3g\x1b[1;5H\x1bH\r\tx\t", {{0, "    x"}}, {0, 79, false}},
      {"ClearOneTabStop",
       "\x1b[1;9H\x1b[0g\r\tx",
       {{0, std::string(16, ' ') + "x"}},
       {0, 17, false}},
      {"CombiningMarkJoinsTheCellBefore", "e\xcc\x81x", {{0, "e\xcc\x81x"}}, {0, 2, false}},
      {"CombiningMarkAfterAWideCharacter", "中\xcc\x81", {{0, "中\xcc\x81"}}, {0, 2, false}},
      {"CombiningMarkInTheLastColumnWithoutAutowrap",
       "\x1b[?7l\x1b[1;80He\xcc\x81",
       {{0, std::string(79, ' ') + "e\xcc\x81"}},
       {0, 79, false}},
      {"CombiningMarkAtTheStartIsDropped", "\xcc\x81x", {{0, "x"}}, {0, 1, false}},
      {"OverwritingARightHalfBlanksTheLeft", "中\x1b[1;2Hx", {{0, " x"}}, {0, 2, false}},
      {"OverwritingALeftHalfBlanksTheRight", "中\x1b[1;1Hx", {{0, "x"}}, {0, 1, false}},
      {"AlternateScreenKeepsTheMainOne",
       "main\x1b[?1049h"
       "alt\x1b[?1049l",
       {{0, "main"}},
       {0, 4, false}},
      {"AlternateScreenIsClearedOn1049", "\x1b[?1049hold\x1b[?1049l\x1b[?1049h", {}, {0, 0, false}},
      {"Mode47KeepsTheAlternateScreen", "\x1b[?47hX\x1b[?47l\x1b[?47h", {{0, "X"}}, {0, 1, false}},
      {"Mode1047ClearsOnLeaving", "\x1b[?1047hX\x1b[?1047l\x1b[?47h", {}, {0, 1, false}},
      {"Mode1048SavesTheCursor",
       "\x1b[5;5H\x1b[?1048h\x1b[1;1H\x1b[?1048lx",
       {{4, "    x"}},
       {4, 5, false}},
      {"ResetClearsEverything",
       "\x1b[5;10r\x1b[?6h\x1b[?7labc\x1b"
       "c" +
           a80,
       {{0, a80}},
       {0, 79, true}},
      {"VtAndFfAreLineFeeds",
       "a\x0b"
       "b\x0c"
       "c",
       {{0, "a"}, {1, " b"}, {2, "  c"}},
       {2, 3, false}},
  };
  for (const Row& row : rows) {
    Fed run(row.Bytes);
    // Goes through all rows and not just the named ones, so text that strays into another row
    // fails too.
    for (int r = 0; r < run.Screen.Rows(); ++r) {
      const auto it = row.Lines.find(r);
      // CellRowText leaves off the blanks at the end of a row, so an erased row compares equal to
      // the empty string.
      EXPECT_EQ(CellRowText(run.Screen, r), it == row.Lines.end() ? "" : it->second)
          << row.Name << " row " << r;
    }
    // Compares the pending wrap as well, which the text cannot show: a full row looks the same
    // with and without it.
    EXPECT_EQ(run.Screen.Cursor(), row.Cursor)
        << row.Name << ": " << run.Screen.Cursor().Row << "," << run.Screen.Cursor().Column << ","
        << run.Screen.Cursor().PendingWrap;
  }
}

TEST(CellScreen, RenditionsSetAndClearEachAttribute) {
  struct Row {
    const char* Name;
    // The parameters alone; the loop puts ESC [ before them and m after them. EmptyIsZero uses
    // this to hold two sequences: "1;31m\x1b[" becomes \x1b[1;31m followed by \x1b[m.
    std::string Sgr;
    // Foreground, background and flags; empty braces are the default pen.
    CellPen Pen;
  };
  constexpr uint8_t kAll =
      CellBold | CellFaint | CellUnderline | CellBlink | CellInverse | CellInvisible;
  // 31 and 42 select colours 1 and 2; the bright ranges start at 8, so 97 is 15 and 100 is 8. A
  // bad extended colour must be consumed as a whole: in 38;5;256;4 only the 4 acts, and in a list
  // that ends with 38;5 the 5 must not be taken for blink.
  const Row rows[] = {
      {"Everything", "1;2;4;5;7;8;38;5;200;48;2;1;2;3", {200, DirectColor(1, 2, 3), kAll}},
      {"ResetByZero", "1;31;44;0", {}},
      {"EmptyIsZero", "1;31m\x1b[", {}},
      {"EachOff", "1;2;4;5;7;8;22;24;25;27;28", {}},
      {"BoldOffClearsFaintToo", "1;2;22", {}},
      {"Basic", "31;42", {1, 2, 0}},
      {"Bright", "97;100", {15, 8, 0}},
      {"DefaultColours", "31;42;39;49", {}},
      {"DirectForeground", "38;2;255;128;0", {DirectColor(255, 128, 0), kDefaultColor, 0}},
      {"PaletteBackground", "48;5;17", {kDefaultColor, 17, 0}},
      {"OutOfRangePaletteIsIgnored", "31;38;5;256;4", {1, kDefaultColor, CellUnderline}},
      {"CutShortColourEndsTheList", "31;38;5", {1, kDefaultColor, 0}},
      {"UnknownIsIgnored", "3;9;21;53;1", {kDefaultColor, kDefaultColor, CellBold}},
  };
  for (const Row& row : rows) {
    Fed run("\x1b[" + row.Sgr + "mx");
    // The pen is checked twice: as the screen's current state, and as stored in the cell of the x
    // printed with it.
    EXPECT_EQ(run.Screen.Pen(), row.Pen) << row.Name;
    EXPECT_EQ(run.Screen.At(0, 0).Pen(), row.Pen) << row.Name;
  }
}

TEST(CellScreen, ErasedAndInsertedCellsTakeTheBackgroundOnly) {
  // Bold, underline, red on blue: of these only the blue, colour 4, may reach a blank cell.
  const std::string setPen = "\x1b[1;4;31;44m";
  struct Row {
    const char* Operation;
    // Where the operation makes a blank cell. Deleting a character pulls one in at column 79, and
    // deleting a line or scrolling up brings a blank line in at row 23.
    int Row;
    int Column;
  };
  const Row rows[] = {{"\x1b[1;1H\x1b[K", 0, 0},  {"\x1b[1;1H\x1b[2J", 0, 0},
                      {"\x1b[1;1H\x1b[X", 0, 0},  {"\x1b[1;1H\x1b[@", 0, 0},
                      {"\x1b[1;1H\x1b[P", 0, 79}, {"\x1b[1;1H\x1b[L", 0, 0},
                      {"\x1b[1;1H\x1b[T", 0, 0},  {"\x1b[1;1H\x1b[M", 23, 0},
                      {"\x1b[24;1H\n", 23, 0},    {"\x1b[S", 23, 0}};
  for (const Row& row : rows) {
    const char* operation = row.Operation;
    // The top row is filled with the default pen before the colours are set, so a cell that was
    // not replaced shows a letter or the default background.
    Fed run("x" + std::string(79, 'y') + "\r\n" + setPen + operation);
    const Cell& cell = run.Screen.At(row.Row, row.Column);
    EXPECT_EQ(cell.Char, U' ') << operation;
    EXPECT_EQ(cell.Background, 4) << operation;
    EXPECT_EQ(cell.Foreground, kDefaultColor) << operation;
    EXPECT_EQ(cell.Flags, 0) << operation;
  }
}

TEST(CellScreen, WideCharacterHalvesAndAmbiguousWidth) {
  Fed gbk("\xa9\xb0\xa1\xef", 80, 24, Encoding::Gbk);  // box drawing and a star: ambiguous
  EXPECT_EQ(CellRowText(gbk.Screen, 0), "┌★");
  // Two ambiguous characters take two cells each in GBK, so the cursor is at 4; the same two in
  // UTF-8 below take one each and leave it at 2.
  EXPECT_EQ(gbk.Screen.Cursor().Column, 4);
  Fed utf8("┌★");
  EXPECT_EQ(utf8.Screen.Cursor().Column, 2);
  Fed big5("\xa4\xa4\xa4\xe5", 80, 24, Encoding::Big5);
  EXPECT_EQ(CellRowText(big5.Screen, 0), "中文");
  // A wide character fills two cells: the left one has width 2 and the right one width 0.
  EXPECT_EQ(big5.Screen.At(0, 0).Width, 2);
  EXPECT_EQ(big5.Screen.At(0, 1).Width, 0);

  // A double-byte pair whose halves were sent in different colours keeps both.
  CellScreen screen(80, 24);
  const int red[] = {31};
  screen.SelectGraphicRendition(red);
  // A copy, taken before the second colour is selected. PrintSplit gives this pen to the left
  // half, and the right half gets the screen's current one.
  const CellPen leftPen = screen.Pen();
  const int green[] = {32};
  screen.SelectGraphicRendition(green);
  screen.PrintSplit(U'中', leftPen);
  EXPECT_EQ(screen.At(0, 0).Foreground, 1);
  EXPECT_EQ(screen.At(0, 1).Foreground, 2);
}

// Records each line handed over. The three vectors grow together, so one index means the same line
// in all of them.
class RecordingSink : public ScrollbackSink {
 public:
  void LineLeft(std::span<const Cell> cells, bool wrapped) override {
    // The span does not own its cells, so the text and the first pen are copied out and the span
    // is not kept.
    Lines.push_back(CellRowText(cells));
    FirstPens.push_back(cells[0].Pen());
    Wrapped.push_back(wrapped);
  }
  std::vector<std::string> Lines;
  std::vector<CellPen> FirstPens;
  std::vector<bool> Wrapped;
};

TEST(CellScreen, LinesLeavingTheTopReachTheSinkWithAttributes) {
  CellScreen screen(20, 10);
  RecordingSink sink;
  screen.SetScrollbackSink(&sink);
  AnsiTerminal driver(screen, Encoding::Utf8);
  // Row 0 holds red, and the 25 letters fill the 20 columns of row 1 and put five in row 2. Three
  // line feeds on the bottom row then push out exactly these three rows.
  driver.Feed("\x1b[31mred\x1b[0m\r\n" + std::string(25, 'w') + "\x1b[10;1H\n\n\n");
  ASSERT_EQ(sink.Lines.size(), 3u);
  EXPECT_EQ(sink.Lines[0], "red");
  EXPECT_EQ(sink.FirstPens[0].Foreground, 1);
  EXPECT_EQ(sink.Lines[1], std::string(20, 'w'));
  // The flag belongs to the line that runs on into the next one, not to the one that continues it;
  // red was ended by a line break.
  EXPECT_TRUE(sink.Wrapped[1]);
  EXPECT_FALSE(sink.Wrapped[0]);
  EXPECT_EQ(sink.Lines[2], "wwwww");
  // Neither a region below the top, nor the alternate screen, nor deleting lines feeds it.
  driver.Feed("\x1b[2;5r\x1b[5;1H\n\n\x1b[r\x1b[1;1H\x1b[M\x1b[?1049h\x1b[10;1H\n\n\x1b[?1049l");
  EXPECT_EQ(sink.Lines.size(), 3u);
  // The region was reset above, so scrolling the whole main screen feeds the sink again. Both
  // lines are blank by now and still count: 3 + 2 = 5.
  driver.Feed("\x1b[2S");
  EXPECT_EQ(sink.Lines.size(), 5u);
}

TEST(CellScreen, ResizeKeepsTheTextAndTheCursorLine) {
  CellScreen screen(40, 20);
  RecordingSink sink;
  screen.SetScrollbackSink(&sink);
  AnsiTerminal driver(screen, Encoding::Utf8);
  // No line break before the first number, so 0 to 19 fill the 20 rows exactly and nothing has
  // left the screen before the resize.
  for (int i = 0; i < 20; ++i) driver.Feed((i ? "\r\n" : "") + std::to_string(i));
  // Columns 38 and 39 counted from 0, the last two of 40, so that a width of 39 cuts the character
  // in half.
  driver.Feed("\x1b[20;39H中");
  screen.Resize(39, 12);
  EXPECT_EQ(screen.Columns(), 39);
  EXPECT_EQ(screen.Rows(), 12);
  // The cursor is on the last row, so the rows to lose come off the top: 20 - 12 = 8.
  ASSERT_EQ(sink.Lines.size(), 8u);  // 0..7 left through the top
  EXPECT_EQ(sink.Lines[7], "7");
  EXPECT_EQ(CellRowText(screen, 0), "8");
  EXPECT_EQ(CellRowText(screen, 11), "19");  // the wide character cut by the edge went
  // The row moves up by the 8 lines that left, 19 to 11, and the column is held to the new last
  // one. The wrap that was pending after the wide character is gone.
  EXPECT_EQ(screen.Cursor(), (CellCursor{11, 38, false}));
  // The bottom margin follows the new height; left at 19 it would lie outside the screen.
  EXPECT_EQ(screen.ScrollBottom(), 11);
  // Both sizes are out of range and are clamped, not refused.
  screen.Resize(500, 1);
  EXPECT_EQ(screen.Columns(), CellScreen::kMaxColumns);
  EXPECT_EQ(screen.Rows(), CellScreen::kMinRows);
  // The cursor's line was in row 11, so two more lines left through the top.
  EXPECT_EQ(CellRowText(screen, 9), "19");
  // Six tabs from column 0 stop at 8, 16, 24, 32, 40 and 48, and x moves the cursor to 49. The
  // stops at 40 and 48 lie in columns the narrower screen did not have.
  driver.Feed("\r\t\t\t\t\t\tx");  // new columns get the default tab stops
  EXPECT_EQ(screen.Cursor().Column, 49);
  // The constructor clamps as Resize does.
  EXPECT_EQ(CellScreen(1, 1000).Rows(), CellScreen::kMaxRows);
}

TEST(CellScreen, SplitInputGivesTheSameScreen) {
  const std::string stream =
      "\x1b[1;33m\xe4\xb8\xad\xe6\x96\x87\x1b[0m \x1b[38;2;10;20;30mrgb\x1b[5;10r\x1b[7;1H"
      "\x1b[2L\xf0\x9f\x98\x80x\xcc\x81\x1b[?1049hA\x1b[?1049l\x1b"
      "M\x1b"
      "7\x1b[3@\x1b"
      "8";
  Fed whole(stream);
  // Every cut that leaves two non-empty pieces, so some fall inside UTF-8 characters and some
  // inside escape sequences. What was read of them has to survive from one Feed to the next.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    CellScreen screen(80, 24);
    AnsiTerminal driver(screen, Encoding::Utf8);
    driver.Feed(stream.substr(0, cut));
    driver.Feed(stream.substr(cut));
    for (int r = 0; r < 24; ++r) {
      // This form of std::equal takes the length from the first line only, so both screens must be
      // equally wide; both have 80 columns here.
      ASSERT_TRUE(
          std::equal(screen.Line(r).begin(), screen.Line(r).end(), whole.Screen.Line(r).begin()))
          << "cut " << cut << " row " << r;
    }
    ASSERT_EQ(screen.Cursor(), whole.Screen.Cursor()) << cut;
  }
}

}  // namespace
}  // namespace qilfen

namespace qilfen {
namespace {

// A run of text prints as its characters one by one would, from any place on any line:
// given as characters, and as UTF-8 bytes through the terminal (decoded into the cells).
TEST(CellScreen, TextRunsPrintAsTheirCharacters) {
  std::mt19937 random(7);
  // Mixes narrow, wide and ambiguous characters with a combining mark, which joins the cell before
  // it and may also come first in a run.
  const std::u32string alphabet = U"abc xyz~!中文★\u0301\u00B0\u00E9\u0915\U0001F600\u3000";
  // Places the text near the right edge of the 30 columns, switches autowrap and changes the pen.
  // \x1b[2b repeats the last character, so a run printed directly must leave the same last
  // character behind as single prints do.
  const std::string moves[] = {"\x1b[1;28H", "\x1b[2;1H", "\x1b[1;30H", "\x1b[?7l",
                               "\x1b[?7h",   "\x1b[31m",  "\x1b[44m",   "\x1b[3;29H",
                               "\r",         "\x1b[2b",   "\x1b[1;2H"};
  for (int round = 0; round < 3000; ++round) {
    // Each screen has its own terminal and gets the same moves, so a difference can only come from
    // the way the text was printed.
    CellScreen byRun(30, 10);
    CellScreen byCharacter(30, 10);
    CellScreen byBytes(30, 10);
    AnsiTerminal runDriver(byRun, Encoding::Utf8);
    AnsiTerminal characterDriver(byCharacter, Encoding::Utf8);
    AnsiTerminal bytesDriver(byBytes, Encoding::Utf8);
    for (int piece = 0; piece < 6; ++piece) {
      const std::string move = moves[random() % std::size(moves)];
      runDriver.Feed(move);
      characterDriver.Feed(move);
      bytesDriver.Feed(move);
      std::u32string text;
      // 0 to 39 characters: an empty run is covered, and the longer ones pass the 30 columns and
      // have to wrap.
      for (int n = static_cast<int>(random() % 40); n > 0; --n) {
        text += alphabet[random() % alphabet.size()];
      }
      std::string utf8;
      for (char32_t ch : text) EncodeCharacter(Encoding::Utf8, ch, utf8);
      // Goes to the screen directly, past the terminal; only bytesDriver has to decode the text
      // first.
      byRun.Print(text);
      for (char32_t ch : text) byCharacter.Print(ch);
      bytesDriver.Feed(utf8);
      // Compared after each piece, so a difference is caught where it arises and not after later
      // moves have covered it.
      ASSERT_EQ(byRun.Cursor(), byCharacter.Cursor()) << round;
      ASSERT_EQ(byBytes.Cursor(), byCharacter.Cursor()) << round;
      for (int row = 0; row < 10; ++row) {
        ASSERT_TRUE(std::equal(byRun.Line(row).begin(), byRun.Line(row).end(),
                               byCharacter.Line(row).begin()))
            << round << " row " << row;
        ASSERT_TRUE(std::equal(byBytes.Line(row).begin(), byBytes.Line(row).end(),
                               byCharacter.Line(row).begin()))
            << round << " row " << row;
      }
    }
  }
}

// Whatever arrives, the screen stays well formed: the cursor inside it, a pending wrap
// only in the last column with autowrap on, and every wide character whole.
TEST(CellScreen, RandomInputKeepsTheScreenWellFormed) {
  // One generator serves all four encodings, so what a later encoding is fed depends on the draws
  // made for those before it.
  std::mt19937 random(23);
  // Octal escapes keep ESC and the next character in one literal.
  const std::string pieces[] = {
      "中",        "文",      "★",      "e\xcc\x81", "\033[",     "\033[?", ";",
      "1",         "5",       "9",      "2",         "0",         "@",      "P",
      "X",         "L",       "M",      "K",         "J",         "H",      "r",
      "h",         "l",       "m",      "b",         "S",         "T",      "A",
      "B",         "C",       "D",      "G",         "d",         "g",      "\0337",
      "\0338",     "\033M",   "\033D",  "\033c",     "\r",        "\n",     "\t",
      "\b",        "x",       "\xa4",   "\xff",      "\x80",      "1049",   "47",
      "6",         "7",       "25",     "38;5;",     "48;2;1;2;", "\033[@", "\033[2@",
      "\033[P",    "\033[3P", "\033[X", "\033[K",    "\033[1K",   "中文字", "\033[2;29H",
      "\033[1;20H"};
  for (Encoding encoding : {Encoding::Utf8, Encoding::Gbk, Encoding::Big5, Encoding::Gb2312}) {
    CellScreen screen(30, 10);
    screen.SetAmbiguousWide(AmbiguousWideByDefault(encoding));
    AnsiTerminal driver(screen, encoding);
    // The screen is kept for all the steps, so single pieces add up to sequences: \033[, 5, ; and
    // H may arrive in four steps.
    for (int i = 0; i < 20000; ++i) {
      // Also true at step 0. The sizes run from 20 to 49 columns and from 10 to 17 rows, and the
      // resize can come in the middle of a sequence.
      if (i % 997 == 0)
        screen.Resize(20 + static_cast<int>(random() % 30), 10 + static_cast<int>(random() % 8));
      std::string bytes = pieces[random() % std::size(pieces)];
      // About one piece in five is replaced by any single byte, which breaks up sequences and
      // multi-byte characters.
      if (random() % 5 == 0) bytes = std::string(1, static_cast<char>(random() % 256));
      driver.Feed(bytes);
      const CellCursor cursor = screen.Cursor();
      ASSERT_GE(cursor.Row, 0);
      ASSERT_LT(cursor.Row, screen.Rows());
      ASSERT_GE(cursor.Column, 0);
      ASSERT_LT(cursor.Column, screen.Columns());
      // Reads as an implication: without a pending wrap nothing is asked, with one the cursor must
      // be in the last column and autowrap on.
      ASSERT_TRUE(!cursor.PendingWrap ||
                  (cursor.Column == screen.Columns() - 1 && screen.AutoWrap()));
      for (int row = 0; row < screen.Rows(); ++row) {
        for (int column = 0; column < screen.Columns(); ++column) {
          const int width = screen.At(row, column).Width;
          if (width == 2) {
            // A left half in the last column would have no place for its right half; this also
            // guards the read of the next cell.
            ASSERT_LT(column + 1, screen.Columns()) << i;
            ASSERT_EQ(screen.At(row, column + 1).Width, 0) << i << " " << row << "," << column;
          } else if (width == 0) {
            // The opposite direction: a right half needs a left half before it. Both checks are
            // needed, as each finds a half the other cannot see.
            ASSERT_GT(column, 0) << i;
            ASSERT_EQ(screen.At(row, column - 1).Width, 2) << i << " " << row << "," << column;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qilfen
