/*
 * Turns a key press or a piece of text into the bytes to send on the line. Keys with one plain
 * byte are answered directly, while the others are looked up in a table and wrapped in a CSI or
 * SS3 sequence chosen by the modifiers and the cursor mode. Text goes character by character
 * through the encoding, with line ends made CR. Nothing is kept between calls.
 */
#include "core/AnsiKeys.h"

namespace qilfen {

namespace {

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kSs3 = "\x1bO";

struct KeyRow {
  char Final;  // the final byte; '~' with Number for the keypad and F5-F12
  int Number;
  bool Cursor;  // SS3 in application cursor mode, CSI otherwise
  bool Ss3;     // always SS3 without modifiers (F1-F4)
};

// The numbers are listed rather than computed because they have gaps: F5 is 15 but F6 is 17, and
// F10 is 21 but F11 is 23.
KeyRow Row(AnsiKey key) {
  switch (key) {
    case AnsiKey::Up:
      return {'A', 0, true, false};
    case AnsiKey::Down:
      return {'B', 0, true, false};
    case AnsiKey::Right:
      return {'C', 0, true, false};
    case AnsiKey::Left:
      return {'D', 0, true, false};
    case AnsiKey::Home:
      return {'H', 0, true, false};
    case AnsiKey::End:
      return {'F', 0, true, false};
    case AnsiKey::Insert:
      return {'~', 2, false, false};
    case AnsiKey::Delete:
      return {'~', 3, false, false};
    case AnsiKey::PageUp:
      return {'~', 5, false, false};
    case AnsiKey::PageDown:
      return {'~', 6, false, false};
    case AnsiKey::F1:
      return {'P', 0, false, true};
    case AnsiKey::F2:
      return {'Q', 0, false, true};
    case AnsiKey::F3:
      return {'R', 0, false, true};
    case AnsiKey::F4:
      return {'S', 0, false, true};
    case AnsiKey::F5:
      return {'~', 15, false, false};
    case AnsiKey::F6:
      return {'~', 17, false, false};
    case AnsiKey::F7:
      return {'~', 18, false, false};
    case AnsiKey::F8:
      return {'~', 19, false, false};
    case AnsiKey::F9:
      return {'~', 20, false, false};
    case AnsiKey::F10:
      return {'~', 21, false, false};
    case AnsiKey::F11:
      return {'~', 23, false, false};
    case AnsiKey::F12:
      return {'~', 24, false, false};
    default:
      return {0, 0, false, false};
  }
}

}  // namespace

std::string AnsiKeyBytes(AnsiKey key, int modifiers, const AnsiKeyModes& modes) {
  const int held = modifiers & (AnsiShift | AnsiAlt | AnsiControl);
  const std::string alt = (held & AnsiAlt) != 0 ? "\x1b" : "";
  switch (key) {
    case AnsiKey::Backspace:
      // The != works as an exclusive or: Control swaps the two codes. With BackspaceSendsBs set,
      // plain Backspace sends 08 and Control+Backspace sends 7f.
      return alt + (modes.BackspaceSendsBs != ((held & AnsiControl) != 0) ? "\x08" : "\x7f");
    case AnsiKey::Enter:
      return alt + "\r";
    case AnsiKey::Escape:
      return alt + "\x1b";
    case AnsiKey::Tab:
      // Shift+Tab has a single form, so Alt adds no ESC to it.
      return (held & AnsiShift) != 0 ? std::string(kCsi) + "Z" : alt + "\t";
    default:
      break;
  }
  const KeyRow row = Row(key);
  std::string out;
  // Tested first, so a modifier overrides both SS3 forms, even in application cursor mode.
  if (held != 0) {
    // xterm: CSI 1 ; m X for the letter keys, CSI n ; m ~ for the numbered ones.
    out = kCsi;
    out += std::to_string(row.Number == 0 ? 1 : row.Number);
    out += ';';
    // The flags are sent as they are, so their values must be those of xterm: Shift 1, Alt 2,
    // Control 4. Shift+Up then gives ESC [ 1 ; 2 A, and Shift+F5 gives ESC [ 15 ; 2 ~.
    out += std::to_string(1 + held);
  } else if (row.Ss3 || (row.Cursor && modes.ApplicationCursor)) {
    out = kSs3;
  } else {
    out = kCsi;
    if (row.Number != 0) out += std::to_string(row.Number);
  }
  out += row.Final;
  return out;
}

std::string AnsiTextBytes(Encoding encoding, std::u32string_view text, bool bracketed,
                          int* skipped) {
  std::string out;
  if (bracketed) out += "\x1b[200~";
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t ch = text[i];
    // Steps over the LF of a CR LF pair while ch stays CR, so "a\r\nb\nc" goes out with one CR at
    // each break.
    if (ch == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    if (ch == U'\n') ch = U'\r';
    // Inside a bracketed paste ESC would end it early: it is not sent.
    if ((bracketed && ch == 0x1b) || !EncodeCharacter(encoding, ch, out)) {
      // Adds to the caller's count without resetting it; a null pointer means no count is wanted.
      if (skipped != nullptr) ++*skipped;
    }
  }
  if (bracketed) out += "\x1b[201~";
  return out;
}

}  // namespace qilfen
