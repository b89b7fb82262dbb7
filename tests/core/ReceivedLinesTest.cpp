#include <gtest/gtest.h>

#include "core/ReceivedLines.h"

namespace qilfen::test {
namespace {

using Lines = std::vector<std::string>;

struct Case {
  const char* name;
  std::vector<std::string> batches;
  Lines lines;               // completed, in order
  std::string pending = {};  // the line still open
};

TEST(ReceivedLinesTest, StreamToLines) {
  const std::vector<Case> cases = {
      {.name = "LineEnds", .batches = {"a\r\nb\rc\nd"}, .lines = {"a", "b", "c"}, .pending = "d"},
      {.name = "CrLfAcrossBatches", .batches = {"a\r", "\nb\r", "\r\n"}, .lines = {"a", "b", ""}},
      {.name = "LfCrIsTwoEnds", .batches = {"a\n\rb\n"}, .lines = {"a", "", "b"}},
      {.name = "EscapeSequencesGo",
       .batches = {"\x1b[7mab\x1b[0m\x1b", "[12;3", "4mc\r\n"},
       .lines = {"abc"}},
      {.name = "EscMReturnsTheCarriage", .batches = {"ab\x1bMc"}, .lines = {"ab"}, .pending = "c"},
      {.name = "EscBeforeOtherByteKeepsIt", .batches = {"a\x1b\x1bx\r\n"}, .lines = {"ax"}},
      {.name = "BackspaceBlanksAndOverwrites",
       .batches = {"abc\b\bX\x7f\x7fY\r\n"},
       .lines = {"Y  "}},
      {.name = "TabToNextStop", .batches = {"ab\tc\r\n"}, .lines = {"ab      c"}},
      {.name = "CursorRightFillsCursorLeftOverwrites",
       .batches = {"a\x1b[3Cb\x1b[5DZ\r\n"},
       .lines = {"Z   b"}},
      {.name = "EraseToEndCuts", .batches = {"abcdef\x1b[3D\x1b[K!\r\n"}, .lines = {"abc!"}},
      {.name = "AddressedRowsAreLines",
       .batches = {"\x1b[2J\x1b[1;1HTitle\x1b[3;1Hrow 3\x1b[4;5Hrow 4"},
       .lines = {"Title", "row 3"},
       .pending = "row 4"},
      {.name = "MovesWithoutTextEndNothing",
       .batches = {"\x1b[H\x1b[2J\x1b[5Bx\r\n"},
       .lines = {"x"}},
      // A stray byte in a sequence discards its number, on screen and here alike.
      {.name = "StrayByteDiscardsTheNumber",
       .batches = {"ab\x1b[5?Cx\x1b[3;?2Dy\r\n"},
       .lines = {"abyx"}},
      {.name = "ControlsLeaveNoMark",
       .batches = {std::string("a\x07\x01\0b\r\n", 7)},
       .lines = {"ab"}},
  };
  for (const Case& c : cases) {
    ReceivedLines lines;
    Lines done;
    for (const std::string& b : c.batches) lines.Feed(b.data(), static_cast<int>(b.size()), done);
    EXPECT_EQ(done, c.lines) << c.name;
    EXPECT_EQ(lines.Pending(), c.pending) << c.name;
    EXPECT_EQ(lines.Started(), !c.pending.empty()) << c.name;
  }
}

TEST(ReceivedLinesTest, LongLineIsBounded) {
  ReceivedLines lines;
  Lines done;
  const std::string flood(3 * kMaxReceivedLine, 'x');
  lines.Feed(flood.data(), static_cast<int>(flood.size()), done);
  lines.Feed("\r\n", 2, done);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].size(), static_cast<size_t>(kMaxReceivedLine));
}

}  // namespace
}  // namespace qilfen::test
