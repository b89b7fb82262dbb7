/*
 * Checks how a received byte stream becomes finished lines of plain text. Each case feeds its
 * batches in turn to one ReceivedLines, which appends completed lines to a vector and keeps the
 * open line until its end arrives. Escape sequences leave no text of their own, but cursor moves,
 * erasures and backspaces still shape the line.
 */
#include <gtest/gtest.h>

#include "core/ReceivedLines.h"

namespace qilfen::test {
namespace {

using Lines = std::vector<std::string>;

struct Case {
  const char* Name;
  std::vector<std::string> Batches;
  Lines Completed;           // in order
  std::string Pending = {};  // the line still open
};

TEST(ReceivedLinesTest, StreamToLines) {
  // BackspaceBlanksAndOverwrites, traced: two backspaces turn "abc" into "a" and two blanks with
  // the cursor at column 1, X lands there, two deletes blank X and a, and Y lands at column 0. The
  // blanks behind it stay in the line.
  const std::vector<Case> cases = {
      {.Name = "LineEnds",
       .Batches = {"a\r\nb\rc\nd"},
       .Completed = {"a", "b", "c"},
       .Pending = "d"},
      {.Name = "CrLfAcrossBatches",
       .Batches = {"a\r", "\nb\r", "\r\n"},
       .Completed = {"a", "b", ""}},
      {.Name = "LfCrIsTwoEnds", .Batches = {"a\n\rb\n"}, .Completed = {"a", "", "b"}},
      {.Name = "EscapeSequencesGo",
       .Batches = {"\x1b[7mab\x1b[0m\x1b", "[12;3", "4mc\r\n"},
       .Completed = {"abc"}},
      {.Name = "EscMReturnsTheCarriage",
       .Batches = {"ab\x1bMc"},
       .Completed = {"ab"},
       .Pending = "c"},
      {.Name = "EscBeforeOtherByteKeepsIt", .Batches = {"a\x1b\x1bx\r\n"}, .Completed = {"ax"}},
      {.Name = "BackspaceBlanksAndOverwrites",
       .Batches = {"abc\b\bX\x7f\x7fY\r\n"},
       .Completed = {"Y  "}},
      {.Name = "TabToNextStop", .Batches = {"ab\tc\r\n"}, .Completed = {"ab      c"}},
      {.Name = "CursorRightFillsCursorLeftOverwrites",
       .Batches = {"a\x1b[3Cb\x1b[5DZ\r\n"},
       .Completed = {"Z   b"}},
      {.Name = "EraseToEndCuts", .Batches = {"abcdef\x1b[3D\x1b[K!\r\n"}, .Completed = {"abc!"}},
      {.Name = "AddressedRowsAreLines",
       .Batches = {"\x1b[2J\x1b[1;1HTitle\x1b[3;1Hrow 3\x1b[4;5Hrow 4"},
       .Completed = {"Title", "row 3"},
       .Pending = "row 4"},
      {.Name = "MovesWithoutTextEndNothing",
       .Batches = {"\x1b[H\x1b[2J\x1b[5Bx\r\n"},
       .Completed = {"x"}},
      // A stray byte in a sequence discards its number, on screen and here alike.
      {.Name = "StrayByteDiscardsTheNumber",
       .Batches = {"ab\x1b[5?Cx\x1b[3;?2Dy\r\n"},
       .Completed = {"abyx"}},
      {.Name = "ControlsLeaveNoMark",
       .Batches = {std::string("a\x07\x01\0b\r\n", 7)},
       .Completed = {"ab"}},
  };
  for (const Case& c : cases) {
    ReceivedLines lines;
    Lines done;
    // The same object takes every batch, so a CR LF pair or an escape sequence split between two
    // batches must be remembered across calls.
    for (const std::string& b : c.Batches) lines.Feed(b.data(), static_cast<int>(b.size()), done);
    EXPECT_EQ(done, c.Completed) << c.Name;
    EXPECT_EQ(lines.Pending(), c.Pending) << c.Name;
    EXPECT_EQ(lines.Started(), !c.Pending.empty()) << c.Name;
  }
}

TEST(ReceivedLinesTest, LongLineIsBounded) {
  ReceivedLines lines;
  Lines done;
  const std::string flood(std::size_t{3} * kMaxReceivedLine, 'x');
  lines.Feed(flood.data(), static_cast<int>(flood.size()), done);
  // The line is still a single one when its end comes: text beyond the limit is dropped, not split
  // off into further lines.
  lines.Feed("\r\n", 2, done);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].size(), static_cast<size_t>(kMaxReceivedLine));
}

}  // namespace
}  // namespace qilfen::test
