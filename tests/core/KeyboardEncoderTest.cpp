/*
 * Checks which bytes are sent for typed characters and editing keys in the three input modes, how
 * the mode commands change the mode, and which codes a Unicode character is typed as. The
 * functions return their output as a list of writes, so the tests compare both the bytes and their
 * division into separate writes. The mode is two flags: the commands change them in place, and the
 * encoding of each typed character depends on them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/KeyboardEncoder.h"
#include "core/TypedCodes.h"

namespace qilfen {
namespace {

// The first flag is HzInputOff, the second AutoHzAfterReturn.
const InputMode kOffHz{true, false};
const InputMode kHzOn{false, false};
const InputMode kAutoHz{false, true};

std::string B(int byte) { return std::string(1, static_cast<char>(byte)); }

// C is an int so that a failure message prints the code as a number and not as a raw character.
struct TypedRow {
  int C;
  Writes OffHz, HzOn, AutoHz;
};

TEST(KeyboardEncoderTest, TypedCharacterInEachMode) {
  // With HZ on, characters from ! to | follow a # in a write of their own: # and A are the
  // seven-bit form of 0xA3 0xC1, the full-width A. A space becomes !!, the form of 0xA1 0xA1.
  // Codes from 0x80 up lose their high bit and get no prefix, so 0xD6 0xD0 goes out as VP. Auto HZ
  // differs only at Return, typed as 0x0D or 0x8D, where ~{ follows as a second write.
  const std::vector<TypedRow> rows = {
      {0x00, {}, {}, {}},
      {0x08, {"\x7f"}, {B(0x08)}, {B(0x08)}},
      {0x0D, {"\r"}, {"\r"}, {"\r", "~{"}},
      {0x01, {B(0x01)}, {B(0x01)}, {B(0x01)}},
      {0x0A, {"\n"}, {"\n"}, {"\n"}},
      {0x1B, {"\x1b"}, {"\x1b"}, {"\x1b"}},
      {0x1F, {B(0x1F)}, {B(0x1F)}, {B(0x1F)}},
      {0x20, {" "}, {"!!"}, {"!!"}},
      {'!', {"!"}, {"#", "!"}, {"#", "!"}},
      {'#', {"#"}, {"#", "#"}, {"#", "#"}},
      {'A', {"A"}, {"#", "A"}, {"#", "A"}},
      {'z', {"z"}, {"#", "z"}, {"#", "z"}},
      {'|', {"|"}, {"#", "|"}, {"#", "|"}},
      {'{', {"{"}, {"{"}, {"{"}},
      {'}', {"}"}, {"}"}, {"}"}},
      {'~', {"~"}, {"~"}, {"~"}},
      {0x7F, {"\x7f"}, {"\x7f"}, {"\x7f"}},
      {0x80, {B(0x80)}, {}, {}},
      {0x88, {B(0x88)}, {B(0x08)}, {B(0x08)}},
      {0x8D, {B(0x8D)}, {"\r"}, {"\r", "~{"}},
      {0xA0, {B(0xA0)}, {" "}, {" "}},
      {0xD6, {B(0xD6)}, {"V"}, {"V"}},
      {0xD0, {B(0xD0)}, {"P"}, {"P"}},
      {0xFB, {B(0xFB)}, {"{"}, {"{"}},
      {0xFF, {B(0xFF)}, {"\x7f"}, {"\x7f"}},
  };
  for (const TypedRow& row : rows) {
    const auto c = static_cast<unsigned char>(row.C);
    EXPECT_EQ(SendTypedChar(c, kOffHz), row.OffHz) << "Off HZ " << row.C;
    EXPECT_EQ(SendTypedChar(c, kHzOn), row.HzOn) << "HZ on " << row.C;
    EXPECT_EQ(SendTypedChar(c, kAutoHz), row.AutoHz) << "Auto HZ " << row.C;
  }
}

TEST(KeyboardEncoderTest, EveryHzOnWriteIsSevenBit) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int c = 0; c < 256; ++c)
    for (const std::string& write : SendTypedChar(static_cast<unsigned char>(c), kHzOn))
      for (unsigned char b : write) EXPECT_LT(b, 0x80) << c;
}

TEST(KeyboardEncoderTest, EditingKeys) {
  struct Row {
    EditingKey Key;
    Writes Sent;
  };
  const std::vector<Row> rows = {
      {EditingKey::Left, {"\x1b[D"}}, {EditingKey::Right, {"\x1b[C"}},
      {EditingKey::Up, {"\x1b[A"}},   {EditingKey::Down, {"\x1b[B"}},
      {EditingKey::Home, {"\x1b[H"}}, {EditingKey::End, {"\x1b[K"}},
      {EditingKey::Delete, {"\x7f"}}, {EditingKey::Other, {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SendEditingKey(row.Key, false), row.Sent) << static_cast<int>(row.Key);
    // With the second argument true, no key in the table sends anything.
    EXPECT_EQ(SendEditingKey(row.Key, true), Writes{}) << static_cast<int>(row.Key);
  }
}

enum class Command { HzOn, HzOff, AutoHz, RightButton };

// Gives the four commands one signature for the table. Turning Auto HZ on is the only one that
// sends something; the others just change the mode.
Writes RunCommand(Command command, InputMode& mode) {
  switch (command) {
    case Command::HzOn:
      TurnHzOn(mode);
      return {};
    case Command::HzOff:
      TurnHzOff(mode);
      return {};
    case Command::AutoHz:
      return TurnAutoHzOn(mode);
    case Command::RightButton:
      ToggleInputMode(mode);
      return {};
  }
  return {};
}

bool operator==(const InputMode& a, const InputMode& b) {
  return a.HzInputOff == b.HzInputOff && a.AutoHzAfterReturn == b.AutoHzAfterReturn;
}

TEST(KeyboardEncoderTest, ModeTransitions) {
  struct Row {
    const char* Name;
    InputMode From;
    Command Given;
    InputMode To;
    Writes Sent;
  };
  // HzOn leaves AutoHzAfterReturn alone, so from Auto HZ it changes nothing, while HzOff and the
  // right button both lead from there to Off HZ. Auto HZ sends ~{ each time, even if it is already
  // on.
  const std::vector<Row> rows = {
      {"OffHz-101", kOffHz, Command::HzOn, kHzOn, {}},
      {"OffHz-102", kOffHz, Command::HzOff, kOffHz, {}},
      {"OffHz-103", kOffHz, Command::AutoHz, kAutoHz, {"~{"}},
      {"OffHz-right", kOffHz, Command::RightButton, kHzOn, {}},
      {"HzOn-101", kHzOn, Command::HzOn, kHzOn, {}},
      {"HzOn-102", kHzOn, Command::HzOff, kOffHz, {}},
      {"HzOn-103", kHzOn, Command::AutoHz, kAutoHz, {"~{"}},
      {"HzOn-right", kHzOn, Command::RightButton, kOffHz, {}},
      {"AutoHz-101", kAutoHz, Command::HzOn, kAutoHz, {}},
      {"AutoHz-102", kAutoHz, Command::HzOff, kOffHz, {}},
      {"AutoHz-103", kAutoHz, Command::AutoHz, kAutoHz, {"~{"}},
      {"AutoHz-right", kAutoHz, Command::RightButton, kOffHz, {}},
  };
  for (const Row& row : rows) {
    InputMode mode = row.From;
    EXPECT_EQ(RunCommand(row.Given, mode), row.Sent) << row.Name;
    // Compared with == inside EXPECT_TRUE because gtest's own templates would not find an operator
    // declared in this unnamed namespace.
    EXPECT_TRUE(mode == row.To) << row.Name;
  }
}

TEST(KeyboardEncoderTest, HzOnAfterAutoKeepsOpenerAfterReturn) {
  InputMode mode;
  EXPECT_EQ(TurnAutoHzOn(mode), Writes{"~{"});
  TurnHzOn(mode);
  // The extra parentheses keep the macro from splitting its argument at the comma in the braces.
  EXPECT_EQ(SendTypedChar('\r', mode), (Writes{"\r", "~{"}));
  // Toggling leaves for Off HZ and clears the automatic opener too, so Return then sends a single
  // write and A goes out without #.
  ToggleInputMode(mode);
  EXPECT_EQ(SendTypedChar('\r', mode), Writes{"\r"});
  EXPECT_EQ(SendTypedChar('A', mode), Writes{"A"});
}

// What a Unicode character is typed as: a line carries ASCII and GB2312 pairs only.
TEST(KeyboardEncoderTest, CodesOfACharacter) {
  struct Row {
    const char* Name;
    char32_t Ch;
    std::string Codes;  // empty: not sent
  };
  // Characters from U+0080 to U+00FF are not sent as bytes of the same value: U+00D7 becomes the
  // pair 0xA1 0xC1, and U+00A9, which has no pair, sends nothing.
  const std::vector<Row> rows = {
      {"Nul", 0, std::string(1, '\0')},
      {"Control", 0x0D, "\r"},
      {"Ascii", 'A', "A"},
      {"Del", 0x7F, "\x7f"},
      {"C1Control", 0x80, ""},
      {"NoBreakSpace", 0xA0, ""},
      {"Copyright", 0xA9, ""},
      {"Degree", 0xB0, "\xa1\xe3"},
      {"PlusMinus", 0xB1, "\xa1\xc0"},
      {"Times", 0xD7, "\xa1\xc1"},
      {"EAcute", 0xE9, "\xa8\xa6"},
      {"YDiaeresis", 0xFF, ""},
      {"Hanzi", 0x4E2D, "\xd6\xd0"},
      {"IdeographicSpace", 0x3000, "\xa1\xa1"},
      {"Euro", 0x20AC, ""},
      {"LoneSurrogate", 0xD800, ""},
      {"Emoji", 0x1F600, ""},
      {"BeyondUnicode", 0x110000, ""},
  };
  for (const Row& row : rows) {
    const TypedCodes typed = CodesOfChar(row.Ch);
    // Built from Count, so the NUL character gives a string of one byte, distinct from the empty
    // string for a character that is not sent.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(typed.Codes), typed.Count), row.Codes)
        << row.Name;
  }
}

}  // namespace
}  // namespace qilfen
