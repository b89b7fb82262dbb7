/*
 * Checks the in-place decoding of HZ lines, where Chinese text stands as pairs of seven-bit
 * characters between two delimiters. Decoding sets the high bit of the paired bytes and, if asked
 * to replace, writes display characters over the delimiters, so the text keeps its length. Tables
 * of cases cover whole lines, then the search for a front delimiter and the conversion of one
 * passage on their own. The last test sends lines from a data file through the interpreter and the
 * screen buffer first, and compares the decoded text with that of an independent codec.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/EscapeInterpreter.h"
#include "core/Gb2312.h"
#include "core/HzDecoder.h"
#include "core/ScreenText.h"
#include "tests/core/CoreTestUtil.h"
#include "tests/support/RecordingDisplay.h"

namespace qilfen::test {
namespace {

using namespace std::string_literals;

// The text in a heap block of exactly its length plus the terminator, so that a read
// past the terminator shows under the address sanitizer.
struct ExactText {
  explicit ExactText(const std::string& text)
      : Size(text.size()), Bytes(std::make_unique<unsigned char[]>(text.size() + 1)) {
    std::memcpy(Bytes.get(), text.data(), Size);
    Bytes[Size] = 0;
  }
  // Takes the length from Size and not from the terminator, because replacing delimiters can write
  // NUL display characters into the middle of the text.
  std::string Str() const { return std::string(reinterpret_cast<const char*>(Bytes.get()), Size); }

  size_t Size;
  std::unique_ptr<unsigned char[]> Bytes;
};

// Builds a set from eight characters in the order system front, system end, display front, display
// end. Sets that contain NUL must be passed as s literals, since a plain literal would be cut at
// the first NUL.
DelimiterSet Set(const std::string& eight) {
  DelimiterSet set;
  set.SystemFront1 = eight[0];
  set.SystemFront2 = eight[1];
  set.SystemEnd1 = eight[2];
  set.SystemEnd2 = eight[3];
  set.DisplayFront1 = eight[4];
  set.DisplayFront2 = eight[5];
  set.DisplayEnd1 = eight[6];
  set.DisplayEnd2 = eight[7];
  return set;
}

const DelimiterSet kDefault;
// Letters as front delimiter follow a stricter rule than ~{: only spaces may stand between the
// start of the search and the delimiter. The two letter sets differ only in their display
// characters, which decides whether a second passage is found.
const DelimiterSet kLetters = Set("GB~}[]<>");
const DelimiterSet kLettersSpaced = Set("GB~}    ");

// Stands for an unchanged input. It is not hex text, so it cannot be mistaken for an expected
// result.
constexpr const char* kSame = "=";

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// One input with its result for both values of replace. PrintTo makes gtest show the case's name
// in place of the raw bytes.
struct DecodeCase {
  const char* Name;
  DelimiterSet Set;
  std::string Input;
  std::string OffHz;  // hex after decoding with replace true, or kSame
  std::string HzOn;   // hex after decoding with replace false, or kSame
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.Name; }
};

// Bytes in a passage are taken two at a time, and the end delimiter is looked for only at the
// start of a pair. In OddPassageRunsAcrossEnd, VP ND~} splits into VP, space N, D~ and a lone },
// which gives D6 D0, A0 CE, C4 FE and an unchanged 7D. A pair of two spaces stays as it is, and a
// byte such as 0x80 or 0x7F ends the passage.
class DecodeHzLineTest : public ::testing::TestWithParam<DecodeCase> {};

// Decodes the same input with the terminated and the counted form, which must agree byte for byte.
void ExpectDecoded(const DecodeCase& c, bool replace, const std::string& expected) {
  ExactText text(c.Input);
  DecodeHzLine(text.Bytes.get(), c.Set, replace);
  const std::string want = expected == kSame ? c.Input : FromHex(expected);
  EXPECT_EQ(ToHex(text.Str()), ToHex(want)) << (replace ? "Off HZ" : "HZ on");
  // The terminator must survive, also where the passage runs to the end of the line.
  EXPECT_EQ(text.Bytes[text.Size], 0);

  // The counted form needs no terminator: a block of exactly the text's length.
  auto counted = std::make_unique<unsigned char[]>(c.Input.size());
  std::memcpy(counted.get(), c.Input.data(), c.Input.size());
  DecodeHzLine(counted.get(), static_cast<int>(c.Input.size()), c.Set, replace);
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<const char*>(counted.get()), c.Input.size())),
            ToHex(want))
      << (replace ? "Off HZ" : "HZ on") << ", counted";
}

// The same case decodes twice. V and P, 0x56 and 0x50, become 0xD6 and 0xD0 either way; only the
// delimiters differ, overwritten here and left in place in the other test.
TEST_P(DecodeHzLineTest, OffHz) { ExpectDecoded(GetParam(), true, GetParam().OffHz); }
TEST_P(DecodeHzLineTest, HzOn) { ExpectDecoded(GetParam(), false, GetParam().HzOn); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    DefaultSet, DecodeHzLineTest,
    ::testing::Values(
        DecodeCase{"PassageInText", kDefault, "ab~{VPND~}cd", "61 62 20 20 D6 D0 CE C4 20 20 63 64",
                   "61 62 7E 7B D6 D0 CE C4 7E 7D 63 64"},
        DecodeCase{"DoubledTildeKeepsPassageClosed", kDefault, "ab~~{VPND~}", kSame, kSame},
        DecodeCase{"TwoSpacesStaySpaces", kDefault, "~{VP  ND~}", "20 20 D6 D0 20 20 CE C4 20 20",
                   "7E 7B D6 D0 20 20 CE C4 7E 7D"},
        DecodeCase{"OddPassageRunsAcrossEnd", kDefault, "~{VP ND~}", "20 20 D6 D0 A0 CE C4 FE 7D",
                   "7E 7B D6 D0 A0 CE C4 FE 7D"},
        DecodeCase{"HighByteEndsPassage", kDefault, "~{VP\x80ND~}", "20 20 D6 D0 80 4E 44 7E 7D",
                   "7E 7B D6 D0 80 4E 44 7E 7D"},
        DecodeCase{"DelimiterInLastTwo", kDefault, "x~{", "78 20 20", kSame},
        DecodeCase{"SingleCharacterAfterDelimiter", kDefault, "~{V", "20 20 56", kSame},
        DecodeCase{"TwoPassages", kDefault, "A~{VP~}B~{ND~}C",
                   "41 20 20 D6 D0 20 20 42 20 20 CE C4 20 20 43",
                   "41 7E 7B D6 D0 7E 7D 42 7E 7B CE C4 7E 7D 43"},
        DecodeCase{"PassageRightAfterEnd", kDefault, "~{VP~}~{ND", "20 20 D6 D0 20 20 20 20 CE C4",
                   "7E 7B D6 D0 7E 7D 7E 7B CE C4"},
        DecodeCase{"FrontDelimiterInsidePassageIsAPair", kDefault, "~{VP~{ND~}",
                   "20 20 D6 D0 FE FB CE C4 20 20", "7E 7B D6 D0 FE FB CE C4 7E 7D"},
        DecodeCase{"EndOutsidePassageStays", kDefault, "~}~{VP~}", "7E 7D 20 20 D6 D0 20 20",
                   "7E 7D 7E 7B D6 D0 7E 7D"},
        DecodeCase{"EmptyText", kDefault, "", kSame, kSame},
        DecodeCase{"OneCharacter", kDefault, "~", kSame, kSame},
        DecodeCase{"DelimiterAlone", kDefault, "~{", "20 20", kSame},
        DecodeCase{"DelStopsPassage", kDefault, "~{\x7f\x41~}", "20 20 7F 41 7E 7D", kSame},
        DecodeCase{"NextPassageAfterHighByteStop", kDefault, "~{VP\xd6~{ND~}",
                   "20 20 D6 D0 D6 20 20 CE C4 20 20", "7E 7B D6 D0 D6 7E 7B CE C4 7E 7D"},
        DecodeCase{"TripleTildeKeepsPassageClosed", kDefault, "~~~{VP", kSame, kSame},
        DecodeCase{"DoubledTildeAfterPassage", kDefault, "a~{VP~}~~{ND~}",
                   "61 20 20 D6 D0 20 20 7E 7E 7B 4E 44 7E 7D",
                   "61 7E 7B D6 D0 7E 7D 7E 7E 7B 4E 44 7E 7D"},
        DecodeCase{"FullLineOddTail", kDefault, "~{" + std::string(78, 'V') + "~",
                   "20 20" + Repeat(" D6", 78) + " 7E", "7E 7B" + Repeat(" D6", 78) + " 7E"}),
    [](const auto& info) { return std::string(info.param.Name); });

// After a passage the search goes on from its end delimiter, as that now stands in the text. With
// letter delimiters a second passage is therefore found only if the end was replaced by spaces;
// <>, ~} or NULs block it. A NUL system front is never found, and a NUL system end lets the
// passage run to the end of the line, so ~}ab turns into FE FD E1 E2. NULs written as display
// characters do not end the line for later passages.
INSTANTIATE_TEST_SUITE_P(
    OtherSets, DecodeHzLineTest,
    ::testing::Values(
        DecodeCase{"LetterDelimiterAfterSpaces", kLetters, "  GBVP~}", "20 20 5B 5D D6 D0 3C 3E",
                   "20 20 47 42 D6 D0 7E 7D"},
        DecodeCase{"LetterDelimiterAfterOtherCharacter", kLetters, "x GBVP~}", kSame, kSame},
        DecodeCase{"LetterDelimiterDoubled", kLetters, "GGBVP", kSame, kSame},
        DecodeCase{"LetterDelimiterSecondSearchStopsAtReplacedEnd", kLetters, "GBVP~}  GBND~}",
                   "5B 5D D6 D0 3C 3E 20 20 47 42 4E 44 7E 7D",
                   "47 42 D6 D0 7E 7D 20 20 47 42 4E 44 7E 7D"},
        DecodeCase{"LetterDelimiterSpacesLetSecondPassageThrough", kLettersSpaced, "GBVP~}  GBND~}",
                   "20 20 D6 D0 20 20 20 20 20 20 CE C4 20 20",
                   "47 42 D6 D0 7E 7D 20 20 47 42 4E 44 7E 7D"},
        DecodeCase{"NulFront1NeverFound", Set("\0{~}    "s), "~{VP~}", kSame, kSame},
        DecodeCase{"NulFront2NeverFound", Set("~\0~}    "s), "~{VP~}", kSame, kSame},
        DecodeCase{"NulEndRunsToLineEnd", Set("~{\0}    "s), "~{VP~}ab", "20 20 D6 D0 FE FD E1 E2",
                   "7E 7B D6 D0 FE FD E1 E2"},
        DecodeCase{"NulDisplayEndDoesNotStop", Set("~{~}  \0 "s), "~{VP~}x~{ND~}",
                   "20 20 D6 D0 00 20 78 20 20 CE C4 00 20",
                   "7E 7B D6 D0 7E 7D 78 7E 7B CE C4 7E 7D"},
        DecodeCase{"NulDisplayFrontDoesNotStop", Set("~{~}\0   "s), "~{VP~}x~{ND~}",
                   "00 20 D6 D0 20 20 78 00 20 CE C4 20 20",
                   "7E 7B D6 D0 7E 7D 78 7E 7B CE C4 7E 7D"},
        DecodeCase{"NulDisplayEnd2PassageRightAfter", Set("~{~}   \0"s), "~{VP~}~{ND~}",
                   "20 20 D6 D0 20 00 20 20 CE C4 20 00", "7E 7B D6 D0 7E 7D 7E 7B CE C4 7E 7D"},
        DecodeCase{"AllDisplayNulThreePassages", Set("~{~}\0\0\0\0"s), "a~{VP~}b~{ND~}c~{VP",
                   "61 00 00 D6 D0 00 00 62 00 00 CE C4 00 00 63 00 00 D6 D0",
                   "61 7E 7B D6 D0 7E 7D 62 7E 7B CE C4 7E 7D 63 7E 7B D6 D0"},
        DecodeCase{"NulDisplayEndThirdPassageOpen", Set("~{~}  \0\0"s), "~{VP~}~{ND~}x~{VP ~}",
                   "20 20 D6 D0 00 00 20 20 CE C4 00 00 78 20 20 D6 D0 A0 FE 7D",
                   "7E 7B D6 D0 7E 7D 7E 7B CE C4 7E 7D 78 7E 7B D6 D0 A0 FE 7D"},
        DecodeCase{"NulSystemEndBehindNulDisplayFront", Set("~{\0\0\0\0\0\0"s), "~{VP~}",
                   "00 00 D6 D0 FE FD", "7E 7B D6 D0 FE FD"},
        DecodeCase{"LetterDelimiterStopsAtNulEnd", Set("GB~}  \0\0"s), "GBVP~}GBND~}",
                   "20 20 D6 D0 00 00 47 42 4E 44 7E 7D",
                   "47 42 D6 D0 7E 7D 47 42 4E 44 7E 7D"}),
    [](const auto& info) { return std::string(info.param.Name); });
// clang-format on

TEST(HzDecoderTest, NothingPastTheFirstNulIsTouched) {
  // The line ends at the NUL after V, though the array goes on with bytes that look like more
  // passage text and a second passage.
  unsigned char text[] = "~{V\0P~}~{ND~}";
  unsigned char after[sizeof text];
  std::memcpy(after, text, sizeof text);
  // The front delimiter is the only change: V has no partner before the NUL, so it keeps its
  // seven-bit value. The comparison covers the whole array, past the NUL as well.
  after[0] = after[1] = ' ';
  DecodeHzLine(text, kDefault, true);
  EXPECT_EQ(std::memcmp(text, after, sizeof text), 0);
}

TEST(HzDecoderTest, FindFrontDelimiter) {
  struct Row {
    std::string Text;
    int Start;
    const char* Delimiter;  // SystemFront1, SystemFront2
    int Result;
    std::string After;  // with display characters [ ] and replace on
  };
  // The result is the index just after the delimiter, where the passage begins: in ~~{VP from 1
  // the delimiter fills 1 and 2, so it is 3. From 0 the doubled tilde hides it.
  const std::vector<Row> rows = {
      {"~~{VP", 1, "~{", 3, "~[]VP"},  // nothing before the start is looked at
      {"~~{VP", 0, "~{", kNoPosition, "~~{VP"},
      {"ab~{", 0, "~{", 4, "ab[]"},
      {"ab~{", 3, "~{", kNoPosition, "ab~{"},
      {"ab~{cd~{", 4, "~{", 8, "ab~{cd[]"},
      {"~", 0, "~{", kNoPosition, "~"},
      {"", 0, "~{", kNoPosition, ""},
      {"  GBx", 0, "GB", 4, "  []x"},
      {"x GB", 0, "GB", kNoPosition, "x GB"},
      {"x GB", 1, "GB", 4, "x []"},
  };
  for (const Row& row : rows) {
    // Replacing must not affect the position found, only whether the two bytes are overwritten.
    for (bool replace : {true, false}) {
      ExactText copy(row.Text);
      EXPECT_EQ(FindFrontDelimiter(copy.Bytes.get(), row.Start, row.Delimiter[0], row.Delimiter[1],
                                   '[', ']', replace),
                row.Result)
          << row.Text << " from " << row.Start;
      EXPECT_EQ(copy.Str(), replace ? row.After : row.Text) << row.Text << " from " << row.Start;
    }
  }
}

TEST(HzDecoderTest, ConvertPassage) {
  struct Row {
    std::string Text;
    int P;
    int Result;
    std::string AfterReplace;  // display characters < >
  };
  // The result is where conversion stopped: at the end delimiter, at the text's end, or at the
  // first byte of a pair that could not be converted. In ~{VPN~} the pairs are VP and N~, so the
  // end is missed and 6 is the index of the lone }.
  const std::vector<Row> rows = {
      {"~{VP~}", 2, 4, "~{\xd6\xd0<>"},
      {"~{V", 2, 2, "~{V"},
      {"~{VP", 2, 4, "~{\xd6\xd0"},
      {"~{VP \x80~}", 2, 4, "~{\xd6\xd0 \x80~}"},
      {"~{  ~}", 2, 4, "~{  <>"},
      {"ab~}", 2, 2, "ab<>"},
      {"~{VPN~}", 2, 6, "~{\xd6\xd0\xce\xfe}"},
  };
  for (const Row& row : rows) {
    for (bool replace : {true, false}) {
      ExactText copy(row.Text);
      EXPECT_EQ(ConvertPassage(copy.Bytes.get(), row.P, '~', '}', '<', '>', replace), row.Result)
          << row.Text;
      std::string want = row.AfterReplace;
      // Without replacing, the end delimiter stays ~}. The bounds test comes first because
      // conversion can stop at the end of the text or one byte before it, where no delimiter
      // follows.
      if (!replace && row.Result + 1 < static_cast<int>(want.size()) && want[row.Result] == '<')
        want.replace(row.Result, 2, "~}");
      EXPECT_EQ(ToHex(copy.Str()), ToHex(want)) << row.Text << (replace ? " replace" : " keep");
    }
  }
}

std::string Utf8(char32_t ch) {
  std::string out;
  AppendUtf8(out, ch);
  return out;
}

// Lines encoded by Python's 'hz' codec, received through the interpreter and decoded as the
// view does: with the delimiters taken out and the pairs read as GB2312 they must give the
// codec's own text.
TEST(HzDecoderTest, AgreesWithPythonHzCodec) {
  std::ifstream in(QILFEN_CORE_TEST_DATA "/hz_lines.txt");
  ASSERT_TRUE(in) << "missing fixture";
  std::string row;
  int lines = 0;
  while (std::getline(in, row)) {
    std::istringstream fields(row);
    std::string hzHex, utf8Hex;
    // Both fields are hex, so spaces inside a line cannot split them.
    ASSERT_TRUE(fields >> hzHex >> utf8Hex) << row;
    const std::string hz = FromHex(hzHex);
    const std::string expected = FromHex(utf8Hex);
    SCOPED_TRACE(hz);
    ++lines;

    ScreenBuffer buffer;
    RecordingDisplay display;
    EscapeInterpreter interpreter(buffer, display);
    for (unsigned char b : hz + "\r\n") interpreter.InterpretByte(b);
    // Makes sure that the line reached the buffer undecoded, so that a later mismatch points to
    // the decoding.
    ASSERT_EQ(TextOf(buffer.At(0)), hz);

    const ScreenLine& line = buffer.At(0);
    const int length = line.Length();
    // Decoding works in place and the buffer's line is const, so each mode gets its own copy of
    // the full array.
    unsigned char keep[sizeof line.Text], replaced[sizeof line.Text];
    std::memcpy(keep, line.Text, sizeof keep);
    std::memcpy(replaced, line.Text, sizeof replaced);
    DecodeHzLine(keep, kDefault, false);
    DecodeHzLine(replaced, kDefault, true);

    // Outside passages the text has no '~', inside every byte has its high bit set, so
    // the '~' left in the undecorated copy are exactly the delimiters.
    std::vector<bool> delimiter(length, false);
    for (int i = 0; i + 1 < length; ++i) {
      if (keep[i] == '~' && (keep[i + 1] == '{' || keep[i + 1] == '}')) {
        delimiter[i] = delimiter[i + 1] = true;
        // Steps over the second delimiter byte, so that it is not tested as the start of another
        // one.
        ++i;
      }
    }
    std::string text;
    for (int i = 0; i < length; ++i) {
      if (delimiter[i]) {
        // The default display characters are all spaces.
        EXPECT_EQ(replaced[i], ' ') << "column " << i;
        continue;
      }
      // Away from the delimiters both modes must give the same bytes.
      EXPECT_EQ(replaced[i], keep[i]) << "column " << i;
      if (keep[i] < 0x80) {
        text += static_cast<char>(keep[i]);
        continue;
      }
      ASSERT_LT(i + 1, length) << "lone high byte at column " << i;
      const char32_t ch = Gb2312ToUnicode(keep[i], keep[i + 1]);
      ASSERT_NE(ch, 0u) << "column " << i;
      text += Utf8(ch);
      // The trail byte was used up with its lead; reading it again would pair it with the next
      // character.
      ++i;
    }
    EXPECT_EQ(text, expected);
  }
  // Keeps the test from passing on an empty or shortened data file, where the loop would check
  // little or nothing.
  EXPECT_GE(lines, 30);
}

}  // namespace
}  // namespace qilfen::test
