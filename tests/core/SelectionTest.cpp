// The selection on a real screen buffer, driven by scripts of gestures: what is selected
// (first and last cell), and the text it copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Selection.h"
#include "tests/core/CoreTestUtil.h"

namespace qilfen {
namespace {

struct Step {
  enum Kind { Press, ShiftPress, Move, Release, Word, Line, All, LineLeft, Change } kind;
  Cell at{};
  std::string text{};  // Change: the row's new bytes
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  bool active;
  Cell start{}, end{};
  std::string text{};
};

const std::vector<std::string> kLines = {"hello ~{VPND~} world", "second line", "third"};

TEST(SelectionTest, GesturesSelectAndCopyAsTheScreenShows) {
  const Cell kLast{kScreenRows - 1, kLineCapacity};
  const std::vector<Case> cases = {
      {.name = "DragAcrossLines",
       .steps = {{Step::Press, {0, 6}}, {Step::Move, {1, 3}}, {Step::Release, {1, 5}}},
       .active = true,
       .start = {0, 6},
       .end = {1, 5},
       .text = "\u4e2d\u6587 world\nsecond"},
      {.name = "DragBackwards",
       .steps = {{Step::Press, {2, 2}}, {Step::Release, {1, 7}}},
       .active = true,
       .start = {1, 7},
       .end = {2, 2},
       .text = "line\nthi"},
      {.name = "AClickSelectsNothing",
       .steps = {{Step::Press, {1, 3}}, {Step::Release, {1, 3}}},
       .active = false},
      {.name = "AClickEndsASelection",
       .steps = {{Step::Line}, {Step::Press, {2, 1}}, {Step::Release, {2, 1}}},
       .active = false},
      {.name = "ShiftExtendsFromWhereItBegan",
       .steps = {{Step::Press, {1, 0}},
                 {Step::Release, {1, 3}},
                 {Step::ShiftPress, {2, 1}},
                 {Step::Release, {2, 1}}},
       .active = true,
       .start = {1, 0},
       .end = {2, 1},
       .text = "second line\nth"},
      {.name = "ShiftWithoutASelectionStartsOne",
       .steps = {{Step::ShiftPress, {1, 7}}, {Step::Release, {1, 10}}},
       .active = true,
       .start = {1, 7},
       .end = {1, 10},
       .text = "line"},
      {.name = "WordInsideAnHzPassage",
       .steps = {{Step::Word, {0, 11}}},  // the delimiters are not part of it
       .active = true,
       .start = {0, 8},
       .end = {0, 11},
       .text = "\u4e2d\u6587"},
      {.name = "WordAtABlankClears", .steps = {{Step::All}, {Step::Word, {1, 6}}}, .active = false},
      {.name = "WholeLine",
       .steps = {{Step::Line, {1, 0}}},
       .active = true,
       .start = {1, 0},
       .end = {1, kLineCapacity},
       .text = "second line"},
      {.name = "AllDropsTheEmptyLinesAtTheEnd",
       .steps = {{Step::All}},
       .active = true,
       .start = {0, 0},
       .end = kLast,
       .text = "hello \u4e2d\u6587 world\nsecond line\nthird"},
      {.name = "CellsOutsideTheBufferAreClamped",
       .steps = {{Step::Press, {-3, -5}}, {Step::Release, {500, 500}}},
       .active = true,
       .start = {0, 0},
       .end = kLast,
       .text = "hello \u4e2d\u6587 world\nsecond line\nthird"},
      {.name = "MovesUpWithItsLines",
       .steps = {{Step::Line, {2, 0}}, {Step::LineLeft}},
       .active = true,
       .start = {1, 0},
       .end = {1, kLineCapacity},
       .text = "third"},
      {.name = "GoesWhenItsFirstLineLeaves",
       .steps = {{Step::Line, {0, 0}}, {Step::LineLeft}},
       .active = false},
      {.name = "ADragGoesOnFromTheMovedAnchor",
       .steps =
           {{Step::Press, {2, 0}}, {Step::Move, {2, 2}}, {Step::LineLeft}, {Step::Release, {1, 4}}},
       .active = true,
       .start = {1, 0},
       .end = {1, 4},
       .text = "third"},
      {.name = "GoesWhenItsBytesChange",
       .steps = {{Step::Line, {1, 0}}, {Step::Change, {1, 0}, "second LINE"}},
       .active = false},
      {.name = "StaysWhenOtherLinesChange",
       .steps = {{Step::Line, {1, 0}}, {Step::Change, {2, 0}, "fourth"}},
       .active = true,
       .start = {1, 0},
       .end = {1, kLineCapacity},
       .text = "second line"},
  };
  for (const Case& c : cases) {
    ScreenBuffer buffer;
    for (size_t i = 0; i < kLines.size(); ++i)
      test::SetText(buffer.At(static_cast<int>(i)), kLines[i]);
    Selection selection(buffer);
    const DelimiterSet delimiters;
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case Step::Press:
          selection.Press(s.at, false);
          break;
        case Step::ShiftPress:
          selection.Press(s.at, true);
          break;
        case Step::Move:
          selection.Move(s.at);
          break;
        case Step::Release:
          selection.Release(s.at);
          break;
        case Step::Word:
          selection.SelectWord(s.at, delimiters, true);
          break;
        case Step::Line:
          selection.SelectLine(s.at.Row);
          break;
        case Step::All:
          selection.SelectAll();
          break;
        case Step::LineLeft: {
          // The buffer drops its top line as a line feed on the bottom row does.
          buffer.CursorRow = kScreenRows;  // rows count from 1
          buffer.PutChar('\n');
          selection.LineLeft();
          break;
        }
        case Step::Change:
          test::SetText(buffer.At(s.at.Row), s.text);
          selection.ClearIfChanged();
          break;
      }
    }
    EXPECT_FALSE(selection.Dragging()) << c.name;
    ASSERT_EQ(selection.Active(), c.active) << c.name;
    if (!c.active) {
      EXPECT_EQ(selection.Text(delimiters, true), "") << c.name;
      continue;
    }
    EXPECT_EQ(selection.Start(), c.start) << c.name;
    EXPECT_EQ(selection.End(), c.end) << c.name;
    EXPECT_EQ(selection.Text(delimiters, true), c.text) << c.name;
  }
}

}  // namespace
}  // namespace qilfen
