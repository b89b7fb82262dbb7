// The ANSI grammar's events and the ANSI terminal on the cell screen. Expected screens are
// xterm's; expected characters come from Python's codecs (gb2312, gb18030, cp950).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/AnsiParser.h"
#include "core/AnsiTerminal.h"
#include "tests/support/CellsTestText.h"

namespace qilfen {
namespace {

using test::CellRowText;

// Events as text: T"..." text (adjacent runs joined), C13 a control, E<i><final> an escape,
// S<private><params><intermediates><final> a control sequence (params as 1,-1:2 with ':'
// before a sub-parameter), O"..." an OSC string.
class Recorder final : public ParserEvents {
 public:
  std::string Events;

  void Text(const unsigned char* bytes, int count) override {
    if (!m_inText) Events += "T\"";
    Events.append(reinterpret_cast<const char*>(bytes), count);
    m_inText = true;
  }
  void Control(unsigned char c) override { Other("C" + std::to_string(c)); }
  void Sequence(const SequenceEvent& s) override {
    std::string e = s.Introducer == '[' ? "S" : "E";
    if (s.Private != 0) e += static_cast<char>(s.Private);
    for (size_t i = 0; i < s.Parameters.size(); ++i) {
      if (i > 0) e += s.SubParameter[i] ? ":" : ",";
      e += std::to_string(s.Parameters[i]);
    }
    e += std::string(s.Intermediates) + static_cast<char>(s.Final);
    Other(e);
  }
  void String(unsigned char introducer, std::string_view data) override {
    Other(std::string(1, static_cast<char>(introducer)) + "\"" + std::string(data) + "\"");
  }

  std::string Closed() {
    if (m_inText) Events += "\" ";
    m_inText = false;
    return Events;
  }

 private:
  void Other(const std::string& event) {
    if (m_inText) Events += "\" ";
    m_inText = false;
    Events += event + " ";
  }
  bool m_inText = false;
};

std::string Parse(const std::string& bytes, bool utf8, size_t piece) {
  Recorder recorder;
  AnsiParser<Recorder> parser(recorder, utf8);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t at = 0; at < bytes.size(); at += piece) {
    if (piece == 1) {
      parser.Feed(p[at]);
    } else {
      parser.Feed(p + at, std::min(piece, bytes.size() - at));
    }
  }
  return recorder.Closed();
}

TEST(AnsiParser, EventsWholeAndByteByByte) {
  struct Case {
    std::string Bytes;
    bool Utf8;
    std::string Events;
  };
  const Case cases[] = {
      {"ab\r\ncd", false, "T\"ab\" C13 C10 T\"cd\" "},
      {"\x1b[1;33mX", false, "S1,33m T\"X\" "},
      {"\x1b[m\x1b[;5H", false, "Sm S-1,5H "},
      {"\x1b[?1049h\x1b[>c", false, "S?1049h S>c "},
      {"\x1b[38:2::1:2:3m", false, "S38:2:-1:1:2:3m "},
      {"\x1b[1 q\x1b[!p", false, "S1 q S!p "},
      {"\x1b(0\x1b)B\x1b#8\x1bM", false, "E(0 E)B E#8 EM "},
      // C0 acts inside a sequence; CAN cancels it; ESC starts anew.
      {"\x1b[2\r;3H\x1b[5\x18m\x1b[1\x1b[2J", false, "C13 S2,3H T\"m\" S2J "},
      // Sequences the grammar cannot read are swallowed to their end.
      {"a\x1b[1?2hb\x1b[1 2mc\x1b[1;2;3 !#qd", false, "T\"abcd\" "},
      {"a\x1b]0;ti\x07tle\x07"
       "b\x1b]2;x\x1b\\c",
       false, "T\"a\" ]\"0;ti\" T\"tle\" C7 T\"b\" ]\"2;x\" T\"c\" "},
      {"a\x1bPq#0;1\x07zz\x1b\\b\x1b_apc\x1b\\c\x1b^pm\x1b\\d\x1bXsos\x1b\\e", false,
       "T\"abcde\" "},
      // An ESC in a string that is no ST abandons it.
      {"\x1b]0;x\x1b[1m", false, "S1m "},
      {"\x7f"
       "a\x1b[3\x7fm",
       false, "C127 T\"a\" S3m "},
      // UTF-8: C2 80..9F are C1 controls; other C2 pairs are text.
      {"a\xc2\x9b"
       "31mb\xc2\xa0"
       "c\xc2\x9d"
       "0;t\xc2\x9c"
       "d\xc2\x84",
       true,
       "T\"a\" S31m T\"b\xc2\xa0"
       "c\" ]\"0;t\" T\"d\" ED "},
      {"\x1b]0;\xc2\xa0\x07", true, "]\"0;\xc2\xa0\" "},
      {std::string("\xc2\x00\xc2\x1b[m\xc2\xc2\x9b"
                   "1m",
                   11),
       true, "T\"\xc2\" C0 T\"\xc2\" Sm T\"\xc2\" S1m "},
      // In the double-byte encodings those bytes are text.
      {"a\xc2\x9b"
       "31m",
       false,
       "T\"a\xc2\x9b"
       "31m\" "},
      {"\x9b"
       "1m\x90",
       false,
       "T\"\x9b"
       "1m\x90\" "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.Bytes, c.Utf8, c.Bytes.size() + 1), c.Events) << c.Bytes;
    EXPECT_EQ(Parse(c.Bytes, c.Utf8, 1), c.Events) << c.Bytes;
    EXPECT_EQ(Parse(c.Bytes, c.Utf8, 2), c.Events) << c.Bytes;
  }
  // Parameters stop at 65535 and at 32 of them; more make the sequence unreadable.
  EXPECT_EQ(Parse("\x1b[99999999A", false, 3), "S65535A ");
  std::string many = "\x1b[";
  for (int i = 0; i < 40; ++i) many += "1;";
  EXPECT_EQ(Parse(many + "mx", false, 100), "T\"x\" ");
}

