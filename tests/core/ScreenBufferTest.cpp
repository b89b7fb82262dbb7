/*
 * Checks the screen model: sixty lines of text with inverse spans and a Clean flag, plus a cursor.
 * Tests set the public cursor fields, send bytes through PutChar or call an erase or span method,
 * then compare text, spans, cursor and flags. Most of them end with ExpectSound, which checks the
 * rules that must hold for the buffer as a whole after any change. Inserting a line always costs
 * another one, so the count stays at sixty: the top line goes when the cursor is on the last row,
 * otherwise the bottom one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ScreenBuffer.h"
#include "tests/core/CoreTestUtil.h"

namespace qilfen::test {
namespace {

class CountingBeep : public BeepSink {
 public:
  void Beep() override { ++Beeps; }
  int Beeps = 0;
};

// Every line terminated inside its buffer, its kept length that of its text, nothing but
// zeros behind the terminator, and span starts strictly increasing.
void ExpectSound(const ScreenBuffer& buffer) {
  // A failed ASSERT returns from this helper only; the calling test goes on after it.
  ASSERT_EQ(buffer.Count(), kScreenRows);
  for (int i = 0; i < buffer.Count(); ++i) {
    const ScreenLine& line = buffer.At(i);
    ASSERT_EQ(line.Text[kLineCapacity], 0) << "line " << i;
    // strnlen is bounded by the array size, so even a line without a terminator could not make the
    // check read past its end.
    ASSERT_EQ(static_cast<int>(strnlen(reinterpret_cast<const char*>(line.Text), sizeof line.Text)),
              line.Length())
        << "line " << i;
    // Old bytes left behind the terminator could show up again as text once a later write moves
    // the terminator to the right.
    for (int c = line.Length(); c <= kLineCapacity; ++c)
      ASSERT_EQ(line.Text[c], 0) << "line " << i << " column " << c;
    // Column 0 is the lowest start allowed, so -1 lets the first span begin there. Ends are not
    // checked, because an open span has the end -1 and a closed one may end left of its start.
    int previous = -1;
    for (const auto& [start, end] : SpansOf(line)) {
      ASSERT_GT(start, previous) << "line " << i;
      previous = start;
    }
  }
}

TEST(ScreenBufferTest, NewBufferHasSixtyEmptyDirtyLinesAndHomeCursor) {
  ScreenBuffer buffer;
  ASSERT_EQ(buffer.Count(), 60);
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(buffer.At(i).Length(), 0);
    EXPECT_FALSE(buffer.At(i).Clean);
    EXPECT_EQ(buffer.At(i).Spans, nullptr);
  }
  // Columns count from 0 but rows from 1, so the cursor's line is At(CursorRow - 1).
  EXPECT_EQ(buffer.CursorColumn, 0);
  EXPECT_EQ(buffer.CursorRow, 1);
  EXPECT_FALSE(buffer.AutoWrap);
  ExpectSound(buffer);
}

// One line's text and the cursor column before and after a run of characters.
struct LineCase {
  // Becomes the suffix of the test's name, so it must be unique in the suite and hold only
  // characters gtest accepts there.
  const char* Name;
  std::string Before;
  int Column;
  bool AutoWrap;
  std::string Input;
  std::string After;
  int ColumnAfter;
  // gtest finds this overload by argument lookup and prints the name instead of a dump of the
  // object's bytes.
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.Name; }
};

class PutCharOnLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(PutCharOnLine, ChangesTextAndColumn) {
  const LineCase& c = GetParam();
  ScreenBuffer buffer;
  buffer.CursorRow = 7;
  SetText(buffer.At(6), c.Before);
  buffer.CursorColumn = static_cast<int16_t>(c.Column);
  buffer.AutoWrap = c.AutoWrap;
  // PutChar returns true when the top line is dropped, as the tests for the last row show. None of
  // these cases leaves row 7, so it must return false throughout.
  for (unsigned char ch : c.Input) EXPECT_FALSE(buffer.PutChar(ch));
  EXPECT_EQ(TextOf(buffer.At(6)), c.After);
  EXPECT_EQ(buffer.CursorColumn, c.ColumnAfter);
  EXPECT_EQ(buffer.CursorRow, 7);
  EXPECT_EQ(buffer.At(7).Length(), 0);  // no line inserted below
  ExpectSound(buffer);
}

// A full line has 81 characters in columns 0 to 80. Column 81 is where the cursor rests after the
// last of them, and nothing can be written there.
const std::string k12 = "abcdefghijkl";
const std::string k80(80, 'x');
const std::string k81(81, 'x');

// A tab goes to the next multiple of 8, cutting the text at the cursor and writing blanks up to
// the stop. From column 5 of "abcdefghijkl" that gives "abcde" and three blanks, column 8; a
// second tab adds eight more, column 16. From column 80 the stop would be 88, so the cursor is
// held at 81. With the cursor right of the text, a tab only moves: "abc" at column 10 stays as it
// is and the column becomes 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutCharOnLine,
    ::testing::Values(
        LineCase{"PrintableFillsGapWithSpaces", "", 5, false, "x", "     x", 6},
        LineCase{"PrintableInsideTextReplaces", "abcdef", 2, false, "X", "abXdef", 3},
        LineCase{"PrintableAtEndAppends", "abc", 3, false, "d", "abcd", 4},
        LineCase{"HighByteIsPrintable", "", 0, false, "\xd6\xd0", "\xd6\xd0", 2},
        LineCase{"PrintableAtColumn80FillsTheLine", "", 80, false, "y", std::string(80, ' ') + "y",
                 81},
        LineCase{"PrintableAtColumn81IsDropped", "abc", 81, false, "y", "abc", 81},
        LineCase{"PrintableBeyondFullLineIsDroppedWithoutWrap", k81, 81, false, "yz", k81, 81},
        LineCase{"PrintableAtColumn81OnShortLineDroppedEvenWithWrap", "abc", 81, true, "y", "abc",
                 81},
        LineCase{"WrapOffEightyTwoCharactersKeepEightyOne", "", 0, false, std::string(82, 'q'),
                 std::string(81, 'q'), 81},
        LineCase{"CarriageReturnOnlyMovesCursor", "abc", 2, false, "\r", "abc", 0},
        LineCase{"TabAtColumn0CutsTwelveLetters", k12, 0, false, "\t", "        ", 8},
        LineCase{"TabAtColumn5KeepsFiveLetters", k12, 5, false, "\t", "abcde   ", 8},
        LineCase{"SecondTabAddsEightSpaces", k12, 5, false, "\t\t", "abcde" + std::string(11, ' '),
                 16},
        LineCase{"TabAtMultipleOf8WritesEight", "", 0, false, "\t", "        ", 8},
        LineCase{"TabRightOfTextMovesOnly", "abc", 10, false, "\t", "abc", 16},
        LineCase{"TabAtColumn75StopsAt80", k80, 75, false, "\t", std::string(75, 'x') + "     ",
                 80},
        LineCase{"TabAtColumn80StopsAt81", k80, 80, false, "\t", k80 + " ", 81},
        LineCase{"TabAtColumn81ChangesNothing", k81, 81, false, "\t", k81, 81},
        LineCase{"TabRightOfTextNearEndStopsAt81", "", 80, false, "\t", "", 81},
        LineCase{"BackspaceInsideTextBlanks", "abcdef", 3, false, "\b", "ab def", 2},
        LineCase{"DeleteInsideTextBlanks", "abcdef", 3, false, "\x7f", "ab def", 2},
        LineCase{"BackspaceOnLastCharacter", "abcdef", 6, false, "\b", "abcde ", 5},
        LineCase{"BackspaceAtColumn0DoesNothing", "abc", 0, false, "\b\x7f", "abc", 0},
        LineCase{"BackspaceOntoTerminatorChangesNoText", "abc", 4, false, "\b", "abc", 3},
        LineCase{"BackspaceRightOfTextChangesNoText", "abc", 9, false, "\b", "abc", 8},
        LineCase{"NegativeColumnCountsAsColumn0", "abc", -5, false, "X", "Xbc", 1},
        LineCase{"NegativeColumnTab", "abc", -3, false, "\t", "        ", 8}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ScreenBufferTest, ControlCharactersChangeNothing) {
  // Bytes 8, 9, 10 and 13 are left out, since backspace, tab, line feed and carriage return do act
  // on the buffer. Byte 27 is included: escape sequences mean nothing at this level.
  std::vector<unsigned char> controls = {0, 1, 2, 3, 4, 5, 6, 7, 11, 12};
  for (int b = 14; b <= 31; ++b) controls.push_back(static_cast<unsigned char>(b));
  for (unsigned char b : controls) {
    ScreenBuffer buffer;
    CountingBeep beep;
    buffer.SetBeepSink(&beep);
    SetText(buffer.At(0), "abc");
    buffer.CursorColumn = 2;
    // A new buffer starts dirty, so without this the check of Clean below could not pass.
    buffer.MarkAllClean();
    EXPECT_FALSE(buffer.PutChar(b)) << int(b);
    EXPECT_EQ(TextOf(buffer.At(0)), "abc") << int(b);
    EXPECT_EQ(buffer.CursorColumn, 2) << int(b);
    EXPECT_EQ(buffer.CursorRow, 1) << int(b);
    EXPECT_TRUE(buffer.At(0).Clean) << int(b);
    EXPECT_EQ(beep.Beeps, b == 7 ? 1 : 0) << int(b);
  }
}

TEST(ScreenBufferTest, BellWithoutSinkIsHarmless) {
  ScreenBuffer buffer;
  // No sink has been set here, so the bell must manage without one.
  EXPECT_FALSE(buffer.PutChar(7));
  EXPECT_EQ(buffer.CursorColumn, 0);
}

// "L<i>", built without operator+ on a literal, which GCC 12 misreports under -O2.
std::string Label(int i) {
  std::string s(1, 'L');
  s += std::to_string(i);
  return s;
}

// Fills each line with its own index so moved lines can be told apart.
void NumberLines(ScreenBuffer& buffer) {
  for (int i = 0; i < buffer.Count(); ++i) SetText(buffer.At(i), Label(i));
}

TEST(ScreenBufferTest, LineFeedOnBottomRowDropsTopLine) {
  ScreenBuffer buffer;
  NumberLines(buffer);
  buffer.CursorRow = 60;
  buffer.CursorColumn = 7;
  buffer.MarkAllClean();
  EXPECT_TRUE(buffer.PutChar('\n'));
  ASSERT_EQ(buffer.Count(), 60);
  EXPECT_EQ(buffer.CursorRow, 60);
  // A line feed moves down only; going back to column 0 takes a carriage return.
  EXPECT_EQ(buffer.CursorColumn, 7);
  // L0 is gone and the other lines moved up by one, so L59 is now at index 58 above the new empty
  // line.
  EXPECT_EQ(TextOf(buffer.At(0)), "L1");
  EXPECT_EQ(TextOf(buffer.At(58)), "L59");
  EXPECT_EQ(TextOf(buffer.At(59)), "");
  // Only the new line needs drawing: the window scrolls the others.
  for (int i = 0; i < 59; ++i) EXPECT_TRUE(buffer.At(i).Clean) << i;
  EXPECT_FALSE(buffer.At(59).Clean);
  ExpectSound(buffer);
}

TEST(ScreenBufferTest, LineFeedInTheMiddleInsertsBelowAndDropsBottom) {
  ScreenBuffer buffer;
  NumberLines(buffer);
  buffer.CursorRow = 10;
  buffer.CursorColumn = 3;
  buffer.MarkAllClean();
  // Above the last row a line feed does not just step down: it inserts an empty line below the
  // cursor. L10 to L58 move down by one and L59 falls off the bottom. The result is false because
  // the top line stays.
  EXPECT_FALSE(buffer.PutChar('\n'));
  ASSERT_EQ(buffer.Count(), 60);
  EXPECT_EQ(buffer.CursorRow, 11);
  EXPECT_EQ(buffer.CursorColumn, 3);
  EXPECT_EQ(TextOf(buffer.At(9)), "L9");
  EXPECT_EQ(TextOf(buffer.At(10)), "");
  EXPECT_EQ(TextOf(buffer.At(11)), "L10");
  EXPECT_EQ(TextOf(buffer.At(59)), "L58");
  // Lines above stay clean; the new line and those that moved down must be drawn again.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(buffer.At(i).Clean) << i;
  for (int i = 10; i < 60; ++i) EXPECT_FALSE(buffer.At(i).Clean) << i;
  ExpectSound(buffer);
}

// Only a line that leaves the top is reported, with its text, before it is freed.
TEST(ScreenBufferTest, DroppedLineSinkHearsOfTopLinesOnly) {
  struct Recorder : DroppedLineSink {
    // The text is copied during the call, because the line does not live on after it; a stored
    // reference would dangle.
    void TopLineDropped(const ScreenLine& line) override { Texts.push_back(TextOf(line)); }
    std::vector<std::string> Texts;
  } recorder;
  // Declared after recorder and therefore destroyed before it, so the sink outlives the buffer
  // that points to it.
  ScreenBuffer buffer;
  buffer.SetDroppedLineSink(&recorder);
  NumberLines(buffer);
  buffer.CursorRow = 10;
  buffer.PutChar('\n');  // the bottom line goes: no report
  EXPECT_TRUE(recorder.Texts.empty());
  buffer.CursorRow = 60;
  buffer.PutChar('\n');
  buffer.PutChar('\n');
  EXPECT_EQ(recorder.Texts, (std::vector<std::string>{"L0", "L1"}));
  buffer.AutoWrap = true;
  buffer.CursorColumn = 0;
  // The line feeds left an empty last line. 81 characters fill it and the 82nd wraps, which pushes
  // out L2, then the top line.
  for (int i = 0; i < 82; ++i) buffer.PutChar('w');  // a wrap on the last row drops one too
  EXPECT_EQ(recorder.Texts.size(), 3u);
  EXPECT_EQ(recorder.Texts.back(), "L2");
}

TEST(ScreenBufferTest, CarriageReturnLineFeedOnLastRow) {
  ScreenBuffer buffer;
  buffer.CursorRow = 60;
  for (unsigned char c : std::string("hello")) buffer.PutChar(c);
  EXPECT_FALSE(buffer.PutChar('\r'));
  EXPECT_TRUE(buffer.PutChar('\n'));
  EXPECT_EQ(buffer.CursorColumn, 0);
  EXPECT_EQ(buffer.CursorRow, 60);
  EXPECT_EQ(TextOf(buffer.At(58)), "hello");
  EXPECT_EQ(TextOf(buffer.At(59)), "");
}

TEST(ScreenBufferTest, ManyLineFeedsKeepSixtyLines) {
  ScreenBuffer buffer;
  for (int row : {1, 30, 60}) {
    buffer.CursorRow = static_cast<int16_t>(row);
    // The column is not reset between rounds, so the letters step to the right until column 81,
    // where further ones are dropped. From row 1 the cursor reaches row 60 after 59 line feeds,
    // and the remaining ones scroll.
    for (int i = 0; i < 200; ++i) {
      buffer.PutChar('a');
      buffer.PutChar('\n');
    }
    EXPECT_EQ(buffer.CursorRow, 60);
    ExpectSound(buffer);
  }
}

TEST(ScreenBufferTest, AutoWrapMovesTheEightySecondCharacterToANewLine) {
  for (int row : {1, 30}) {
    ScreenBuffer buffer;
    NumberLines(buffer);
    // The cursor's line must start empty for 81 characters to fill it exactly; the lines around it
    // keep their labels to show who moved.
    SetText(buffer.At(row - 1), "");
    buffer.CursorRow = static_cast<int16_t>(row);
    buffer.AutoWrap = true;
    for (int i = 0; i < 81; ++i) EXPECT_FALSE(buffer.PutChar('a' + i % 26));
    // Cleared only after the line is full, so any dirty flag found below comes from the wrap
    // itself.
    buffer.MarkAllClean();
    EXPECT_FALSE(buffer.PutChar('Z'));
    EXPECT_EQ(buffer.At(row - 1).Length(), 81);
    // Index 80 holds the 81st letter: 80 % 26 is 2, which makes it 'c'.
    EXPECT_EQ(buffer.At(row - 1).Text[80], 'a' + 80 % 26);
    EXPECT_EQ(TextOf(buffer.At(row)), "Z");
    // The line that stood directly below the cursor's was pushed down by the new one holding Z.
    EXPECT_EQ(TextOf(buffer.At(row + 1)), Label(row));
    EXPECT_EQ(buffer.CursorRow, row + 1);
    EXPECT_EQ(buffer.CursorColumn, 1);
    for (int i = row; i < 60; ++i) EXPECT_FALSE(buffer.At(i).Clean) << i;
    ExpectSound(buffer);
  }
}

TEST(ScreenBufferTest, AutoWrapOnBottomRowDropsTopLine) {
  ScreenBuffer buffer;
  NumberLines(buffer);
  buffer.CursorRow = 60;
  SetText(buffer.At(59), k81);
  buffer.CursorColumn = 81;
  buffer.AutoWrap = true;
  // Wrapping on the last row scrolls just as a line feed there does, and reports it with the same
  // result.
  EXPECT_TRUE(buffer.PutChar('Z'));
  EXPECT_EQ(TextOf(buffer.At(0)), "L1");
  EXPECT_EQ(TextOf(buffer.At(58)), k81);
  EXPECT_EQ(TextOf(buffer.At(59)), "Z");
  EXPECT_EQ(buffer.CursorRow, 60);
  EXPECT_EQ(buffer.CursorColumn, 1);
}

TEST(ScreenBufferTest, AutoWrapTestsLengthNotColumn) {
  ScreenBuffer buffer;
  SetText(buffer.At(0), k81);
  buffer.AutoWrap = true;
  buffer.PutChar('\r');
  // The cursor is at column 0, where a character would normally replace the first x. As the line
  // already has 81 characters, it goes to a new line instead and the old text stays whole.
  EXPECT_FALSE(buffer.PutChar('Z'));
  EXPECT_EQ(TextOf(buffer.At(0)), k81);
  EXPECT_EQ(TextOf(buffer.At(1)), "Z");
  EXPECT_EQ(buffer.CursorRow, 2);
  EXPECT_EQ(buffer.CursorColumn, 1);
}

TEST(ScreenBufferTest, PrintableSetsNoCleanFlag) {
  ScreenBuffer buffer;
  buffer.MarkAllClean();
  // Writing, blanking and moving within a line leave Clean alone, so code that draws from this
  // flag does not learn of such changes through it.
  for (unsigned char c : std::string("ab\tc\b\r")) buffer.PutChar(c);
  for (int i = 0; i < 60; ++i) EXPECT_TRUE(buffer.At(i).Clean) << i;
}

TEST(ScreenBufferTest, MarkAllDirtyAndClean) {
  ScreenBuffer buffer;
  buffer.MarkAllClean();
  for (int i = 0; i < 60; ++i) EXPECT_TRUE(buffer.At(i).Clean);
  buffer.MarkAllDirty();
  for (int i = 0; i < 60; ++i) EXPECT_FALSE(buffer.At(i).Clean);
}

TEST(ScreenBufferTest, RowOutsideTheScreenIsClampedBeforeUse) {
  for (int row : {0, -5, -32768, 61, 32767}) {
    ScreenBuffer buffer;
    buffer.CursorRow = static_cast<int16_t>(row);
    buffer.PutChar('x');
    buffer.SetInverse(7);
    buffer.EraseLineFromCursor(true);
    buffer.PutChar('\n');
    buffer.EraseBelow();
    EXPECT_GE(buffer.CursorRow, 1) << row;
    EXPECT_LE(buffer.CursorRow, 60) << row;
    ExpectSound(buffer);
  }
}

// SetInverse at a sequence of columns; mode 7 on, anything else off.
struct InverseStep {
  int Column;
  int Mode;
};
struct InverseCase {
  const char* Name;
  std::vector<InverseStep> Steps;
  // Pairs of start and end column; the end -1 marks a span that is still open.
  SpanList Spans;
  friend void PrintTo(const InverseCase& c, std::ostream* os) { *os << c.Name; }
};

class SetInverseTest : public ::testing::TestWithParam<InverseCase> {};

TEST_P(SetInverseTest, BuildsSpanList) {
  ScreenBuffer buffer;
  buffer.CursorRow = 3;
  for (const InverseStep& step : GetParam().Steps) {
    buffer.CursorColumn = static_cast<int16_t>(step.Column);
    buffer.SetInverse(static_cast<int16_t>(step.Mode));
  }
  EXPECT_EQ(SpansOf(buffer.At(2)), GetParam().Spans);
  for (int i = 0; i < 60; ++i) {
    if (i == 2) continue;
    EXPECT_EQ(buffer.At(i).Spans, nullptr) << i;
  }
}

// Switching on right of the last start appends a span, at the start of the last open span it
// changes nothing, and left of the last start it replaces the whole list, which keeps the starts
// increasing. With {5, 8} in place, on at 2 leaves just {2, -1}. Switching off closes the last
// span if it is open and never an earlier one: on at 2, on at 6, off at 9 gives {2, -1} and {6,
// 9}.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetInverseTest,
    ::testing::Values(
        InverseCase{"OnThenOffCloses", {{5, 7}, {8, 0}}, {{5, 8}}},
        InverseCase{"OnTwiceAtSameColumnKeepsOneOpen", {{5, 7}, {5, 7}}, {{5, -1}}},
        InverseCase{"OnLeftOfLastReplacesList", {{5, 7}, {8, 0}, {2, 7}}, {{2, -1}}},
        InverseCase{"OnRightOfLastAppends", {{2, 7}, {4, 0}, {6, 7}}, {{2, 4}, {6, -1}}},
        InverseCase{"OffWithoutSpansDoesNothing", {{5, 0}}, {}},
        InverseCase{"OffOnClosedLastSpanDoesNothing", {{5, 7}, {8, 0}, {10, 0}}, {{5, 8}}},
        InverseCase{"EarlierOpenSpanStaysOpen", {{2, 7}, {6, 7}, {9, 0}}, {{2, -1}, {6, 9}}},
        InverseCase{"EveryOtherModeSwitchesOff",
                    {{1, 7}, {2, 1}, {3, 7}, {4, -99}, {5, 7}, {6, 4}},
                    {{1, 2}, {3, 4}, {5, 6}}},
        InverseCase{"OffLeftOfStartClosesThere", {{6, 7}, {3, 0}}, {{6, 3}}},
        InverseCase{"NegativeColumnCountsAsColumn0", {{-4, 7}, {3, 0}}, {{0, 3}}}),
    [](const auto& info) { return std::string(info.param.Name); });

std::unique_ptr<InverseSpan> MakeSpans(const SpanList& spans) {
  std::unique_ptr<InverseSpan> head;
  // Points to the pointer that will own the next span: first head, then the Next of the span just
  // added. This keeps the order of the input and needs no special case for the first span; an
  // empty input gives null.
  std::unique_ptr<InverseSpan>* link = &head;
  for (const auto& [start, end] : spans) {
    *link = std::make_unique<InverseSpan>();
    (*link)->StartColumn = static_cast<int16_t>(start);
    (*link)->EndColumn = static_cast<int16_t>(end);
    link = &(*link)->Next;
  }
  return head;
}

SpanList ListOf(const std::unique_ptr<InverseSpan>& head) {
  SpanList spans;
  for (const InverseSpan* s = head.get(); s; s = s->Next.get())
    spans.emplace_back(s->StartColumn, s->EndColumn);
  return spans;
}

TEST(ScreenBufferTest, TruncateSpansCutsAtColumn) {
  struct Row {
    SpanList Before;
    int Column;
    SpanList After;
  };
  // Spans that start at or right of the column go, a closed span reaching past it is cut there,
  // and an open one starting to its left stays open. At column 6, {2, 8} becomes {2, 6} and {10,
  // 12} goes; at column 2 both go, since the first starts exactly there.
  const std::vector<Row> rows = {
      {{{2, 8}, {10, 12}}, 6, {{2, 6}}},
      {{{2, 8}, {10, 12}}, 2, {}},
      {{{2, 8}, {10, 12}}, 11, {{2, 8}, {10, 11}}},
      {{{2, 8}, {10, 12}}, 20, {{2, 8}, {10, 12}}},
      {{{2, 8}}, 8, {{2, 8}}},
      {{{3, -1}}, 6, {{3, -1}}},
      {{{1, 4}, {3, -1}, {7, 9}}, 5, {{1, 4}, {3, -1}}},
      {{}, 4, {}},
      {{{0, 5}}, 0, {}},
  };
  for (const Row& row : rows) {
    auto head = MakeSpans(row.Before);
    ScreenBuffer::TruncateSpans(head, static_cast<int16_t>(row.Column));
    EXPECT_EQ(ListOf(head), row.After) << "column " << row.Column;
  }
}

TEST(ScreenBufferTest, FreeSpansEmptiesLongList) {
  SpanList many;
  // Each span owns the next one, so destroying the head of such a list by default would recurse
  // once per span and could exhaust the stack. FreeSpans has to take the list apart without that
  // recursion. The modulo only keeps the starts within int16_t.
  for (int i = 0; i < 100000; ++i) many.emplace_back(i % 32767, -1);
  auto head = MakeSpans(many);
  ScreenBuffer::FreeSpans(head);
  EXPECT_EQ(head, nullptr);
}

TEST(ScreenBufferTest, InverseOpenAtLineFeedStaysOnOldLine) {
  ScreenBuffer buffer;
  buffer.CursorColumn = 4;
  buffer.SetInverse(7);
  buffer.PutChar('a');
  buffer.PutChar('\n');
  // Inverse is kept with the line, not as a state of the cursor: the open span stays behind and
  // the new line starts without one.
  EXPECT_EQ(SpansOf(buffer.At(0)), (SpanList{{4, -1}}));
  EXPECT_EQ(buffer.At(1).Spans, nullptr);
  buffer.SetInverse(0);  // closes nothing on the new line
  EXPECT_EQ(SpansOf(buffer.At(0)), (SpanList{{4, -1}}));
  EXPECT_EQ(buffer.At(1).Spans, nullptr);
}

// Lines "L0".."L59", each with the span [1, 2) open or closed.
void Fill(ScreenBuffer& buffer) {
  NumberLines(buffer);
  // Each line gets two closed spans that touch at column 1.
  for (int i = 0; i < 60; ++i) buffer.At(i).Spans = MakeSpans({{0, 1}, {1, 3}});
  // Index 4, the line of row 5, has longer text with one closed and one open span, so that cuts
  // inside, between and behind them give different results.
  SetText(buffer.At(4), "abcdefgh");
  buffer.At(4).Spans = MakeSpans({{1, 5}, {6, -1}});
}

TEST(ScreenBufferTest, EraseBelowKeepsStartOfCursorLine) {
  ScreenBuffer buffer;
  Fill(buffer);
  buffer.CursorRow = 5;
  buffer.CursorColumn = 3;
  buffer.MarkAllClean();
  buffer.EraseBelow();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(TextOf(buffer.At(i)), Label(i));
    EXPECT_EQ(SpansOf(buffer.At(i)), (SpanList{{0, 1}, {1, 3}}));
  }
  EXPECT_EQ(TextOf(buffer.At(4)), "abc");
  // All spans of the cursor's line go, even the part of {1, 5} over the text that is kept.
  // EraseLineFromCursor, by contrast, only shortens the list.
  EXPECT_EQ(buffer.At(4).Spans, nullptr);
  for (int i = 5; i < 60; ++i) {
    EXPECT_EQ(buffer.At(i).Length(), 0) << i;
    EXPECT_EQ(buffer.At(i).Spans, nullptr) << i;
  }
  // Lines above the cursor are marked for drawing too, although nothing on them changed.
  for (int i = 0; i < 60; ++i) EXPECT_FALSE(buffer.At(i).Clean) << i;
  EXPECT_EQ(buffer.CursorRow, 5);
  EXPECT_EQ(buffer.CursorColumn, 3);
  ExpectSound(buffer);
}

TEST(ScreenBufferTest, EraseBelowOnLastRowAndBeyondText) {
  ScreenBuffer buffer;
  Fill(buffer);
  buffer.CursorRow = 60;
  buffer.CursorColumn = 40;
  buffer.EraseBelow();
  EXPECT_EQ(TextOf(buffer.At(59)), "L59");  // a cut right of the text keeps it
  EXPECT_EQ(buffer.At(59).Spans, nullptr);
  EXPECT_EQ(TextOf(buffer.At(58)), "L58");
  ExpectSound(buffer);
}

TEST(ScreenBufferTest, EraseAllEmptiesEveryLineAndKeepsCursor) {
  ScreenBuffer buffer;
  Fill(buffer);
  buffer.CursorRow = 17;
  buffer.CursorColumn = 9;
  buffer.MarkAllClean();
  buffer.EraseAll();
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(buffer.At(i).Length(), 0) << i;
    EXPECT_EQ(buffer.At(i).Spans, nullptr) << i;
    EXPECT_FALSE(buffer.At(i).Clean) << i;
  }
  // Erasing does not send the cursor home; a caller that wants that must move it separately.
  EXPECT_EQ(buffer.CursorRow, 17);
  EXPECT_EQ(buffer.CursorColumn, 9);
  ExpectSound(buffer);
}

TEST(ScreenBufferTest, EraseLineFromCursor) {
  struct Row {
    int Column;
    bool Cut;
    std::string Text;
    SpanList Spans;
  };
  // The spans are truncated at the cursor whether or not the text is cut. At column 3, {1, 5}
  // becomes {1, 3} and the open span at 6 goes; at column 7 that span starts further left and
  // stays open.
  const std::vector<Row> rows = {
      {3, true, "abc", {{1, 3}}},
      {3, false, "abcdefgh", {{1, 3}}},
      {7, false, "abcdefgh", {{1, 5}, {6, -1}}},
      {6, true, "abcdef", {{1, 5}}},
      {0, true, "", {}},
      {20, true, "abcdefgh", {{1, 5}, {6, -1}}},
  };
  for (const Row& row : rows) {
    ScreenBuffer buffer;
    Fill(buffer);
    buffer.CursorRow = 5;
    buffer.CursorColumn = static_cast<int16_t>(row.Column);
    buffer.MarkAllClean();
    buffer.EraseLineFromCursor(row.Cut);
    EXPECT_EQ(TextOf(buffer.At(4)), row.Text) << row.Column << row.Cut;
    EXPECT_EQ(SpansOf(buffer.At(4)), row.Spans) << row.Column << row.Cut;
    // Only the cursor's line needs drawing here, unlike after EraseBelow or CutLine.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(buffer.At(i).Clean, i != 4) << i;
    EXPECT_EQ(TextOf(buffer.At(5)), "L5");
    ExpectSound(buffer);
  }
}

TEST(ScreenBufferTest, CutLineFreesAllSpansAndMarksEveryLine) {
  struct Row {
    int Column;
    std::string Text;
  };
  // A negative column cuts at 0, and one right of the text leaves the text alone. The spans are
  // freed in every case, even when nothing is cut.
  for (const Row& row : std::vector<Row>{
           {2, "ab"}, {0, ""}, {8, "abcdefgh"}, {50, "abcdefgh"}, {-3, ""}, {32767, "abcdefgh"}}) {
    ScreenBuffer buffer;
    Fill(buffer);
    buffer.MarkAllClean();
    buffer.CutLine(buffer.At(4), static_cast<int16_t>(row.Column));
    EXPECT_EQ(TextOf(buffer.At(4)), row.Text) << row.Column;
    EXPECT_EQ(buffer.At(4).Spans, nullptr);
    for (int i = 0; i < 60; ++i) EXPECT_FALSE(buffer.At(i).Clean);
    EXPECT_EQ(TextOf(buffer.At(3)), "L3");
    ExpectSound(buffer);
  }
}

TEST(ScreenBufferTest, WritesAfterCutDoNotRevealOldText) {
  ScreenBuffer buffer;
  SetText(buffer.At(0), "abcdefgh");
  buffer.CursorColumn = 2;
  buffer.EraseLineFromCursor(true);
  buffer.CursorColumn = 5;
  buffer.PutChar('X');
  // The gap between the cut at 2 and column 5 is filled with blanks, not with the old c, d and e.
  EXPECT_EQ(TextOf(buffer.At(0)), "ab   X");
  buffer.CursorColumn = 1;
  buffer.PutChar('\t');
  buffer.CursorColumn = 9;
  buffer.PutChar('Y');
  // The tab cut the line after a and wrote blanks up to column 8. Y at column 9 then fills column
  // 8 as well, so eight blanks stand between the two letters.
  EXPECT_EQ(TextOf(buffer.At(0)), "a        Y");
}

}  // namespace
}  // namespace qilfen::test
