/*
 * Checks how the raw bytes of a screen line become the text a user sees, with Hz passages decoded
 * and their delimiters hidden. Bytes either pass through EscapeInterpreter into a ScreenBuffer and
 * are read back from there, or are split by ShownChars into characters that ShownText and WordAt
 * look up by column. Columns count bytes, so a two-byte character covers two cells.
 */
#include <gtest/gtest.h>

#include "core/EscapeInterpreter.h"
#include "core/ScreenText.h"
#include "tests/core/ShownTextCases.h"
#include "tests/support/RecordingDisplay.h"

namespace qilfen::test {
namespace {

TEST(ScreenTextTest, LineAsTheUserSeesIt) {
  for (const ShownTextCase& c : ShownTextCases()) {
    ScreenBuffer buffer;
    RecordingDisplay display;
    EscapeInterpreter interpreter(buffer, display);
    for (unsigned char b : c.Received) interpreter.InterpretByte(b);
    EXPECT_EQ(ShownText(buffer.At(0), c.Set, c.HzInputOff), c.Text) << c.Name;
  }
}

TEST(ScreenTextTest, ColumnsCoverWholeCharacters) {
  const std::string line = "ab~{VPND~}cd";  // a b _ _ [中 ] [文 ] _ _ c d
  const auto chars = ShownChars(reinterpret_cast<const unsigned char*>(line.data()),
                                static_cast<int>(line.size()), DelimiterSet{}, true);
  struct Range {
    int From, To;
    std::string Text;
  };
  // The end column is exclusive. A character counts whole if the range touches either of its
  // cells: 5 to 6 meets only the second cell of the one at columns 4 and 5.
  for (const Range& r : {Range{0, 2, "ab"}, Range{5, 6, "\u4e2d"}, Range{5, 7, "\u4e2d\u6587"},
                         Range{2, 4, ""}, Range{7, 12, "\u6587cd"}, Range{11, 99, "d"}}) {
    EXPECT_EQ(ShownText(chars, r.From, r.To), r.Text) << r.From << ".." << r.To;
  }
}

TEST(ScreenTextTest, WordAtAColumn) {
  const std::string line = "say \xc4\xe3\xba\xc3 to   all";
  const auto chars = ShownChars(reinterpret_cast<const unsigned char*>(line.data()),
                                static_cast<int>(line.size()), DelimiterSet{}, true);
  EXPECT_EQ(WordAt(chars, 1), std::make_pair(0, 3));
  EXPECT_EQ(WordAt(chars, 5), std::make_pair(4, 8));  // second cell of the first character
  EXPECT_EQ(WordAt(chars, 9), std::make_pair(9, 11));
  EXPECT_EQ(WordAt(chars, 12), std::make_pair(12, 12));  // a blank
  EXPECT_EQ(WordAt(chars, 70), std::make_pair(70, 70));  // past the text
}

TEST(ScreenTextTest, ScreenIsSixtyLinesEndedByLineFeed) {
  ScreenBuffer buffer;
  RecordingDisplay display;
  EscapeInterpreter interpreter(buffer, display);
  for (unsigned char b : std::string("one\r\n\r\n~{ND~}  \r\n")) interpreter.InterpretByte(b);
  const std::string screen = ShownScreen(buffer, DelimiterSet{}, false);
  // Blanks at the end of the third line are dropped. Three written lines and 57 empty ones give 60
  // line feeds.
  EXPECT_EQ(screen, "one\n\n\u6587\n" + std::string(57, '\n'));
}

}  // namespace
}  // namespace qilfen::test
