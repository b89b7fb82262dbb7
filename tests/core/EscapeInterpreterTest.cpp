/*
 * Feeds byte streams to the EscapeInterpreter and compares what they leave behind: cursor, line
 * text, inverse spans, interpreter state and the log of display calls. Most checks are table rows.
 * ExpectCase plays a row's prefix, clears the log, plays the input and compares, once byte by byte
 * and again in pieces of several sizes, so both entry points must agree. Separate tests cover
 * unfinished sequences, number parsing and the buffer's state at each display call, and random
 * streams finally test the limits that must hold for any input.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/EscapeInterpreter.h"
#include "tests/core/CoreTestUtil.h"
#include "tests/support/RecordingDisplay.h"

namespace qilfen::test {
namespace {

using namespace std::string_literals;

// The order of the members matters: Display takes the address of Buffer, and Interpreter takes
// references to both, so it is built last.
struct Terminal {
  ScreenBuffer Buffer;
  RecordingDisplay Display{&Buffer};
  EscapeInterpreter Interpreter{Buffer, Display};

  void Feed(const std::string& bytes) {
    for (unsigned char b : bytes) Interpreter.InterpretByte(b);
  }
  // Through InterpretBytes, in pieces of at most piece bytes.
  void FeedInPieces(const std::string& bytes, size_t piece) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // piece must not be 0, or the loop would never advance. Ten bytes in pieces of 4 go in as 4, 4
    // and 2.
    for (size_t at = 0; at < bytes.size(); at += piece)
      Interpreter.InterpretBytes(data + at, std::min(piece, bytes.size() - at));
  }
};

// prefix sets the scene (its calls are not recorded); input is the case itself.
struct Case {
  // Becomes part of the gtest name, so it must be letters and digits only and unique within its
  // group.
  const char* Name;
  std::string Prefix;
  std::string Input;
  int Column;
  int Row;
  std::string Events;
  std::vector<std::pair<int, std::string>> Lines = {};  // index, text
  bool AutoWrap = false;
  std::vector<std::pair<int, SpanList>> Spans = {};  // index, spans
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }
};

class InterpretBytes : public ::testing::TestWithParam<Case> {};

// piece 0: one InterpretByte per byte; otherwise InterpretBytes in pieces of that size.
void ExpectCase(const Case& c, size_t piece) {
  SCOPED_TRACE(piece ? "in pieces of " + std::to_string(piece) : "byte by byte");
  Terminal t;
  // The prefix goes in byte by byte even when the input comes in pieces, so both runs start from
  // the same scene.
  t.Feed(c.Prefix);
  t.Display.Clear();
  if (piece) {
    t.FeedInPieces(c.Input, piece);
  } else {
    t.Feed(c.Input);
  }
  EXPECT_EQ(t.Buffer.CursorColumn, c.Column);
  // Rows count from 1 and columns from 0, so home is column 0, row 1. The indexes in Lines and
  // Spans count from 0: row 60 is index 59.
  EXPECT_EQ(t.Buffer.CursorRow, c.Row);
  // One letter for each display call, in order: B is the beep, U the scroll, R comes with an erase
  // of the screen, and S is the call that brings the cursor into view. "US" therefore means that
  // the scroll was reported first.
  EXPECT_EQ(t.Display.Events, c.Events);
  // AutoWrap in a Case is the expected end state, not a setting. A case that needs wrapping
  // switches it on with ESC[7h in its prefix or input.
  EXPECT_EQ(t.Buffer.AutoWrap, c.AutoWrap);
  // Fatal, since the lookups below rely on these lines. It leaves only this call of ExpectCase, so
  // the remaining piece sizes still run.
  ASSERT_EQ(t.Buffer.Count(), 60);
  for (const auto& [index, text] : c.Lines) EXPECT_EQ(TextOf(t.Buffer.At(index)), text) << index;
  for (const auto& [index, spans] : c.Spans) EXPECT_EQ(SpansOf(t.Buffer.At(index)), spans) << index;
  // Every sequence here is complete, so the state is back in ground.
  EXPECT_FALSE(t.Interpreter.InCsi());
  EXPECT_FALSE(t.Interpreter.EscapeSeen());
  EXPECT_TRUE(t.Interpreter.CsiDigits.empty());
  EXPECT_EQ(t.Interpreter.CsiParam1, NoParam);
}

TEST_P(InterpretBytes, LeavesScreenCursorAndDisplayCalls) { ExpectCase(GetParam(), 0); }

TEST_P(InterpretBytes, SameWhenGivenInPieces) {
  // Small pieces cut sequences and runs in the middle, 81 is the number of characters a full row
  // holds, and 4096 passes each input here in one call.
  for (size_t piece : {1, 2, 5, 81, 4096}) ExpectCase(GetParam(), piece);
}

// count printable characters from a cycle of 94, starting at the first-th.
std::string Letters(int first, int count) {
  std::string out;
  // Runs from '!' to '~' and starts over at i = 94. Since i is counted from the start of the
  // cycle, Letters(81, 81) continues where Letters(0, 81) ends, and a wrapped run can be checked
  // row by row.
  for (int i = first; i < first + count; ++i) out += static_cast<char>('!' + i % 94);
  return out;
}

const std::string kTwoLines = "abc\r\ndef";  // leaves the cursor at column 3 of row 2
std::string At(int row, int column) {
  // The row is sent as given, but the column is raised by one because the sequence counts from 1:
  // At(5, 3) sends ESC[5;4H and lands on column 3. Positioning stops at column 80, so cases that
  // need column 81 write 81 characters instead.
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column + 1) + "H";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Escape, InterpretBytes,
    ::testing::Values(
        Case{"EscThenLetterShowsLetter", "", "\x1bx", 1, 1, "S", {{0, "x"}}},
        Case{"BracketAloneIsCharacter", "", "[", 1, 1, "S", {{0, "["}}},
        Case{"MAloneIsCharacter", "", "M", 1, 1, "S", {{0, "M"}}},
        Case{"EscMReturnsCarriageOnly", kTwoLines, "\x1bM", 0, 2, "S",
             {{0, "abc"}, {1, "def"}, {2, ""}}},
        Case{"EscEscBracketStillStartsSequence", kTwoLines, "\x1b\x1b[2J", 3, 2, "RS",
             {{0, ""}, {1, ""}}},
        Case{"EscBracketTwiceIsOneSequence", kTwoLines, "\x1b[\x1b[2J", 3, 2, "RS", {{0, ""}}},
        Case{"NulShowsNothing", "ab", "\0"s, 2, 1, "", {{0, "ab"}}},
        Case{"NulEndsEscapeState", "", "\x1b\0["s, 1, 1, "S", {{0, "["}}},
        Case{"NulInsideSequenceIsStray", At(8, 4), "\x1b[5\0;10H"s, 9, 1, "S"},
        Case{"CrLfInsideSequenceAreSwallowed", At(5, 4) + "xyz", "\x1b[2\r\nA", 7, 4, "S",
             {{4, "    xyz"}, {5, ""}}},
        Case{"StrayByteDropsFirstParameter", At(5, 4), "\x1b[5;?10H", 0, 1, "S"},
        Case{"StrayHighByteIsSwallowed", "", "\x1b[\xd6\x31m", 0, 1, "S", {{0, ""}}},
        Case{"BellBeepsThenKeepsCursorVisible", "ab", "\a", 2, 1, "BS", {{0, "ab"}}},
        Case{"LineFeedOnBottomScrollsBeforeNextByte", At(60, 0), "\n", 0, 60, "US"},
        Case{"LineFeedElsewhereDoesNotScroll", "", "\n", 0, 2, "S"},
        Case{"UnknownLetterEndsSequence", "", "\x1b[5xy", 1, 1, "SS", {{0, "y"}}},
        Case{"LettersAreCaseSensitive", At(5, 5), "\x1b[2a\x1b[F\x1b[3b\x1b[k", 5, 5, "SSSS"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Moves stop at the screen's edges, whatever the number. 65537 must not wrap to 1 in 16 bits: from
// column 10 it goes to 0, not 9. At most 255 digits are kept, so after 255 zeros the 5 is dropped
// and the cursor stays, while after 254 it counts. A stray byte discards the digits before it, so
// 3, strays, 4 moves from row 2 to row 6.
INSTANTIATE_TEST_SUITE_P(
    Cursor, InterpretBytes,
    ::testing::Values(
        Case{"UpWithoutNumberMovesOne", At(5, 3), "\x1b[A", 3, 4, "S"},
        Case{"UpZeroStays", At(5, 3), "\x1b[0A", 3, 5, "S"},
        Case{"UpPastTopStopsAtRow1", At(5, 3), "\x1b[10A", 3, 1, "S"},
        Case{"DownPastBottomStopsAtRow60", At(50, 3), "\x1b[99B", 3, 60, "S"},
        Case{"RightPastEdgeStopsAtColumn80", "", "\x1b[200C", 80, 1, "S"},
        Case{"LeftPastEdgeStopsAtColumn0", At(3, 3), "\x1b[10D", 0, 3, "S"},
        Case{"RightFromColumn81GoesBackTo80", std::string(81, 'x'), "\x1b[0C", 80, 1, "S"},
        Case{"OnlyLastNumberCounts", At(10, 0), "\x1b[5;2A", 0, 8, "S"},
        Case{"HomeWithH", At(9, 9), "\x1b[H", 0, 1, "S"},
        Case{"HomeWithF", At(9, 9), "\x1b[f", 0, 1, "S"},
        Case{"SingleNumberGoesHome", At(9, 9), "\x1b[5H", 0, 1, "S"},
        Case{"RowAndColumn", "", "\x1b[5;10H", 9, 5, "S"},
        Case{"RowAndColumnWithF", "", "\x1b[5;10f", 9, 5, "S"},
        Case{"RowWithoutColumn", "", "\x1b[5;H", 0, 5, "S"},
        Case{"ColumnWithoutRow", "", "\x1b[;10H", 9, 1, "S"},
        Case{"SecondSemicolonReplacesRow", "", "\x1b[1;2;3H", 2, 2, "S"},
        Case{"PositionBeyondScreen", "", "\x1b[70;90H", 80, 60, "S"},
        Case{"PositionZeroIsRaisedToHome", At(9, 9), "\x1b[0;0H", 0, 1, "S"},
        Case{"HugeNumbersDoNotWrap", At(20, 10), "\x1b[99999999999999C", 80, 20, "S"},
        Case{"NumberAt32767FromColumn80", At(20, 80), "\x1b[32767C", 80, 20, "S"},
        Case{"NumberJustAbove16Bits", At(20, 10), "\x1b[65537D", 0, 20, "S"},
        Case{"HugeUpStopsAtTop", At(20, 10), "\x1b[40000A", 10, 1, "S"},
        Case{"HugePosition", "", "\x1b[70000;70000H", 80, 60, "S"},
        Case{"DigitBeyond255thIsDropped", At(2, 0), "\x1b[" + std::string(255, '0') + "5C", 0, 2,
             "S"},
        Case{"TwoHundredFiftyFiveDigitsAreKept", At(2, 0), "\x1b[" + std::string(254, '0') + "5C",
             5, 2, "S"},
        Case{"SequenceAcrossManyBytes", At(2, 0), "\x1b[3 \t\x7f\x08" "4B", 0, 6, "S"},
        Case{"PositionKeepsTextDropsSpansRightOfCursor", "\x1b[7mabcdef\x1b[m", At(1, 3), 3, 1,
             "S", {{0, "abcdef"}}, false, {{0, {{0, 3}}}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A span holds its first column and the one after its last: switched on at 5 and off after "abc",
// it is {5, 8}. While open its end is -1, and ESC[m on the next row does not close it. With
// several numbers the last decides, so 7;1 switches inverse off. With wrapping on, the 82nd
// character is the first to move down.
INSTANTIATE_TEST_SUITE_P(
    Commands, InterpretBytes,
    ::testing::Values(
        Case{"EraseAllKeepsCursor", kTwoLines, "\x1b[2J", 3, 2, "RS", {{0, ""}, {1, ""}}},
        Case{"EraseZeroDoesNothing", kTwoLines, "\x1b[0J", 3, 2, "S", {{0, "abc"}, {1, "def"}}},
        Case{"EraseThreeDoesNothing", kTwoLines, "\x1b[3J", 3, 2, "S", {{0, "abc"}, {1, "def"}}},
        Case{"EraseBelowWithoutNumber", kTwoLines + "\r\nghi" + At(2, 1), "\x1b[J", 1, 2, "RS",
             {{0, "abc"}, {1, "d"}, {2, ""}}},
        Case{"EraseBelowWithOne", kTwoLines + "\r\nghi" + At(2, 1), "\x1b[1J", 1, 2, "RS",
             {{0, "abc"}, {1, "d"}, {2, ""}}},
        Case{"EraseLineEndsTextAtCursor", "abcdef" + At(1, 3), "\x1b[K", 3, 1, "S", {{0, "abc"}}},
        Case{"EraseLineIgnoresNumber", "abcdef" + At(1, 3), "\x1b[5K", 3, 1, "S", {{0, "abc"}}},
        Case{"AutoWrapOn", "", "\x1b[7h", 0, 1, "S", {}, true},
        Case{"AutoWrapOnWithQuestionMark", "", "\x1b[?7h", 0, 1, "S", {}, true},
        Case{"AutoWrapOff", "\x1b[7h", "\x1b[7l", 0, 1, "S", {}, false},
        Case{"OtherModeChangesNothing", "", "\x1b[4h\x1b[h", 0, 1, "SS", {}, false},
        Case{"OtherModeDoesNotClear", "\x1b[7h", "\x1b[4l", 0, 1, "S", {}, true},
        Case{"AutoWrapMovesEightySecondCharacter", "\x1b[7h", std::string(82, 'w'), 1, 2,
             std::string(82, 'S'), {{0, std::string(81, 'w')}, {1, "w"}}, true},
        Case{"InverseSpanFromFiveToEight", At(1, 5), "\x1b[7mabc\x1b[m", 8, 1, "SSSSS",
             {{0, "     abc"}}, false, {{0, {{5, 8}}}}},
        Case{"LastNumberSevenSwitchesOn", "", "\x1b[1;7m", 0, 1, "S", {}, false, {{0, {{0, -1}}}}},
        Case{"LastNumberOneSwitchesOff", "\x1b[7mab", "\x1b[7;1m", 2, 1, "S", {}, false,
             {{0, {{0, 2}}}}},
        Case{"InverseOnLineFeedStaysOpen", "\x1b[7mab", "\r\ncd\x1b[m", 2, 2, "SSSSS", {}, false,
             {{0, {{0, -1}}}, {1, {}}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Runs of characters, which InterpretBytes takes a line at a time.
INSTANTIATE_TEST_SUITE_P(
    Runs, InterpretBytes,
    ::testing::Values(
        Case{"RunWrapsTwiceOnBottomRow", "\x1b[7h" + At(60, 0), Letters(0, 200), 38, 60,
             std::string(81, 'S') + "US" + std::string(80, 'S') + "US" + std::string(37, 'S'),
             {{57, Letters(0, 81)}, {58, Letters(81, 81)}, {59, Letters(162, 38)}}, true},
        Case{"RunWrapsFromFullLineAfterReturn", "\x1b[7h" + Letters(0, 81) + "\r", "xy", 2, 2, "SS",
             {{0, Letters(0, 81)}, {1, "xy"}}, true},
        Case{"RunWithoutWrapDropsPastColumn81", "", Letters(0, 100), 81, 1, std::string(100, 'S'),
             {{0, Letters(0, 81)}, {1, ""}}},
        Case{"RunRightOfEndFillsSpaces", "ab" + At(1, 5), "xyz", 8, 1, "SSS", {{0, "ab   xyz"}}},
        Case{"RunInsideTextKeepsLength", "abcdef\r", "XY", 2, 1, "SS", {{0, "XYcdef"}}},
        Case{"RunAcrossEndOfText", "abcdef" + At(1, 4), "XYZ", 7, 1, "SSS", {{0, "abcdXYZ"}}},
        Case{"RunAtColumn81AfterTabsIsDropped", "\x1b[7h" + At(1, 75), "\t\txy", 81, 1, "SSSS",
             {{0, ""}, {1, ""}}, true},
        Case{"RunWithBracketMAndHighBytes", "", "a[M\xd6\xd0\xff b", 8, 1, std::string(8, 'S'),
             {{0, "a[M\xd6\xd0\xff b"}}},
        Case{"RunsBetweenControls", "", "ab\x08" "c\x07" "d\x7f" "\te", 9, 1, "SSSSBSSSSS",
             {{0, "ac      e"}}}),
    [](const auto& info) { return std::string(info.param.Name); });
// clang-format on

TEST(EscapeInterpreterTest, UnfinishedSequenceWaitsAcrossFeeds) {
  Terminal t;
  // The semicolon moves 12 into CsiParam1, while the 3 waits as text and becomes "34" with the
  // next feed. Column 34 counts from 1, hence 33 at the end.
  t.Feed("\x1b[12;3");
  EXPECT_TRUE(t.Interpreter.InCsi());
  EXPECT_EQ(t.Interpreter.CsiParam1, 12);
  EXPECT_EQ(t.Interpreter.CsiDigits, "3");
  EXPECT_EQ(t.Display.Events, "");
  t.Feed("4");
  t.Feed("H");
  EXPECT_FALSE(t.Interpreter.InCsi());
  EXPECT_EQ(t.Buffer.CursorRow, 12);
  EXPECT_EQ(t.Buffer.CursorColumn, 33);
  EXPECT_EQ(t.Interpreter.CsiParam1, NoParam);
  EXPECT_TRUE(t.Interpreter.CsiDigits.empty());
}

TEST(EscapeInterpreterTest, TakeParamReadsDigits) {
  struct Row {
    std::string Digits;
    int Value;
  };
  for (const Row& row : std::vector<Row>{{"", 1},
                                         {"0", 0},
                                         {"7", 7},
                                         {"0042", 42},
                                         {"32767", 32767},
                                         {"32768", 32767},
                                         {"65536", 32767},
                                         {std::string(255, '9'), 32767}}) {
    Terminal t;
    t.Interpreter.CsiDigits = row.Digits;
    int16_t p = NoParam;
    // No digits mean 1 but "0" means 0, which is why ESC[A moves one row and ESC[0A none. Larger
    // values stop at 32767, the most an int16_t holds, even for 255 nines. The parameter passed in
    // receives the same value.
    EXPECT_EQ(t.Interpreter.TakeParam(p), row.Value) << row.Digits;
    EXPECT_EQ(p, row.Value) << row.Digits;
  }
}

TEST(EscapeInterpreterTest, DisplayCallsSeeTheChangedBuffer) {
  Terminal t;
  t.Feed(At(60, 0));
  t.Feed("top");
  t.Display.Clear();
  t.Feed("\r\nx\x1b[3A");
  // CR, LF (scroll, then cursor into view), x, then the command.
  EXPECT_EQ(t.Display.Events, "SUSSS");
  // Column and row as the display found them during each call. A call made before the buffer was
  // changed would show the old cursor, such as {0, 60} instead of {1, 60} for the x.
  const std::vector<std::pair<int, int>> cursors = {{0, 60}, {0, 60}, {0, 60}, {1, 60}, {1, 57}};
  EXPECT_EQ(t.Display.Cursors, cursors);
  EXPECT_EQ(TextOf(t.Buffer.At(58)), "top");
}

TEST(EscapeInterpreterTest, ConstructorMakesDisplayTheBeepSink) {
  ScreenBuffer buffer;
  RecordingDisplay display;
  EscapeInterpreter interpreter(buffer, display);
  // The byte goes straight to the buffer, past the interpreter, so the beep arrives only because
  // the constructor connected the display. The otherwise unused interpreter must stay.
  buffer.PutChar(7);
  EXPECT_EQ(display.Events, "B");
}

// Random streams rich in sequences never break the buffer: 60 lines, terminated text with
// nothing behind it, cursor on the screen, spans in order.
TEST(EscapeInterpreterTest, RandomStreamsKeepBufferSound) {
  const std::string alphabet =
      "\x1b\x1b\x1b[[[;;0123456789ABCDHJKfhlmMxyz ~{}\r\n\t\b\x7f\a\x01\xd6\xa1\xff?"s + '\0';
  std::mt19937 random(20240601);
  for (int run = 0; run < 20; ++run) {
    Terminal t;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
    std::uniform_int_distribution<int> any(0, 255);
    for (int i = 0; i < 20000; ++i) {
      // The alphabet repeats ESC and "[" to make sequences frequent, and each seventh byte may be
      // any value. The fixed seed gives the same streams on each run.
      const unsigned char b =
          i % 7 == 0 ? static_cast<unsigned char>(any(random)) : alphabet[pick(random)];
      t.Interpreter.InterpretByte(b);
      ASSERT_EQ(t.Buffer.Count(), 60);
      ASSERT_GE(t.Buffer.CursorRow, 1);
      ASSERT_LE(t.Buffer.CursorRow, 60);
      ASSERT_GE(t.Buffer.CursorColumn, 0);
      // Column 81 is allowed: the cursor rests there after the 81st character of a row.
      ASSERT_LE(t.Buffer.CursorColumn, 81);
      ASSERT_LE(t.Interpreter.CsiDigits.size(), 255u);
    }
    for (int i = 0; i < 60; ++i) {
      const ScreenLine& line = t.Buffer.At(i);
      // Runs up to and including kLineCapacity, so a full line is still checked for its
      // terminator.
      for (int c = line.Length(); c <= kLineCapacity; ++c) ASSERT_EQ(line.Text[c], 0) << c;
      int previous = -1;
      for (const auto& [start, end] : SpansOf(line)) {
        // Starts must strictly ascend, and -1 before the loop lets the first span begin at 0. The
        // end is not compared, because an open span has -1 there.
        ASSERT_GT(start, previous);
        ASSERT_LE(start, 81);
        previous = start;
      }
    }
  }
}

}  // namespace
}  // namespace qilfen::test