struct Term {
  CellScreen Screen;
  AnsiTerminal Terminal;
  explicit Term(std::string_view bytes, Encoding encoding = Encoding::Utf8, int columns = 30,
                int rows = 10)
      : Screen(columns, rows), Terminal(Screen, encoding) {
    Terminal.Feed(bytes);
    Terminal.Finish();
  }
  std::string Row(int row) const { return CellRowText(Screen, row); }
};

TEST(AnsiTerminal, SequencesActAsXtermAndTheRestIsSwallowed) {
  struct Case {
    const char* Name;
    std::string Bytes;
    Encoding Enc;
    std::vector<std::string> Rows;  // from the top; the rest empty
  };
  const Case cases[] = {
      {"reverse index", "line1\r\nline2\x1bMx", Encoding::Utf8, {"line1x", "line2"}},
      {"index, next line, save, restore",
       "ab\x1b"
       "7\x1b"
       "Dc\x1b"
       "Ed\x1b"
       "8e",
       Encoding::Utf8,
       {"abe", "  c", "d"}},
      {"line drawing in G0", "\x1b(0lqk\x1b(Bq", Encoding::Utf8, {"┌─┐q"}},
      {"line drawing in G1 by SO and SI", "\x1b)0a\x0eqx\x0fq", Encoding::Utf8, {"a─│q"}},
      // Line drawing takes one cell even where ambiguous characters are wide.
      {"line drawing in GBK", "\x1b(0lqk\x1b(B|", Encoding::Gbk, {"┌─┐|"}},
      {"unknown sequences",
       "a\x1b[?1;2$pb\x1b[>4;2mc\x1b[1 qd\x1b#8e\x1b*0f\x1bPxx\x1b\\g",
       Encoding::Utf8,
       {"abcdefg"}},
      {"titles",
       "a\x1b]0;one\x07"
       "b\x1b]2;two\x1b\\c",
       Encoding::Utf8,
       {"abc"}},
      {"C1 in UTF-8",
       "a\xc2\x9b"
       "5Gb\xc2\x85"
       "c",
       Encoding::Utf8,
       {"a   b", "c"}},
      {"C1 bytes are text in GBK", "\xc2\x9b\x81\x7e", Encoding::Gbk, {"聸亊"}},
      {"GBK", "\x81\x7e\xd6\xd0", Encoding::Gbk, {"亊中"}},
      // GB18030's four bytes for U+0080: a C1 code point shows nothing.
      {"GB18030 C1",
       "a\x81\x30\x81\x30"
       "b",
       Encoding::Gbk,
       {"ab"}},
      {"Big5", "\xa4\xa4\xa4\xe5", Encoding::Big5, {"中文"}},
      {"HZ in GB2312", "~{VPND~}ab~~c~\nd", Encoding::Gb2312, {"中文ab~cd"}},
      {"HZ in GBK, a passage ends with its line", "~{VP\r\nVP", Encoding::Gbk, {"中", "VP"}},
      {"a tilde inside a GBK pair is no HZ escape", "\x81~{", Encoding::Gbk, {"亊{"}},
      {"no HZ in Big5 or UTF-8", "~{VP~}", Encoding::Big5, {"~{VP~}"}},
      {"no HZ in UTF-8", "~{VP~}", Encoding::Utf8, {"~{VP~}"}},
      {"a lone tilde stays", "a~b~\rc", Encoding::Gb2312, {"c~b~"}},
      // A control inside a pair: the pair is bad, the control acts, nothing is lost.
      {"control inside a pair", "\xd6\r\nab", Encoding::Gb2312, {"\uFFFD", "ab"}},
      {"UTF-8 cut by a sequence", "\xe4\xb8\x1b[C\xad", Encoding::Utf8, {"\uFFFD \uFFFD"}},
      {"reset",
       "\x1b(0q\x1b"
       "c"
       "q",
       Encoding::Utf8,
       {"q"}},
      {"erase in display 1", "abc\r\ndef\x1b[1;2H\x1b[1J", Encoding::Utf8, {"  c", "def"}},
  };
  for (const Case& c : cases) {
    Term term(c.Bytes, c.Enc);
    for (int row = 0; row < 10; ++row) {
      const std::string want = row < static_cast<int>(c.Rows.size()) ? c.Rows[row] : "";
      EXPECT_EQ(term.Row(row), want) << c.Name << " row " << row;
    }
  }
}

