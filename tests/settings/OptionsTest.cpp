// The "Options" section: one range per number, clamped; a value that does not parse keeps
// the default; each clamped or ignored value is told once.
#include <gtest/gtest.h>

#include "settings/IniFile.h"
#include "settings/Options.h"

namespace qilfen {
namespace {

// Checks how the [Options] section becomes an Options value and goes back into the file.
// LoadOptions fills the value from an IniFile built in memory and reports what it clamped or
// ignored as notices; WriteOptions puts a value into such a file and returns whether that changed
// it. The tables start from a default Options, so a case lists the lines it sets and expects
// defaults elsewhere. The clamps, the profile keys and the palette text have tests of their own.
struct OptionCase {
  const char* Name;
  const char* Lines;  // the section's body
  Options Expected;
  size_t Notices;
};

// Builds the expected value from the fields the first table varies. The first two have no default
// argument, so a case that leaves them alone passes 0 for the font size and 10000 for the history.
Options With(int fontSize, int historyLines, bool reconnect = true,
             FlowControl flow = FlowControl::None) {
  Options o;
  o.FontSize = fontSize;
  o.HistoryLines = historyLines;
  o.Reconnect = reconnect;
  o.Flow = flow;
  return o;
}

TEST(Options, EachValueInItsRangeOrItsDefault) {
  const Options d;
  // A font size of 0 is taken as it is although the range starts at 6, while 3 becomes 6. Twenty
  // nines do not fit in 64 bits but still count as a number, so the history is clamped to 100000
  // instead of keeping 10000. Reconnect=2 means on, without a notice. A flow letter must stand
  // alone: hx is ignored.
  const OptionCase cases[] = {
      {"missing", "", d, 0},
      {"in_range", "Font Size=14\r\nHistory Lines=500\r\n", With(14, 500), 0},
      {"ends", "Font Size=6\r\nHistory Lines=100000\r\n", With(6, 100000), 0},
      {"font_own_size", "Font Size=0\r\n", With(0, 10000), 0},
      {"font_too_large", "Font Size=200\r\n", With(72, 10000), 1},
      {"font_too_small", "Font Size=3\r\n", With(6, 10000), 1},
      {"history_negative", "History Lines=-1\r\n", With(0, 0), 1},
      {"history_huge", "History Lines=99999999999999999999\r\n", With(0, 100000), 1},
      {"blanks_around", "Font Size= 12 \r\n", With(12, 10000), 0},
      {"not_numbers", "Font Size=big\r\nHistory Lines=12abc\r\nReconnect=yes\r\n", d, 3},
      {"empty_values", "Font Size=\r\nHistory Lines=\r\nReconnect=\r\n", d, 3},
      {"reconnect_off", "Reconnect=0\r\n", With(0, 10000, false), 0},
      {"reconnect_number", "Reconnect=2\r\n", d, 0},
      {"flow", "Flow Control=h\r\n", With(0, 10000, true, FlowControl::RtsCts), 0},
      {"flow_unknown", "Flow Control=q\r\n", d, 1},
      {"flow_long", "Flow Control=hx\r\n", d, 1},
  };
  for (const OptionCase& c : cases) {
    const IniFile ini = IniFile::FromBytes(std::string("[Options]\r\n") + c.Lines);
    Options o;
    std::vector<std::string> notices;
    LoadOptions(ini, o, &notices);
    EXPECT_EQ(o, c.Expected) << c.Name;
    EXPECT_EQ(notices.size(), c.Notices) << c.Name;
  }
}

TEST(Options, NoticesNameTheKeyTheValueAndWhatWasUsed) {
  const IniFile ini =
      IniFile::FromBytes("[Options]\r\nFont Size=200\r\nHistory Lines=lots\r\nFlow Control=z\r\n");
  Options o;
  std::vector<std::string> notices;
  LoadOptions(ini, o, &notices);
  // The notices follow the order of the key names, not of the lines: Flow Control is last in the
  // file and told first.
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "[Options] Flow Control=z: not n, h or x, n kept",
                         "[Options] Font Size=200: out of 6-72, 72 used",
                         "[Options] History Lines=lots: not a number, 10000 kept",
                     }));
}

