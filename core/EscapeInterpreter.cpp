#include "core/EscapeInterpreter.h"

#include <algorithm>

namespace qilfen {

namespace {

constexpr unsigned char kEsc = 27;
constexpr std::size_t kMaxDigits = 255;
constexpr int kMaxParam = 32767;  // longer numbers count as this
constexpr int kMaxRun = 1 << 16;

bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }
bool IsLetter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
// What PutChar writes as a character.
bool IsPrintable(unsigned char b) { return b >= 32 && b != 127; }

}  // namespace

EscapeInterpreter::EscapeInterpreter(ScreenBuffer& buffer, TerminalDisplay& display)
    : m_buffer(buffer), m_display(display) {
  CsiDigits.reserve(kMaxDigits);
  m_buffer.SetBeepSink(&m_display);
}

void EscapeInterpreter::InterpretByte(unsigned char b) {
  switch (Mode) {
    case State::Sequence:
      InsideSequence(b);
      return;
    case State::Escape:
      if (b == kEsc) return;  // a run of ESC counts as one
      Mode = State::Ground;
      if (b == '[') {
        Mode = State::Sequence;
      } else {
        // ESC M returns the carriage: no reverse index, no new line.
        FeedChar(b == 'M' ? 13 : b);
      }
      return;
    case State::Ground:
      if (b == kEsc) {
        Mode = State::Escape;
      } else {
        FeedChar(b);  // '[' and 'M' are characters here
      }
      return;
  }
}

void EscapeInterpreter::InterpretBytes(const unsigned char* bytes, std::size_t count) {
  const unsigned char* p = bytes;
  const unsigned char* const end = bytes + count;
  while (p < end) {
    if (Mode == State::Ground && IsPrintable(*p)) {
      const unsigned char* run = p + 1;
      while (run < end && IsPrintable(*run) && run - p < kMaxRun) ++run;
      const int handled = m_buffer.PutPrintable(p, static_cast<int>(run - p));
      if (handled == 0) {
        FeedChar(*p++);  // the character that opens a new line
        continue;
      }
      m_display.ScrollCursorIntoViewFor(handled);
      p += handled;
    } else if (Mode == State::Sequence && IsDigit(*p)) {
      const unsigned char* run = p + 1;
      while (run < end && IsDigit(*run)) ++run;
      const std::size_t room = kMaxDigits - CsiDigits.size();
      CsiDigits.append(reinterpret_cast<const char*>(p),
                       std::min<std::size_t>(room, static_cast<std::size_t>(run - p)));
      p = run;
    } else {
      InterpretByte(*p++);
    }
  }
}

void EscapeInterpreter::FeedChar(unsigned char c) {
  if (c == 0) return;
  if (m_buffer.PutChar(c)) m_display.ScrollUpOneLine();
  m_display.ScrollCursorIntoView();
}

int16_t EscapeInterpreter::TakeParam(int16_t& p) {
  if (CsiDigits.empty()) {
    p = 1;
    return p;
  }
  int value = 0;
  for (char digit : CsiDigits) {
    value = std::min(value * 10 + (digit - '0'), kMaxParam);
    if (value == kMaxParam) break;  // it stays there
  }
  p = static_cast<int16_t>(value);
  return p;
}

void EscapeInterpreter::InsideSequence(unsigned char b) {
  if (IsDigit(b)) {
    if (CsiDigits.size() < kMaxDigits) CsiDigits.push_back(static_cast<char>(b));
    return;
  }
  if (b == ';') {
    TakeParam(CsiParam1);
    CsiDigits.clear();
    return;
  }
  if (IsLetter(b)) {
    RunCommand(b);  // letters that are no command only end the sequence
    m_display.ScrollCursorIntoView();
    Mode = State::Ground;
  }
  // Any other byte is swallowed and discards what was collected, as the letter does.
  CsiDigits.clear();
  CsiParam1 = NoParam;
}

// The commands, in the order of their table. n is TakeParam(CsiParam1); every move goes
// through the buffer's clamp.
void EscapeInterpreter::RunCommand(unsigned char letter) {
  ScreenBuffer& buf = m_buffer;
  switch (letter) {
    case 'A':  // ESC [ n A: up n rows
      buf.MoveCursorToRow(buf.CursorRow - TakeParam(CsiParam1));
      break;
    case 'B':  // ESC [ n B: down n rows
      buf.MoveCursorToRow(buf.CursorRow + TakeParam(CsiParam1));
      break;
    case 'C':  // ESC [ n C: right n columns
      buf.MoveCursorToColumn(buf.CursorColumn + TakeParam(CsiParam1));
      break;
    case 'D':  // ESC [ n D: left n columns
      buf.MoveCursorToColumn(buf.CursorColumn - TakeParam(CsiParam1));
      break;
    case 'H':
    case 'f':  // ESC [ row ; col H or f; without a ';' the home position
      if (CsiParam1 == NoParam) {
        buf.MoveCursorToColumn(0);
        buf.MoveCursorToRow(1);
      } else {
        TakeParam(CsiParam2);
        buf.MoveCursorToColumn(CsiParam2 - 1);
        buf.MoveCursorToRow(CsiParam1);
      }
      // The line keeps its text but loses its inverse ranges from the cursor on.
      buf.EraseLineFromCursor(false);
      break;
    case 'J': {  // ESC [ 1 J (or none): erase below; ESC [ 2 J: erase all; others nothing
      const int16_t n = TakeParam(CsiParam1);
      if (n == 1 || n == 2) {
        if (n == 1) {
          buf.EraseBelow();
        } else {
          buf.EraseAll();
        }
        // Empty lines are not drawn, so the background erase is what clears them.
        m_display.RepaintErased();
      }
      break;
    }
    case 'K':  // ESC [ K: erase to the end of the line; a number is ignored
      buf.EraseLineFromCursor(true);
      break;
    case 'h':  // ESC [ 7 h: auto-wrap on
      if (TakeParam(CsiParam1) == 7) buf.AutoWrap = true;
      break;
    case 'l':  // ESC [ 7 l: auto-wrap off
      if (TakeParam(CsiParam1) == 7) buf.AutoWrap = false;
      break;
    case 'm':  // ESC [ 7 m: inverse on at the cursor; any other value: off
      buf.SetInverse(TakeParam(CsiParam1));
      break;
    default:
      break;
  }
}

}  // namespace qilfen
