// What the command line's words give (the program's own run of them is test_command_line.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/CommandLine.h"

namespace qilfen {
namespace {

// Each test hands a list of words to ParseCommandLine and compares the returned Line fields and
// Error text with what is expected; no process is started. Accepted words must leave Error empty,
// and refused ones must fill it with a reason. The user settings path also depends on
// XDG_CONFIG_HOME and HOME, so its test changes both for the whole process and sets them again at
// its end. The usage text is checked for naming the options and for its line width.
TEST(CommandLineWords, EachOptionStoresItsValue) {
  // A relative path is resolved against the working directory, so the expected values are built
  // from it at run time: "./pty" must give here + "/pty".
  const std::string here = std::filesystem::current_path().string();
  struct Row {
    std::vector<std::string> Words;
    // ComN in any case gives the digit as a character, '3' and not 3, and leaves Device empty.
    // Other ports leave 0 here and fill Device.
    char Port;
    std::string Device;
    // The rate in hundreds of baud: 115200 gives 1152, and 6553500 gives 65535, the most this type
    // holds. 0 means no rate was given.
    uint16_t BaudCode;
    std::string Settings;
  } rows[] = {
      {{}, 0, "", 0, ""},
      {{"--port", "Com3"}, '3', "", 0, ""},
      {{"--port=com1"}, '1', "", 0, ""},
      {{"--port", "COM4", "--baud", "115200"}, '4', "", 1152, ""},
      {{"--port", "ttyUSB0"}, 0, "/dev/ttyUSB0", 0, ""},
      {{"--port", "/dev/serial/by-id/usb-x"}, 0, "/dev/serial/by-id/usb-x", 0, ""},
      {{"--port", "./pty"}, 0, here + "/pty", 0, ""},
      {{"--baud=100"}, 0, "", 1, ""},
      {{"--baud", "6553500"}, 0, "", 65535, ""},
      {{"--settings", "lines/bbs.ini"}, 0, "", 0, here + "/lines/bbs.ini"},
      {{"--settings=/etc/q.ini", "--baud", "9600"}, 0, "", 96, "/etc/q.ini"},
      {{"--port", ".."}, 0, "/", 0, ""},  // a bare name is under /dev, and made plain
      // Addresses are kept as given, first word or --port.
      {{"--port", "rfc2217://127.0.0.1:7000", "--baud", "115200"},
       0,
       "rfc2217://127.0.0.1:7000",
       1152,
       ""},
      {{"TELNET://[::1]:2323"}, 0, "TELNET://[::1]:2323", 0, ""},
      {{"exec:/bin/sh -i", "--baud=9600"}, 0, "exec:/bin/sh -i", 96, ""},
      {{"--port=ssh://me@host"}, 0, "ssh://me@host", 0, ""},
  };
  for (const Row& r : rows) {
    const CommandLineResult got = ParseCommandLine(r.Words);
    const std::string name = r.Words.empty() ? "(none)" : r.Words[0];
    EXPECT_EQ(got.Error, "") << name;
    EXPECT_EQ(got.Line.CommPort, r.Port) << name;
    EXPECT_EQ(got.Line.Device, r.Device) << name;
    EXPECT_EQ(got.Line.BaudCode, r.BaudCode) << name;
    EXPECT_EQ(got.Line.SettingsFile, r.Settings) << name;
  }
}

// Plain "--connect bbs" passes first, so "--connect=" is refused for its empty name and not for
// the option. The last row differs from the accepted addresses above by its place: the address
// comes after an option.
TEST(CommandLineWords, BadAddressesAndConnectionsAreRefused) {
  EXPECT_EQ(ParseCommandLine({"--connect", "bbs"}).Line.Connection, "bbs");
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"--port", "telnet://host:99999"},
                                             {"--port", "ssh://-oProxyCommand=x"},
                                             {"--connect="},
                                             {"--baud", "9600", "telnet://h"}}) {
    EXPECT_NE(ParseCommandLine(words).Error, "") << words[0] << " " << words[1];
  }
}

