// The ANSI profile's keys as xterm sends them by default, and typed text in each encoding.
#include <gtest/gtest.h>

#include "core/AnsiKeys.h"

namespace qilfen {
namespace {

TEST(AnsiKeys, XtermDefaults) {
  struct Row {
    AnsiKey Key;
    // 0 or an OR of the modifier flags.
    int Modifiers;
    bool Application;
    const char* Bytes;
  };
  // The function key rows stand at the gaps in the numbering: F5 is 15 but F6 is 17, F10 is 21 but
  // F11 is 23, so codes that simply count up fail. For the modifiers, End with Alt and Ctrl gives
  // 1 + 2 + 4 = 7.
  const Row rows[] = {
      {AnsiKey::Up, 0, false, "\x1b[A"},
      {AnsiKey::Down, 0, false, "\x1b[B"},
      {AnsiKey::Right, 0, true, "\x1bOC"},
      {AnsiKey::Left, 0, true, "\x1bOD"},
      {AnsiKey::Home, 0, false, "\x1b[H"},
      {AnsiKey::End, 0, false, "\x1b[F"},
      {AnsiKey::Home, 0, true, "\x1bOH"},
      {AnsiKey::Insert, 0, false, "\x1b[2~"},
      {AnsiKey::Delete, 0, true, "\x1b[3~"},
      {AnsiKey::PageUp, 0, false, "\x1b[5~"},
      {AnsiKey::PageDown, 0, false, "\x1b[6~"},
      {AnsiKey::F1, 0, false, "\x1bOP"},
      {AnsiKey::F4, 0, true, "\x1bOS"},
      {AnsiKey::F5, 0, false, "\x1b[15~"},
      {AnsiKey::F6, 0, false, "\x1b[17~"},
      {AnsiKey::F10, 0, false, "\x1b[21~"},
      {AnsiKey::F11, 0, false, "\x1b[23~"},
      {AnsiKey::F12, 0, false, "\x1b[24~"},
      // Modifiers: 1 + Shift 1 + Alt 2 + Ctrl 4, SS3 given up for CSI.
      {AnsiKey::Up, AnsiShift, true, "\x1b[1;2A"},
      {AnsiKey::Left, AnsiControl, false, "\x1b[1;5D"},
      {AnsiKey::End, AnsiAlt | AnsiControl, false, "\x1b[1;7F"},
      {AnsiKey::F1, AnsiControl, false, "\x1b[1;5P"},
      {AnsiKey::F5, AnsiShift, false, "\x1b[15;2~"},
      {AnsiKey::Delete, AnsiShift | AnsiAlt | AnsiControl, false, "\x1b[3;8~"},
      {AnsiKey::Backspace, 0, false, "\x7f"},
      {AnsiKey::Backspace, AnsiAlt, false, "\x1b\x7f"},
      {AnsiKey::Backspace, AnsiControl, false, "\x08"},
      {AnsiKey::Enter, 0, true, "\r"},
      {AnsiKey::Enter, AnsiAlt, false, "\x1b\r"},
      {AnsiKey::Tab, 0, false, "\t"},
      {AnsiKey::Tab, AnsiShift, false, "\x1b[Z"},
      {AnsiKey::Escape, 0, false, "\x1b"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(AnsiKeyBytes(r.Key, r.Modifiers, {.ApplicationCursor = r.Application}), r.Bytes)
        << static_cast<int>(r.Key) << " " << r.Modifiers << " " << r.Application;
  }
  // The option swaps the two codes: in the table above plain Backspace is 0x7f and with Ctrl 0x08,
  // here it is the reverse.
  EXPECT_EQ(AnsiKeyBytes(AnsiKey::Backspace, 0, {.BackspaceSendsBs = true}), "\x08");
  EXPECT_EQ(AnsiKeyBytes(AnsiKey::Backspace, AnsiControl, {.BackspaceSendsBs = true}), "\x7f");
}

TEST(AnsiKeys, TextInTheEncodingWithWhatItCannotCarryCounted) {
  struct Row {
    Encoding Enc;
    std::u32string Text;
    bool Bracketed;
    std::string Bytes;
    // How many characters of Text gave no bytes.
    int Skipped;
  };
  // Some literals are split because a hex escape takes every hex digit that follows, so an a right
  // after \xad would join it. The line end row turns CR LF, LF and CR each into one CR and counts
  // nothing as skipped. In the last row the ESC is dropped and counted, and the rest, [201~, goes
  // out as plain text inside the bracket.
  const Row rows[] = {
      {Encoding::Utf8, U"中a", false,
       "\xe4\xb8\xad"
       "a",
       0},
      {Encoding::Gbk, U"中\u4e02", false, "\xd6\xd0\x81\x40", 0},  // a GBK-only character
      {Encoding::Big5, U"中文", false, "\xa4\xa4\xa4\xe5", 0},
      {Encoding::Gb2312, U"中\u4e02x", false, "\xd6\xd0x", 1},
      {Encoding::Big5, U"\U0001F600!", false, "!", 1},
      {Encoding::Utf8, U"a\r\nb\nc\rd", false, "a\rb\rc\rd", 0},
      {Encoding::Utf8, U"ls\n", true, "\x1b[200~ls\r\x1b[201~", 0},
      // ESC would end the bracket early.
      {Encoding::Utf8, U"a\x1b[201~b", true, "\x1b[200~a[201~b\x1b[201~", 1},
  };
  for (const Row& r : rows) {
    // Starts at 0 for each row, so that no count carries over from the row before.
    int skipped = 0;
    EXPECT_EQ(AnsiTextBytes(r.Enc, r.Text, r.Bracketed, &skipped), r.Bytes);
    EXPECT_EQ(skipped, r.Skipped);
  }
}

}  // namespace
}  // namespace qilfen
