// The selection on a real screen buffer, driven by scripts of gestures: what is selected
// (first and last cell), and the text it copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Selection.h"
#include "tests/core/CoreTestUtil.h"

namespace qilfen {
namespace {

// One gesture or event of a script. At defaults to row 0, column 0, and the Line step uses only
// its row.
struct Step {
  enum Kind { Press, ShiftPress, Move, Release, Word, Line, All, LineLeft, Change } Kind;
  Cell At{};
  std::string Text{};  // Change: the row's new bytes
};

struct Case {
  const char* Name;
  std::vector<Step> Steps;
  // When false, the case ends with no selection, and Start, End and Text are not compared.
  bool Active;
  Cell Start{}, End{};
  std::string Text{};
};

// In the first line the delimiters take columns 6, 7, 12 and 13, and the two characters between
// them columns 8 to 11. Positions in the cases count these bytes, although the copied text leaves
// the delimiters out.
const std::vector<std::string> kLines = {"hello ~{VPND~} world", "second line", "third"};

TEST(SelectionTest, GesturesSelectAndCopyAsTheScreenShows) {
  const Cell kLast{kScreenRows - 1, kLineCapacity};
  // Both ends are inclusive and are put in order whatever the direction of the drag. Pressing at
  // {2, 2} and releasing at {1, 7} gives the start {1, 7} and the end {2, 2}, which copies "line"
  // from the second row and "thi" from the third.
  const std::vector<Case> cases = {
      {.Name = "DragAcrossLines",
       .Steps = {{Step::Press, {0, 6}}, {Step::Move, {1, 3}}, {Step::Release, {1, 5}}},
       .Active = true,
       .Start = {0, 6},
       .End = {1, 5},
       .Text = "\u4e2d\u6587 world\nsecond"},
      {.Name = "DragBackwards",
       .Steps = {{Step::Press, {2, 2}}, {Step::Release, {1, 7}}},
       .Active = true,
       .Start = {1, 7},
       .End = {2, 2},
       .Text = "line\nthi"},
      {.Name = "AClickSelectsNothing",
       .Steps = {{Step::Press, {1, 3}}, {Step::Release, {1, 3}}},
       .Active = false},
      {.Name = "AClickEndsASelection",
       .Steps = {{Step::Line}, {Step::Press, {2, 1}}, {Step::Release, {2, 1}}},
       .Active = false},
      {.Name = "ShiftExtendsFromWhereItBegan",
       .Steps = {{Step::Press, {1, 0}},
                 {Step::Release, {1, 3}},
                 {Step::ShiftPress, {2, 1}},
                 {Step::Release, {2, 1}}},
       .Active = true,
       .Start = {1, 0},
       .End = {2, 1},
       .Text = "second line\nth"},
      {.Name = "ShiftWithoutASelectionStartsOne",
       .Steps = {{Step::ShiftPress, {1, 7}}, {Step::Release, {1, 10}}},
       .Active = true,
       .Start = {1, 7},
       .End = {1, 10},
       .Text = "line"},
      {.Name = "WordInsideAnHzPassage",
       .Steps = {{Step::Word, {0, 11}}},  // the delimiters are not part of it
       .Active = true,
       .Start = {0, 8},
       .End = {0, 11},
       .Text = "\u4e2d\u6587"},
      {.Name = "WordAtABlankClears", .Steps = {{Step::All}, {Step::Word, {1, 6}}}, .Active = false},
      {.Name = "WholeLine",
       .Steps = {{Step::Line, {1, 0}}},
       .Active = true,
       .Start = {1, 0},
       .End = {1, kLineCapacity},
       .Text = "second line"},
      {.Name = "AllDropsTheEmptyLinesAtTheEnd",
       .Steps = {{Step::All}},
       .Active = true,
       .Start = {0, 0},
       .End = kLast,
       .Text = "hello \u4e2d\u6587 world\nsecond line\nthird"},
      {.Name = "CellsOutsideTheBufferAreClamped",
       .Steps = {{Step::Press, {-3, -5}}, {Step::Release, {500, 500}}},
       .Active = true,
       .Start = {0, 0},
       .End = kLast,
       .Text = "hello \u4e2d\u6587 world\nsecond line\nthird"},
      {.Name = "MovesUpWithItsLines",
       .Steps = {{Step::Line, {2, 0}}, {Step::LineLeft}},
       .Active = true,
       .Start = {1, 0},
       .End = {1, kLineCapacity},
       .Text = "third"},
      {.Name = "GoesWhenItsFirstLineLeaves",
       .Steps = {{Step::Line, {0, 0}}, {Step::LineLeft}},
       .Active = false},
      {.Name = "ADragGoesOnFromTheMovedAnchor",
       .Steps =
           {{Step::Press, {2, 0}}, {Step::Move, {2, 2}}, {Step::LineLeft}, {Step::Release, {1, 4}}},
       .Active = true,
       .Start = {1, 0},
       .End = {1, 4},
       .Text = "third"},
      {.Name = "GoesWhenItsBytesChange",
       .Steps = {{Step::Line, {1, 0}}, {Step::Change, {1, 0}, "second LINE"}},
       .Active = false},
      {.Name = "StaysWhenOtherLinesChange",
       .Steps = {{Step::Line, {1, 0}}, {Step::Change, {2, 0}, "fourth"}},
       .Active = true,
       .Start = {1, 0},
       .End = {1, kLineCapacity},
       .Text = "second line"},
  };
  for (const Case& c : cases) {
    ScreenBuffer buffer;
    // The rows below these three stay empty, which is what SelectAll's copied text must leave off
    // at its end.
    for (size_t i = 0; i < kLines.size(); ++i)
      test::SetText(buffer.At(static_cast<int>(i)), kLines[i]);
    // The selection works on the live buffer, so the LineLeft and Change steps below alter the
    // lines it refers to.
    Selection selection(buffer);
    const DelimiterSet delimiters;
    for (const Step& s : c.Steps) {
      switch (s.Kind) {
        case Step::Press:
          selection.Press(s.At, false);
          break;
        case Step::ShiftPress:
          selection.Press(s.At, true);
          break;
        case Step::Move:
          selection.Move(s.At);
          break;
        case Step::Release:
          selection.Release(s.At);
          break;
        case Step::Word:
          // The same delimiters and flag are passed to Text below, so the word's bounds and the
          // copied text rest on the same reading of the bytes.
          selection.SelectWord(s.At, delimiters, true);
          break;
        case Step::Line:
          selection.SelectLine(s.At.Row);
          break;
        case Step::All:
          selection.SelectAll();
          break;
        case Step::LineLeft: {
          // The buffer drops its top line as a line feed on the bottom row does.
          buffer.CursorRow = kScreenRows;  // rows count from 1
          // The cursor has to be on the last row: higher up, a line feed would insert a line and
          // drop the bottom one instead.
          buffer.PutChar('\n');
          // The selection has to be told after the buffer has scrolled. It then moves up one row
          // with its text, so {2, 0} becomes {1, 0}, or ends if its first line was the one that
          // left.
          selection.LineLeft();
          break;
        }
        case Step::Change:
          test::SetText(buffer.At(s.At.Row), s.Text);
          // The bytes change first and the selection is asked afterwards; it ends only if the
          // change touched what it covers.
          selection.ClearIfChanged();
          break;
      }
    }
    // Each script that presses also releases, so no drag may be left open at the end.
    EXPECT_FALSE(selection.Dragging()) << c.Name;
    // An ASSERT in the test body stops the whole test, so the cases after a failing one do not
    // run.
    ASSERT_EQ(selection.Active(), c.Active) << c.Name;
    if (!c.Active) {
      EXPECT_EQ(selection.Text(delimiters, true), "") << c.Name;
      continue;
    }
    EXPECT_EQ(selection.Start(), c.Start) << c.Name;
    EXPECT_EQ(selection.End(), c.End) << c.Name;
    EXPECT_EQ(selection.Text(delimiters, true), c.Text) << c.Name;
  }
}

}  // namespace
}  // namespace qilfen