TEST(CommandLineWords, UserSettingsFollowXdgConfigHome) {
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  const char* savedHome = std::getenv("HOME");
  // Copied before the first setenv, which may invalidate what getenv returned. Afterwards the
  // pointers only tell set from unset.
  const std::string xdg = savedXdg ? savedXdg : "";
  const std::string home = savedHome ? savedHome : "";
  struct Row {
    const char* Xdg;  // null: unset
    const char* Home;
    std::string File;
  } rows[] = {
      {"/cfg", "/home/u", "/cfg/qilfen/Qilfen.ini"},
      {nullptr, "/home/u", "/home/u/.config/qilfen/Qilfen.ini"},
      {"", "/home/u", "/home/u/.config/qilfen/Qilfen.ini"},
      {"relative", "/home/u", "/home/u/.config/qilfen/Qilfen.ini"},  // not absolute: ignored
  };
  for (const Row& r : rows) {
    // setenv cannot express "unset", so null takes the other branch. An empty value is a separate
    // row, and gives the same path as unset.
    if (r.Xdg) {
      setenv("XDG_CONFIG_HOME", r.Xdg, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    setenv("HOME", r.Home, 1);
    const CommandLineResult got = ParseCommandLine({"--user-settings"});
    EXPECT_EQ(got.Error, "");
    EXPECT_TRUE(got.Line.UserSettings);
    EXPECT_EQ(got.Line.SettingsFile, r.File) << (r.Xdg ? r.Xdg : "(unset)");
  }
  // The later of --settings and --user-settings decides.
  EXPECT_EQ(ParseCommandLine({"--user-settings", "--settings", "/a.ini"}).Line.SettingsFile,
            "/a.ini");
  // The later --settings must clear the flag as well as replace the path.
  EXPECT_FALSE(ParseCommandLine({"--user-settings", "--settings", "/a.ini"}).Line.UserSettings);
  if (savedXdg) {
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  setenv("HOME", home.c_str(), 1);
}

TEST(CommandLineWords, HelpAndVersionAreFlagsAndTheUsageNamesEveryOption) {
  EXPECT_TRUE(ParseCommandLine({"--help"}).Line.Help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).Line.Version);
  const std::string usage = UsageText();
  for (const char* option : {"--port ADDRESS", "--connect NAME", "--baud RATE", "--settings FILE",
                             "--user-settings", "--help", "--version"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  // The synopsis wraps at 80 columns, its later lines under its first option.
  size_t start = 0;
  // The walk needs a usage text that ends in a newline: each step goes on from the byte after the
  // '\n' it found.
  while (start < usage.size()) {
    const size_t end = usage.find('\n', start);
    const std::string line = usage.substr(start, end - start);
    // Only the synopsis is measured: the line starting with "Usage: " and the lines indented by
    // exactly 14 spaces.
    if (line.rfind("Usage: ", 0) == 0 || line.find_first_not_of(' ') == 14) {
      EXPECT_LE(line.size(), 80u) << line;
    }
    start = end + 1;
  }
}

// A reason is one line whatever the words hold: a control byte shows as \xNN, a long word
// is cut.
TEST(CommandLineWords, ReasonsShowWordsOnOneLine) {
  // The doubled backslashes expect four visible characters, \x0a, in place of the newline byte.
  // The 300 letters must come back as 200 and three dots.
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{"--bogus\nfake line"}, "unknown option --bogus\\x0afake line"},
      {{"Com1\r\x1b[2J"}, "unexpected argument Com1\\x0d\\x1b[2J"},
      {{"--baud", "96\n00"}, "--baud 96\\x0a00: the rate is a multiple of 100 from 100 to 6553500"},
      {{std::string(300, 'x')}, "unexpected argument " + std::string(200, 'x') + "..."},
  };
  for (const auto& [words, reason] : rows) {
    EXPECT_EQ(ParseCommandLine(words).Error, reason);
  }
}

TEST(CommandLineWords, ProfileAndEncodingInAnyCase) {
  // Without the options both fields stay empty, which is different from holding Classic or some
  // default encoding.
  const CommandLine none = ParseCommandLine({}).Line;
  EXPECT_FALSE(none.Profile);
  EXPECT_FALSE(none.TextEncoding);
  const CommandLine ansi = ParseCommandLine({"--profile", "AnSi", "--encoding=gb18030"}).Line;
  EXPECT_EQ(ansi.Profile, TerminalProfile::Ansi);
  // Names are looser than the list in the error text: gb18030 selects Gbk, and utf8 needs no
  // hyphen.
  EXPECT_EQ(ansi.TextEncoding, Encoding::Gbk);
  EXPECT_EQ(ParseCommandLine({"--profile=CLASSIC"}).Line.Profile, TerminalProfile::Classic);
  EXPECT_EQ(ParseCommandLine({"--encoding", "utf8"}).Line.TextEncoding, Encoding::Utf8);
  EXPECT_EQ(ParseCommandLine({"--profile", "vt100"}).Error,
            "--profile vt100: the profiles are classic and ansi");
  EXPECT_EQ(ParseCommandLine({"--encoding", "latin1"}).Error,
            "--encoding latin1: the encodings are GB2312, GBK, Big5 and UTF-8");
  EXPECT_NE(UsageText().find("--profile classic|ansi"), std::string::npos);
}

}  // namespace
}  // namespace qilfen
