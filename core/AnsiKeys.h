// What the ANSI profile sends for the keys that do not type a character, as xterm does by
// default: cursor keys as CSI or SS3 by DECCKM, the editing keypad as CSI n ~ (Home and End
// as CSI H and CSI F, SS3 in application cursor mode), F1-F4 as SS3 P-S, F5-F12 as
// CSI 15~..CSI 24~, modifiers as xterm's parameter 1 + Shift 1 + Alt 2 + Ctrl 4; Alt with
// any other key puts ESC before it. And the bytes of typed or pasted text in the line's
// encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Encoding.h"

namespace qilfen {

enum class AnsiKey : uint8_t {
  Up,
  Down,
  Right,
  Left,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Backspace,
  Enter,
  Tab,
  Escape,
};

enum AnsiModifier : uint8_t { AnsiShift = 1, AnsiAlt = 2, AnsiControl = 4 };

struct AnsiKeyModes {
  bool ApplicationCursor = false;  // DECCKM (?1)
  bool BackspaceSendsBs = false;   // 0x08 instead of DEL
};

// The bytes the key sends with the modifiers held (AnsiModifier bits).
std::string AnsiKeyBytes(AnsiKey key, int modifiers, const AnsiKeyModes& modes);

// Typed or pasted text in the encoding: line ends (CR LF, LF, CR) go as CR; a character the
// encoding cannot carry is left out and counted in skipped. Bracketed: between ESC [ 200 ~
// and ESC [ 201 ~, as a far end that asked for ?2004 wants a paste.
std::string AnsiTextBytes(Encoding encoding, std::u32string_view text, bool bracketed,
                          int* skipped = nullptr);

}  // namespace qilfen
