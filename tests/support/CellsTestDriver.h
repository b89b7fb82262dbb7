// Test driver only: a small ECMA-48 reader that turns a byte stream into calls on a
// CellScreen, so the screen can be checked against other terminals before the ANSI grammar
// table exists. It knows just the controls and sequences the cell screen has.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/CellScreen.h"
#include "core/Encoding.h"

namespace qilfen::test {

// Screen: CellScreen, or anything with its operations (a benchmark records them).
template <class Screen>
class BasicCellsTestDriver {
 public:
  // The screen is held by reference and must outlive the driver.
  BasicCellsTestDriver(Screen& screen, Encoding encoding) : m_screen(screen), m_decoder(encoding) {}

  // Decodes the bytes and deals the characters out, either as a printable run or one at a time to
  // Step. The parser state and the parameters are members, so a control sequence may be split
  // between two calls.
  void Feed(std::string_view bytes) {
    m_text.clear();
    m_decoder.Decode(bytes, m_text);
    const std::u32string_view text = m_text;
    for (size_t i = 0; i < text.size();) {
      // Text in the ground state goes to the screen as one run.
      size_t n = 0;
      // A run stops before the first control or DEL. Inside a sequence n stays 0, so printable
      // characters such as the digits of a parameter go to Step and not to the screen.
      if (m_state == State::Ground) {
        while (i + n < text.size() && text[i + n] >= 0x20 && text[i + n] != 0x7F &&
               text[i + n] != 0x1B) {
          ++n;
        }
      }
      if (n > 0) {
        m_screen.Print(text.substr(i, n));
        i += n;
      } else {
        // The index moves on here whatever Step does, which guarantees that the loop ends.
        Step(text[i++]);
      }
    }
  }

 private:
  enum class State { Ground, Escape, EscapeIntermediate, Csi, String };

  void Step(char32_t ch) {
    if (ch == 0x1B) {
      m_state = State::Escape;
      return;
    }
    switch (m_state) {
      case State::Ground:
        if (ch < 0x20 || ch == 0x7F) {
          Control(ch);
        } else {
          m_screen.Print(ch);
        }
        return;
      case State::Escape:
        Escape(ch);
        return;
      case State::EscapeIntermediate:
        // For ESC ( B, the parenthesis leads into this state and the B ends it without reaching
        // the screen.
        if (ch >= 0x30 && ch <= 0x7E) m_state = State::Ground;  // SCS and the like: swallowed
        return;
      case State::Csi:
        Csi(ch);
        return;
      case State::String:
        // The contents of a string are dropped. Besides an escape, which Step handles first, only
        // BEL ends it.
        if (ch == 0x07) m_state = State::Ground;
        return;
    }
  }

  void Control(char32_t ch) {
    switch (ch) {
      case 0x08:
        m_screen.Backspace();
        break;
      case 0x09:
        m_screen.Tab();
        break;
      case 0x0A:
      case 0x0B:
      case 0x0C:
        m_screen.LineFeed();
        break;
      case 0x0D:
        m_screen.CarriageReturn();
        break;
      default:
        break;
    }
  }

  void Escape(char32_t ch) {
    // Ground is the default for what follows; only the cases that open something longer set
    // another state.
    m_state = State::Ground;
    switch (ch) {
      case '[':
        m_state = State::Csi;
        // The list starts with one omitted parameter, marked -1, so it is not empty and back() in
        // Csi is valid.
        m_params.assign(1, -1);
        m_private = false;
        m_intermediate = false;
        return;
      case ']':
      case 'P':
      case '_':
      case '^':
        m_state = State::String;
        return;
      case 'D':
        m_screen.Index();
        return;
      case 'E':
        m_screen.NextLine();
        return;
      case 'M':
        m_screen.ReverseIndex();
        return;
      case '7':
        m_screen.SaveCursor();
        return;
      case '8':
        m_screen.RestoreCursor();
        return;
      case 'c':
        m_screen.Reset();
        return;
      case 'H':
        m_screen.SetTabStop();
        return;
      case '\\':
        return;  // the end of a string
      default:
        if (ch >= 0x20 && ch <= 0x2F) m_state = State::EscapeIntermediate;
        return;
    }
  }

