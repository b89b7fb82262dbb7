// The called parties' own logic: telnet filtering, the phone book, the demo board.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tools/modem/ColourBoard.h"
#include "tools/modem/DemoHost.h"
#include "tools/modem/PhoneBook.h"
#include "tools/modem/TelnetFilter.h"

namespace qilfen::modem {
namespace {

// ---- TelnetFilter ----

struct TelnetCase {
  // Doubles as the test's name suffix through the generator at the end of the table, so it must be
  // unique and made of letters, digits or underscores, as gtest demands.
  const char* Name;
  std::string FromHost;
  std::string Data;
  // What the filter wants sent back to the host; empty where the host's bytes call for no answer.
  std::string Reply;
  // Keeps the test names short.
  friend void PrintTo(const TelnetCase& c, std::ostream* os) { *os << '"' << c.Name << '"'; }
};

class Telnet : public ::testing::TestWithParam<TelnetCase> {};

TEST_P(Telnet, WholeAndByteByByte) {
  const auto& c = GetParam();
  {
    // Both blocks start from a new filter, since a command left half-read in one would otherwise
    // leak into the next.
    TelnetFilter filter;
    std::string data, reply;
    filter.FromHost(c.FromHost, data, reply);
    EXPECT_EQ(data, c.Data);
    EXPECT_EQ(reply, c.Reply);
  }
  {
    // A command split over reads must come out the same.
    TelnetFilter filter;
    // FromHost appends to both strings rather than overwriting them: the loop passes the same pair
    // for each byte and still expects the full text at the end.
    std::string data, reply;
    // The view points at the loop variable and holds for this one call, so a half-read command has
    // to be remembered inside the filter.
    for (char ch : c.FromHost) filter.FromHost(std::string_view(&ch, 1), data, reply);
    EXPECT_EQ(data, c.Data);
    EXPECT_EQ(reply, c.Reply);
  }
}

// A std::string and not a char array, so that + can join it to the literals in the table.
const std::string kIac = "\xff";

// DO (fd) is answered with WONT (fc) and WILL (fb) with DONT (fe), while WONT and DONT get no
// reply, so two refusing ends cannot answer each other forever. In OptionByteIac the third byte,
// ff, is the option of the DO and not a new command: the reply is ff fc ff and "d" is data. Some
// literals are split because a hex escape takes in as many hex digits as follow; "\x01a" would be
// one escape.
INSTANTIATE_TEST_SUITE_P(
    Modem, Telnet,
    ::testing::Values(
        TelnetCase{"Plain", "hello\r\n~{VP~}\x80\xfe", "hello\r\n~{VP~}\x80\xfe", ""},
        TelnetCase{"DoRefused",
                   kIac + "\xfd\x01"
                          "a",
                   "a", kIac + "\xfc\x01"},
        TelnetCase{"WillRefused",
                   kIac + "\xfb\x03"
                          "b",
                   "b", kIac + "\xfe\x03"},
        TelnetCase{"RefusalsNotAnswered",
                   kIac + "\xfc\x01" + kIac +
                       "\xfe\x03"
                       "c",
                   "c", ""},
        TelnetCase{"DoubledIac", "x" + kIac + kIac + "y", "x\xffy", ""},
        TelnetCase{"Subnegotiation",
                   "a" + kIac + "\xfa\x18\x01" + kIac +
                       "\xf0"
                       "b",
                   "ab", ""},
        TelnetCase{"IacIacInsideSubnegotiation",
                   kIac + "\xfa\x18" + kIac + kIac + "z" + kIac +
                       "\xf0"
                       "q",
                   "q", ""},
        TelnetCase{"OtherCommands",
                   kIac + "\xf1" + kIac +
                       "\xf9"
                       "ok",
                   "ok", ""},
        TelnetCase{"OptionByteIac", kIac + "\xfd" + kIac + "d", "d", kIac + "\xfc" + kIac},
        TelnetCase{"Several",
                   kIac + "\xfd\x18" + kIac + "\xfd\x1f" + kIac +
                       "\xfb\x01"
                       "login:",
                   "login:", kIac + "\xfc\x18" + kIac + "\xfc\x1f" + kIac + "\xfe\x01"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The outgoing direction needs no filter object, as no state is carried between calls. The three
// ff bytes here are doubled, so 5 bytes become 8.
TEST(TelnetToHost, DoublesIac) {
  EXPECT_EQ(TelnetFilter::ToHost("a\xff"
                                 "b\xff\xff"),
            "a\xff\xff"
            "b\xff\xff\xff\xff");
  // Neighbouring high bytes and the HZ opener pass unchanged; doubling anything but ff would
  // corrupt the text.
  EXPECT_EQ(TelnetFilter::ToHost("\xfe\x80~{"), "\xfe\x80~{");
}

// ---- PhoneBook ----

TEST(PhoneBook, DigitsOnly) {
  EXPECT_EQ(PhoneBook::Digits("T555-0100"), "5550100");
  EXPECT_EQ(PhoneBook::Digits(" 555 0100 "), "5550100");
  // Letters, commas, brackets and the semicolon drop out, leaving 9, 555, 01 and 00.
  EXPECT_EQ(PhoneBook::Digits("P9W,(555) 01-00;"), "95550100");
  // The * and # keys count as digits, since they are part of what is dialled.
  EXPECT_EQ(PhoneBook::Digits("*70#1"), "*70#1");
}

struct BookEntry {
  const char* Entry;
  bool Accepted;
  // Keeps the test names short.
  friend void PrintTo(const BookEntry& c, std::ostream* os) { *os << '"' << c.Entry << '"'; }
};

class PhoneBookEntries : public ::testing::TestWithParam<BookEntry> {};

TEST_P(PhoneBookEntries, Validated) {
  PhoneBook book;
  // Add returns an error text, so an empty string means the entry was taken.
  EXPECT_EQ(book.Add(GetParam().Entry).empty(), GetParam().Accepted) << GetParam().Entry;
  // A refused entry must leave the book as it was, here still empty.
  EXPECT_EQ(book.Empty(), !GetParam().Accepted);
}

// The target must match in full: "demo" is taken but "demos" is not. An address needs both a host
// and a port from 1 to 65535, with nothing after the digits, and an IPv6 host stands in brackets
// to keep its colons apart from the one before the port.
INSTANTIATE_TEST_SUITE_P(
    Modem, PhoneBookEntries,
    ::testing::Values(BookEntry{"555-0100=demo", true}, BookEntry{"555-0199=127.0.0.1:2323", true},
                      BookEntry{"1=[::1]:23", true}, BookEntry{"1=localhost:65535", true},
                      BookEntry{"2=busy", true}, BookEntry{"3=no-answer", true},
                      BookEntry{"4=no-dialtone", true}, BookEntry{"555-0100", false},
                      BookEntry{"abc=demo", false}, BookEntry{"=demo", false},
                      BookEntry{"1=", false}, BookEntry{"1=demos", false},
                      BookEntry{"1=127.0.0.1", false}, BookEntry{"1=127.0.0.1:", false},
                      BookEntry{"1=127.0.0.1:0", false}, BookEntry{"1=127.0.0.1:65536", false},
                      BookEntry{"1=127.0.0.1:23x", false}, BookEntry{"1=:23", false}));

struct DialCase {
  const char* DialString;
  // True when Dial returns a party at all, which includes the busy, no-answer and no-dialtone
  // ones: they are objects that have already failed.
  bool Answered;
  Result Refusal;  // when not answered, or the failure of a party that cannot connect
  // Keeps the test names short.
  friend void PrintTo(const DialCase& c, std::ostream* os) { *os << '"' << c.DialString << '"'; }
};

class PhoneBookDial : public ::testing::TestWithParam<DialCase> {};

TEST_P(PhoneBookDial, MatchesByDigits) {
  PhoneBook book;
  ASSERT_EQ(book.Add("555-0100=demo"), "");
  ASSERT_EQ(book.Add("555 0177=busy"), "");
  ASSERT_EQ(book.Add("0178=no-answer"), "");
  ASSERT_EQ(book.Add("0179=no-dialtone"), "");
  // Starts as Ok, which no unanswered row expects, so a Dial that returns null without setting the
  // reason fails the test.
  Result refusal = Result::Ok;
  auto party = book.Dial(GetParam().DialString, refusal);
  ASSERT_EQ(party != nullptr, GetParam().Answered) << GetParam().DialString;
  if (!party) {
    EXPECT_EQ(refusal, GetParam().Refusal);
  } else if (GetParam().Refusal != Result::Ok) {
    // The failure is there as soon as Dial returns; nothing has to be polled or waited for first.
    EXPECT_EQ(party->CurrentState(), CalledParty::State::Failed);
    EXPECT_EQ(party->Failure(), GetParam().Refusal);
  } else {
    EXPECT_EQ(party->CurrentState(), CalledParty::State::Connected);
  }
}

// The whole number has to match: 55501000 begins with a listed number but is unknown, which gives
// NoAnswer. A string with no digits gives NoCarrier instead, as there is nothing to look up.
INSTANTIATE_TEST_SUITE_P(Modem, PhoneBookDial,
                         ::testing::Values(DialCase{"T555-0100", true, Result::Ok},
                                           DialCase{"5550100", true, Result::Ok},
                                           DialCase{"P 555 0100W", true, Result::Ok},
                                           DialCase{"T,555-0100;", true, Result::Ok},
                                           DialCase{"T5550177", true, Result::Busy},
                                           DialCase{"0178", true, Result::NoAnswer},
                                           DialCase{"0179", true, Result::NoDialtone},
                                           DialCase{"T555-0101", false, Result::NoAnswer},
                                           DialCase{"55501000", false, Result::NoAnswer},
                                           DialCase{"T", false, Result::NoCarrier},
                                           DialCase{"", false, Result::NoCarrier}));

TEST(PhoneBook, LaterEntryReplaces) {
  PhoneBook book;
  ASSERT_EQ(book.Add("555-0100=demo"), "");
  ASSERT_EQ(book.Add("5550100=busy"), "");
  // Both spellings reduce to the digits 5550100, which serve as the key, so the second Add
  // overwrites the first and one row remains.
  EXPECT_EQ(book.Describe(), std::vector<std::string>{"5550100 busy"});
  Result refusal = Result::Ok;
  EXPECT_EQ(book.Dial("5550100", refusal)->Failure(), Result::Busy);
}

// ---- DemoHost ----

// The text rows of a screen: what stands between one ESC[r;cH and the next sequence.
std::vector<std::string> TextRuns(const std::string& out) {
  std::vector<std::string> runs;
  std::string run;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      // Sequences that follow one another directly leave no empty run between them. A colour
      // change in mid-row also ends a run, so a run can be shorter than its row.
      if (!run.empty()) runs.push_back(run);
      run.clear();
      size_t j = i + 1;
      if (j < out.size() && out[j] == '[') {
        ++j;
        while (j < out.size() && !std::isalpha(static_cast<unsigned char>(out[j]))) ++j;
      }
      // Leaves i on the final letter of the sequence, and the loop's own step moves past it. In
      // ESC[3;1HHi the scan stops at the first H, and the run starts with the second.
      i = j;
    } else {
      run.push_back(out[i]);
    }
  }
  // The last run has no sequence after it to push it.
  if (!run.empty()) runs.push_back(run);
  return runs;
}

// Every row of a screen must fit 80 columns, stay 7-bit and close the HZ passages it
// opens, since the terminal decodes each line on its own.
void ExpectWellFormedScreen(const std::string& out) {
  // An ASSERT here returns from this helper alone; the calling test goes on with its next line.
  ASSERT_NE(out.find("\x1b[2J"), std::string::npos);
  ASSERT_EQ(out.find('\n'), std::string::npos) << "rows are placed, never fed";
  const auto runs = TextRuns(out);
  ASSERT_FALSE(runs.empty());
  for (const auto& run : runs) {
    // Bytes stand in for columns: a two-byte HZ pair fills two columns and the ~{ and ~} marks
    // fill none, so the byte count is never less than the width.
    EXPECT_LE(run.size(), 80u) << run;
    bool inside = false;
    for (size_t i = 0; i < run.size(); ++i) {
      // Where char is signed, a byte from 0x80 up would compare as negative; the cast keeps the
      // range check meaningful.
      const auto b = static_cast<unsigned char>(run[i]);
      EXPECT_TRUE(b >= 0x20 && b < 0x7F) << run;
      if (!inside && run.compare(i, 2, "~{") == 0) {
        inside = true;
        ++i;
      } else if (inside && run.compare(i, 2, "~}") == 0) {
        inside = false;
        ++i;
      } else if (inside) {
        EXPECT_LT(i + 1, run.size()) << "passage with an odd byte: " << run;
        // Stepping by pairs keeps a ~ in second place from being read as part of the closing mark.
        // In ~{!~}!~} the pairs are !~ and }!, and the last ~} is what closes the passage.
        ++i;  // pairs, as the terminal reads them
      }
    }
    EXPECT_FALSE(inside) << "passage left open: " << run;
  }
}

TEST(DemoHost, GreetsWithTitleBarAndMenu) {
  DemoHost host;
  // The greeting is queued by the constructor, before the caller has sent anything.
  const std::string out = host.TakeOutput();
  ExpectWellFormedScreen(out);
  // rfind with position 0 can match at the very start alone, so this is a starts-with test.
  EXPECT_EQ(out.rfind("\x1b[2J\x1b[1;1H\x1b[7m", 0), 0u) << out;
  const auto titleEnd = out.find("\x1b[m");
  ASSERT_NE(titleEnd, std::string::npos);
  EXPECT_EQ(titleEnd - std::string("\x1b[2J\x1b[1;1H\x1b[7m").size(), 80u)
      << "the inverse bar spans the row";
  EXPECT_NE(out.find("~{"), std::string::npos);
  for (const char* item : {"Two Tang poems", "Echo room", "The time", "Goodbye"}) {
    EXPECT_NE(out.find(item), std::string::npos) << item;
  }
  EXPECT_EQ(host.CurrentState(), CalledParty::State::Connected);
}

struct Choice {
  const char* Name;
  std::string Typed;
  std::string Shows;  // a text of the screen it leads to
  // Keeps the test names short.
  friend void PrintTo(const Choice& c, std::ostream* os) { *os << '"' << c.Name << '"'; }
};

class DemoMenu : public ::testing::TestWithParam<Choice> {};

TEST_P(DemoMenu, ChoiceInEveryInputMode) {
  DemoHost host;
  // The greeting's menu already holds "Echo room" and "The time"; left in the buffer, it would
  // satisfy those rows whatever the choice did.
  host.TakeOutput();
  host.Receive(GetParam().Typed);
  const std::string out = host.TakeOutput();
  EXPECT_NE(out.find(GetParam().Shows), std::string::npos) << out;
  // The output opens with the echo of what was typed, which is no part of the screen, so the check
  // starts at the clear-screen sequence.
  ExpectWellFormedScreen(out.substr(out.find("\x1b[2J")));
}

// With HZ on, a typed digit arrives as a full-width pair: #1 is the digit 1 and !! a full-width
// space. The board has to reduce these, the ~{ opener, rubbed-out characters and cursor keys to
// the same plain choice.
INSTANTIATE_TEST_SUITE_P(
    Modem, DemoMenu,
    ::testing::Values(Choice{"PoemsOffHz", "1\r", "~{42G0CwTB9b#,~}"},  // the first line
                      Choice{"PoemsHzOn", "#1\r", "Quiet Night Thought"},
                      Choice{"PoemsAutoHz", "~{#1\r", "On the Stork Tower"},
                      Choice{"PoemsSpaces", "  1 \r", "Quiet Night Thought"},
                      Choice{"EchoRoom", "2\r", "Echo room"},
                      Choice{"EchoRoomHzOn", "!!#2\r", "Echo room"},
                      Choice{"Time", "3\r", "The time"},
                      Choice{"Goodbye", "4\r", "Goodbye, come again!"},
                      Choice{"EditedChoice",
                             "5\x7f"
                             "1\r",
                             "Quiet Night Thought"},
                      Choice{"CursorKeyIgnored", "\x1b[A1\r", "Quiet Night Thought"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DemoHost, EchoesTheMenuPrompt) {
  DemoHost host;
  host.TakeOutput();
  host.Receive("9");
  EXPECT_EQ(host.TakeOutput(), "9");
  // Two rub-outs against one typed character: the first is echoed, and the second is swallowed so
  // that it cannot eat into the prompt.
  host.Receive("\x7f\x7f");
  EXPECT_EQ(host.TakeOutput(), "\x7f") << "nothing to rub out left of the input";
  host.Receive("8\r");
  const std::string out = host.TakeOutput();
  // The CR itself is not echoed; the cursor move to the message row follows the 8 directly.
  EXPECT_EQ(out.rfind("8\x1b[13;1H", 0), 0u) << out;
  EXPECT_NE(out.find("Please type 1, 2, 3 or 4."), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 3), "\x1b[K") << "the typed choice is cleared";
  host.Receive("\r");
  EXPECT_EQ(host.TakeOutput(), "") << "an empty line asks nothing";
}

TEST(DemoHost, EchoRoomSendsBackEveryByte) {
  DemoHost host;
  host.Receive("2\r");
  host.TakeOutput();
  std::string all;
  for (int b = 0; b < 256; ++b) {
    // 0x1D leaves the room, and CR and LF end lines, so these three are tested apart from the
    // plain echo.
    if (b != 0x1D && b != '\r' && b != '\n') all.push_back(static_cast<char>(b));
  }
  // Off HZ, HZ on and Auto HZ typing, 8-bit bytes, editing and cursor keys.
  for (const std::string& typed : {std::string("hello 123"), std::string("#h#e!!#1~{"),
                                   std::string("~{VPND~}"), all, std::string("ab\x7f\b\x1b[D")}) {
    host.Receive(typed);
    EXPECT_EQ(host.TakeOutput(), typed);
  }
  host.Receive("line\r~{#A");
  EXPECT_EQ(host.TakeOutput(), "line\r\n~{#A") << "a LF follows each CR";
  host.Receive("\n");
  EXPECT_EQ(host.TakeOutput(), "\n");
}

TEST(DemoHost, LeavingTheEchoRoom) {
  // The command is recognised after full-width pairs and rub-outs have been resolved: /quix, a
  // rub-out and t make /quit. 0x1D works at once, in mid-line and without a CR.
  for (const std::string& quit :
       {std::string("/quit\r"), std::string("#/#q#u#i#t\r"), std::string("~{#/#q#u#i#t\r"),
        std::string("/quix\x7ft\r"), std::string("abc\x1d")}) {
    DemoHost host;
    host.Receive("2\r");
    // An ordinary line comes first, to show that it is cleared and does not join the command typed
    // next.
    host.Receive("x\r");
    host.TakeOutput();
    host.Receive(quit);
    const std::string out = host.TakeOutput();
    EXPECT_NE(out.find("Qilfen HZ demo board"), std::string::npos) << quit;
    EXPECT_EQ(out.find('\x1d'), std::string::npos);
  }
  DemoHost host;
  host.Receive("2\r");
  host.TakeOutput();
  // The command must be the whole line; a line that merely begins with it is echoed like other
  // text.
  host.Receive("/quit now\r");
  EXPECT_EQ(host.TakeOutput().find("demo board"), std::string::npos);
}

TEST(DemoHost, PoemAndTimeReturnOnEnter) {
  DemoHost host;
  host.Receive("1\r");
  host.TakeOutput();
  host.Receive("x");
  EXPECT_EQ(host.TakeOutput(), "") << "nothing but Enter is taken here";
  host.Receive("\r");
  EXPECT_NE(host.TakeOutput().find("demo board"), std::string::npos);
}

TEST(DemoHost, TimeInChineseAndEnglish) {
  // The expected texts are in UTC, so the zone is fixed before the board turns its clock value
  // into a date.
  setenv("TZ", "UTC", 1);
  tzset();
  DemoHost host([] { return std::time_t{1714566896}; });  // 2024-05-01 12:34:56 UTC
  host.Receive("3\r");
  const std::string out = host.TakeOutput();
  // 现在时间：2024 年 5 月 1 日 星期三 in one passage, the digits full-width.
  EXPECT_NE(out.find("\x1b[3;1H~{OVTZJ1<d#:#2#0#2#4Dj#5TB#1HU!!!!PGFZH}~}  12:34:56"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Wednesday, 01 May 2024, 12:34:56"), std::string::npos) << out;
  // The greeting was not drained here, so the first clear-screen found is the menu's and the check
  // runs over both screens.
  ExpectWellFormedScreen(out.substr(out.find("\x1b[2J")));
}

TEST(DemoHost, GoodbyeHangsUp) {
  DemoHost host;
  // Choice and extra text arrive in one call, so the board must stop reading partway through its
  // input once it has hung up.
  host.Receive("4\rmore");
  EXPECT_EQ(host.CurrentState(), CalledParty::State::HungUp);
  const std::string out = host.TakeOutput();
  EXPECT_EQ(out.find("more"), std::string::npos) << "nothing after hanging up";
  EXPECT_EQ(out.substr(out.size() - 6), "\x1b[5;1H");
}

TEST(DemoHost, PlainText) {
  // The opener is dropped and each # pair gives its second byte, so #/#q#u#i#t becomes /quit.
  EXPECT_EQ(DemoHost::PlainText("~{#/#q#u#i#t"), "/quit");
  EXPECT_EQ(DemoHost::PlainText("!!#1!!"), "1");
  EXPECT_EQ(DemoHost::PlainText("  2~}"), "2");
  // A # at the end has no partner to form a pair with and stays as typed.
  EXPECT_EQ(DemoHost::PlainText("a#"), "a#");
  // Pairs are taken from the left: #! gives an exclamation mark, !! a space and #a the letter a. A
  // space inside the text is kept, while those at the ends are trimmed.
  EXPECT_EQ(DemoHost::PlainText("#!!!#a"), "! a");
}

// The colour board: its menu in the encoding chosen, a pair cut by SGR, the line drawing.
TEST(ColourBoard, MenuInGbkThenBig5ThenGoodbye) {
  ColourBoard board;
  EXPECT_NE(board.TakeOutput().find("1\x1b[0m GBK"), std::string::npos);
  // This board acts on the single key, with no Enter after it.
  board.Receive("1");
  const std::string gbk = board.TakeOutput();
  EXPECT_NE(gbk.find("\xbe\xab\xbb\xaa\xc7\xf8"), std::string::npos);  // 精华区
  // A colour sequence stands between the lead and trail bytes of one character, so a terminal must
  // hold the lead byte across it to draw the two halves in their own colours.
  EXPECT_NE(gbk.find("\x1b[31m\xd6\x1b[32m\xd0"), std::string::npos);  // 中, two colours
  EXPECT_NE(gbk.find("\x1b(0"), std::string::npos);
  board.Receive("2");
  const std::string big5 = board.TakeOutput();
  EXPECT_NE(big5.find("\xba\xeb\xb5\xd8\xb0\xcf"), std::string::npos);  // 精華區
  EXPECT_NE(big5.find("\x1b[31m\xa4\x1b[32m\xa4"), std::string::npos);
  board.Receive("q");
  EXPECT_EQ(board.CurrentState(), CalledParty::State::HungUp);
  PhoneBook book;
  ASSERT_EQ(book.Add("555-0200=colour"), "");
  Result refusal = Result::Ok;
  // Letters are dropped when the number is matched, so even the ATDT prefix does not hinder the
  // lookup.
  EXPECT_NE(book.Dial("ATDT5550200", refusal), nullptr);
}
}  // namespace
}  // namespace qilfen::modem