// The same ranges serve the command line and the menus.
TEST(Options, ClampsAreTheRanges) {
  // Zero passes unchanged, but -5 goes to 6 like 1 does: a negative size is not taken for 0.
  const std::pair<long long, int> fonts[] = {{0, 0}, {1, 6}, {6, 6}, {72, 72}, {73, 72}, {-5, 6}};
  for (const auto& [in, out] : fonts) EXPECT_EQ(ClampFontSize(in), out) << in;
  // The input is wider than the result on purpose: 1 << 40 cut to 32 bits would be 0, and the
  // clamp would then give 0 instead of 100000.
  const std::pair<long long, int> lines[] = {
      {-1, 0}, {0, 0}, {100000, 100000}, {100001, 100000}, {1LL << 40, 100000}};
  for (const auto& [in, out] : lines) EXPECT_EQ(ClampHistoryLines(in), out) << in;
}

TEST(Options, WrittenOnlyWhenTheyDifferFromTheFile) {
  IniFile same = IniFile::FromBytes("[Options]\r\nFont Size=abc\r\n");
  // The text abc loads as the default, which is also the value being written, so there is no
  // difference to store.
  EXPECT_FALSE(WriteOptions(same, Options{}));  // an unreadable value is kept as it is
  EXPECT_EQ(same.Bytes(), "[Options]\r\nFont Size=abc\r\n");

  IniFile clamped = IniFile::FromBytes("[Options]\r\nFont Size=200\r\n");
  Options o;
  LoadOptions(clamped, o);
  EXPECT_FALSE(WriteOptions(clamped, o));  // what the load gave is what the file means
  o.Flow = FlowControl::XonXoff;
  // Flow is a real change, so the section is written, and this time the 200 in the file gives way
  // to the 72 in use.
  EXPECT_TRUE(WriteOptions(clamped, o));
  EXPECT_EQ(clamped.Find("Options", "Flow Control"), "x");
  EXPECT_EQ(clamped.Find("Options", "Font Size"), "72");
}