  // The fallback stands in only for a missing or omitted parameter. An explicit 0 is passed on as
  // 0, so CSI 0 A calls CursorUp(0) while CSI A calls CursorUp(1).
  int Param(size_t i, int fallback) const {
    return i < m_params.size() && m_params[i] >= 0 ? m_params[i] : fallback;
  }

  void Csi(char32_t ch) {
    if (ch >= '0' && ch <= '9') {
      int& p = m_params.back();
      // The first digit replaces the -1, so 12 goes from -1 to 1 to 12. The cap after each digit
      // keeps the next multiplication well inside an int however many digits come.
      p = std::min((p < 0 ? 0 : p) * 10 + static_cast<int>(ch - '0'), 32767);
      return;
    }
    if (ch == ';' || ch == ':') {
      // A separator opens a new omitted parameter, so "5;" gives 5 and -1. Colon and semicolon are
      // treated alike.
      m_params.push_back(-1);
      return;
    }
    if (ch == '?') {
      m_private = true;
      return;
    }
    if (ch >= 0x20 && ch <= 0x2F) {
      m_intermediate = true;
      return;
    }
    // What is no final byte is either executed as a control or ignored, and the sequence goes on
    // collecting afterwards.
    if (ch < 0x40 || ch > 0x7E) {
      if (ch < 0x20) Control(ch);  // C0 inside a sequence acts at once
      return;
    }
    m_state = State::Ground;
    // A sequence with an intermediate byte is read to its end and has no effect, so its final byte
    // isn't taken for the plain command of the same letter.
    if (m_intermediate) return;
    if (m_private) {
      if (ch == 'h' || ch == 'l') {
        // One sequence can switch several modes; they are applied from left to right, with h
        // setting and l resetting.
        for (int mode : m_params) m_screen.SetPrivateMode(mode, ch == 'h');
      }
      return;
    }
    // A count left out means 1. Commands with another default, such as the erases with 0, ask
    // Param themselves.
    const int n = Param(0, 1);
    switch (ch) {
      case 'A':
        m_screen.CursorUp(n);
        break;
      case 'B':
        m_screen.CursorDown(n);
        break;
      case 'C':
        m_screen.CursorForward(n);
        break;
      case 'D':
        m_screen.CursorBackward(n);
        break;
      case 'E':
        m_screen.CursorNextLine(n);
        break;
      case 'F':
        m_screen.CursorPrecedingLine(n);
        break;
      case 'G':
      case '`':
        m_screen.CursorColumn(n);
        break;
      case 'd':
        m_screen.CursorLine(n);
        break;
      case 'H':
      case 'f':
        m_screen.CursorPosition(Param(0, 1), Param(1, 1));
        break;
      case 'J':
        m_screen.EraseInDisplay(Param(0, 0));
        break;
      case 'K':
        m_screen.EraseInLine(Param(0, 0));
        break;
      case 'L':
        m_screen.InsertLines(n);
        break;
      case 'M':
        m_screen.DeleteLines(n);
        break;
      case '@':
        m_screen.InsertCharacters(n);
        break;
      case 'P':
        m_screen.DeleteCharacters(n);
        break;
      case 'X':
        m_screen.EraseCharacters(n);
        break;
      case 'b':
        m_screen.RepeatCharacter(n);
        break;
      case 'S':
        m_screen.ScrollUp(n);
        break;
      case 'T':
        m_screen.ScrollDown(n);
        break;
      case 'r':
        // Omitted margins are passed as 0, which leaves it to the screen to choose the limits.
        m_screen.SetScrollRegion(Param(0, 0), Param(1, 0));
        break;
      case 'g':
        m_screen.ClearTabStop(Param(0, 0));
        break;
      case 'm':
        // The whole list goes over unchanged, so the screen has to deal with -1 for omitted
        // values: CSI m alone arrives as a single -1.
        m_screen.SelectGraphicRendition(m_params);
        break;
      default:
        break;
    }
  }

  Screen& m_screen;
  Decoder m_decoder;
  // Kept as a member so its storage can be reused. The run given to Print is a view into it and
  // holds only until the next Feed.
  std::u32string m_text;
  State m_state = State::Ground;
  std::vector<int> m_params;
  bool m_private = false;
  bool m_intermediate = false;
};

using CellsTestDriver = BasicCellsTestDriver<CellScreen>;

}  // namespace qilfen::test