TEST(AnsiTerminal, RepliesModesTitleAndBells) {
  struct Case {
    std::string Bytes;
    std::string Replies;
  };
  const Case cases[] = {
      {"\x1b[c\x1b[0c", "\x1b[?62;22c\x1b[?62;22c"},
      {"\x1b[>c\x1b[>0c\x1b[1c", "\x1b[>1;10;0c\x1b[>1;10;0c"},
      {"\x1b[5n", "\x1b[0n"},
      {"\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
      {"\x1b[2;5r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},  // counted from the top margin
      {"\x1b[1;30Hx\x1b[6n", "\x1b[1;30R"},                // the wrap pending
      {"\x1b[?6n\x1b[1n", ""},
  };
  for (const Case& c : cases) {
    Term term(c.Bytes);
    EXPECT_EQ(term.Terminal.Replies(), c.Replies) << c.Bytes;
    EXPECT_EQ(term.Terminal.TakeReplies(), c.Replies);
    EXPECT_EQ(term.Terminal.Replies(), "");
  }
  Term term("\x1b[?1;2004h\x1b[?25l\a\x1b]2;\xe6\xa0\x87\xe9\xa2\x98\x07\a\x1b]1;icon\x07");
  EXPECT_TRUE(term.Terminal.ApplicationCursorKeys());
  EXPECT_TRUE(term.Terminal.BracketedPaste());
  EXPECT_FALSE(term.Terminal.CursorVisible());
  EXPECT_EQ(term.Terminal.Title(), "标题");
  EXPECT_EQ(term.Terminal.Bells(), 2);
  term.Terminal.Feed("\x1b[?1l\x1b[?2004l\x1b[?25h");
  EXPECT_FALSE(term.Terminal.ApplicationCursorKeys());
  EXPECT_FALSE(term.Terminal.BracketedPaste());
  EXPECT_TRUE(term.Terminal.CursorVisible());
  term.Terminal.Feed(
      "\x1b[?1h\x1b[?2004h\x1b"
      "c");
  EXPECT_FALSE(term.Terminal.ApplicationCursorKeys());
  EXPECT_FALSE(term.Terminal.BracketedPaste());
  // A GBK board's title is GBK.
  EXPECT_EQ(Term("\x1b]0;\xd6\xd0\x07", Encoding::Gbk).Terminal.Title(), "中");
}

TEST(AnsiTerminal, RenditionsWithSubParameters) {
  struct Case {
    std::string Sgr;
    CellPen Pen;
  };
  const Case cases[] = {
      {"38:2::10:20:30", {DirectColor(10, 20, 30), kDefaultColor, 0}},
      {"38:2:10:20:30", {DirectColor(10, 20, 30), kDefaultColor, 0}},
      {"48:5:200", {kDefaultColor, 200, 0}},
      {"1;38:5:9;4", {9, kDefaultColor, CellBold | CellUnderline}},
      {"4:3", {kDefaultColor, kDefaultColor, CellUnderline}},
      {"4;4:0;7", {kDefaultColor, kDefaultColor, CellInverse}},
      {"58:5:3;2", {kDefaultColor, kDefaultColor, CellFaint}},
      {"38;2;1;2;3;48;5;17", {DirectColor(1, 2, 3), 17, 0}},
  };
  for (const Case& c : cases) {
    Term term("\x1b[" + c.Sgr + "mx");
    EXPECT_EQ(term.Screen.At(0, 0).Pen(), c.Pen) << c.Sgr;
  }
}

// A double-byte character with SGR between its bytes: its left half keeps the colours its
// first byte came with, in 8-bit GBK and in HZ, however the stream is cut.
TEST(AnsiTerminal, PairCutBySgrKeepsBothColours) {
  for (const std::string stream : {"\xd6\x1b[31m\xd0", "~{V\x1b[31mP"}) {
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
      CellScreen screen(30, 10);
      AnsiTerminal terminal(screen, Encoding::Gbk);
      terminal.Feed(stream.substr(0, cut));
      terminal.Feed(stream.substr(cut));
      EXPECT_EQ(CellRowText(screen, 0), "中") << cut;
      EXPECT_EQ(screen.At(0, 0).Foreground, kDefaultColor) << cut;
      EXPECT_EQ(screen.At(0, 1).Foreground, 1) << cut;
      EXPECT_EQ(screen.Cursor().Column, 2);
    }
  }
}

// The same bytes in random pieces give the same screen and replies, in every encoding.
TEST(AnsiTerminal, SplitInputGivesTheSameScreen) {
  const std::string stream =
      "\x1b[1;33m~{VPND~}\xd6\xd0\x1b[0m\xa4\xa4\xe4\xb8\xad\x1b[38:2::1:2:3mx\xc2\x9b"
      "2C\xc2\xa0\x1b]0;t\xc2\x9c\x1b(0lq\x0e\x1b)0k\x0f\x81\x30\x81\x30~~~\n\x1b[6n\x1b[c"
      "\x1bP1$r\x1b\\\x1b[5;10r\x1b[2L\xf0\x9f\x98\x80\x1b[?1049h\x1b[?1049l\x1bM\x1b[3@";
  std::mt19937 random(5);
  for (Encoding encoding : {Encoding::Utf8, Encoding::Gbk, Encoding::Big5, Encoding::Gb2312}) {
    const Term whole(stream, encoding);
    for (int round = 0; round < 300; ++round) {
      CellScreen screen(30, 10);
      AnsiTerminal terminal(screen, encoding);
      for (size_t at = 0; at < stream.size();) {
        const size_t n = 1 + random() % 6;
        terminal.Feed(std::string_view(stream).substr(at, n));
        at += n;
      }
      terminal.Finish();
      for (int r = 0; r < 10; ++r) {
        ASSERT_TRUE(
            std::equal(screen.Line(r).begin(), screen.Line(r).end(), whole.Screen.Line(r).begin()))
            << static_cast<int>(encoding) << " round " << round << " row " << r;
      }
      ASSERT_EQ(screen.Cursor(), whole.Screen.Cursor());
      ASSERT_EQ(terminal.Replies(), whole.Terminal.Replies());
      ASSERT_EQ(terminal.Title(), whole.Terminal.Title());
    }
  }
}

}  // namespace
}  // namespace qilfen