// The ANSI profile's keys: names in any case written back in one spelling, sizes in their
// ranges, UTF-8 told when the profile cannot use it, and a Classic file left without them.
TEST(Options, ProfileEncodingAndScreenSize) {
  struct Case {
    const char* Lines;
    TerminalProfile Profile;
    Encoding Enc;
    int Columns;
    int Rows;
    size_t Notices;
  };
  // GB18030 is accepted as a name for Gbk. UTF-8 under Classic stays in the value but costs a
  // notice. 300 columns become 200 and 5 rows become 10, one notice for each.
  const Case cases[] = {
      {"", TerminalProfile::Classic, Encoding::Gb2312, 80, 24, 0},
      {"Profile=ansi\r\nEncoding=utf8\r\n", TerminalProfile::Ansi, Encoding::Utf8, 80, 24, 0},
      {"Profile= ANSI \r\nEncoding=GB18030\r\n", TerminalProfile::Ansi, Encoding::Gbk, 80, 24, 0},
      {"Encoding=big5\r\nColumns=300\r\nRows=5\r\n", TerminalProfile::Classic, Encoding::Big5, 200,
       10, 2},
      {"Encoding=UTF-8\r\n", TerminalProfile::Classic, Encoding::Utf8, 80, 24, 1},
      {"Profile=vt52\r\nEncoding=latin1\r\n", TerminalProfile::Classic, Encoding::Gb2312, 80, 24,
       2},
  };
  for (const Case& c : cases) {
    Options o;
    std::vector<std::string> notices;
    LoadOptions(IniFile::FromBytes(std::string("[Options]\r\n") + c.Lines), o, &notices);
    EXPECT_EQ(o.Profile, c.Profile) << c.Lines;
    EXPECT_EQ(o.TextEncoding, c.Enc) << c.Lines;
    EXPECT_EQ(o.Columns, c.Columns) << c.Lines;
    EXPECT_EQ(o.Rows, c.Rows) << c.Lines;
    EXPECT_EQ(notices.size(), c.Notices) << c.Lines;
  }
  Options wide;
  std::vector<std::string> wideNotices;
  LoadOptions(IniFile::FromBytes("[Options]\r\nAmbiguous Wide=1\r\n"), wide, &wideNotices);
  EXPECT_EQ(wide.AmbiguousWide, true);
  // The word yes does not parse, so the setting is still true after this second load into the same
  // value, and one notice is left at the end.
  LoadOptions(IniFile::FromBytes("[Options]\r\nAmbiguous Wide=yes\r\n"), wide, &wideNotices);
  EXPECT_EQ(wide.AmbiguousWide, true);
  EXPECT_EQ(wideNotices.size(), 1U);
  Options classicUtf8;
  classicUtf8.TextEncoding = Encoding::Utf8;
  // TextEncoding holds the user's choice and LineEncoding what is used: the same Utf8 gives Gb2312
  // under Classic and Utf8 once the profile is Ansi.
  EXPECT_EQ(LineEncoding(classicUtf8), Encoding::Gb2312);
  classicUtf8.Profile = TerminalProfile::Ansi;
  EXPECT_EQ(LineEncoding(classicUtf8), Encoding::Utf8);

  IniFile classic = IniFile::FromBytes("[Options]\r\nFont Size=12\r\n");
  Options o;
  o.Flow = FlowControl::RtsCts;
  // The changed flow forces a write, so the missing Profile and Palette keys below show that
  // Classic leaves them out, not that nothing was written.
  ASSERT_TRUE(WriteOptions(classic, o));
  EXPECT_FALSE(classic.Find("Options", "Profile"));
  EXPECT_FALSE(classic.Find("Options", "Palette"));
  o.Profile = TerminalProfile::Ansi;
  o.TextEncoding = Encoding::Utf8;
  o.Columns = 132;
  o.AmbiguousWide = false;
  ASSERT_TRUE(WriteOptions(classic, o));
  EXPECT_EQ(classic.Find("Options", "Ambiguous Wide"), "0");
  EXPECT_EQ(classic.Find("Options", "Profile"), "ANSI");
  EXPECT_EQ(classic.Find("Options", "Encoding"), "UTF-8");
  EXPECT_EQ(classic.Find("Options", "Columns"), "132");
  Options back;
  LoadOptions(classic, back);
  // The value written has the default font size, so this equality also needs the 12 in the file to
  // have been replaced.
  EXPECT_EQ(back, o);
}

TEST(Options, PaletteTextBothWays) {
  EXPECT_EQ(ParsePalette(PaletteText(kDefaultPalette)), kDefaultPalette);
  Palette16 mine = kDefaultPalette;
  // Three different bytes, so that colour parts read back in the wrong order would show.
  mine[4] = 0x1234ab;
  EXPECT_EQ(ParsePalette(PaletteText(mine)), mine);
  const std::string good = PaletteText(kDefaultPalette);
  // In turn: no text, one colour too many, one too few (a comma and seven characters cut off), a
  // digit that is not hexadecimal, and a first colour without its #.
  for (const std::string& bad :
       {std::string(""), good + ",#000000", good.substr(0, good.size() - 8),
        "#00000g" + good.substr(7), "000000," + good.substr(8)}) {
    EXPECT_FALSE(ParsePalette(bad)) << bad;
  }
  Options o;
  std::vector<std::string> notices;
  // One well-formed colour is not a palette: the default stays whole instead of having its first
  // entry replaced.
  LoadOptions(IniFile::FromBytes("[Options]\r\nPalette=#ff0000\r\n"), o, &notices);
  EXPECT_EQ(o.Palette, kDefaultPalette);
  EXPECT_EQ(notices.size(), 1U);
}

}  // namespace
}  // namespace qilfen
