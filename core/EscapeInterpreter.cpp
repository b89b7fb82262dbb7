#include "core/EscapeInterpreter.h"

#include <algorithm>

namespace qilfen {

namespace {

constexpr unsigned char kEsc = 27;
constexpr std::size_t kMaxDigits = 255;
constexpr int kMaxParam = 32767;  // longer numbers count as this

bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }
bool IsLetter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// Upper bound first, as the commands define it, then the lower bound that keeps the
// cursor on the screen. Computed in int, so no parameter can wrap the cursor around.
int16_t ClampRow(int row) { return static_cast<int16_t>(std::max(std::min(row, kScreenRows), 1)); }
int16_t ClampColumn(int column) {
  return static_cast<int16_t>(std::max(std::min(column, kScreenColumns), 0));
}

}  // namespace

EscapeInterpreter::EscapeInterpreter(ScreenBuffer& buffer, TerminalDisplay& display)
    : m_buffer(buffer), m_display(display) {
  CsiDigits.reserve(kMaxDigits);
  m_buffer.SetBeepSink(&m_display);
}

void EscapeInterpreter::InterpretByte(unsigned char b) {
  if (InCsi) {
    InsideSequence(b);
  } else if (b == kEsc) {
    EscapeSeen = true;  // a run of ESC counts as one
  } else if (b == '[') {
    if (EscapeSeen) {
      InCsi = true;
    } else {
      FeedChar(b);
    }
  } else if (b == 'M') {
    // ESC M returns the carriage: no reverse index, no new line.
    FeedChar(EscapeSeen ? 13 : b);
  } else {
    FeedChar(b);
  }
  if (EscapeSeen && b != kEsc) EscapeSeen = false;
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
  for (char digit : CsiDigits) value = std::min(value * 10 + (digit - '0'), kMaxParam);
  p = static_cast<int16_t>(value);
  return p;
}

void EscapeInterpreter::InsideSequence(unsigned char b) {
  if (IsDigit(b)) {
    if (CsiDigits.size() < kMaxDigits) CsiDigits.push_back(static_cast<char>(b));
  } else if (b == ';') {
    TakeParam(CsiParam1);
  } else if (IsLetter(b)) {
    RunCommand(b);  // letters that are no command only end the sequence
  }
  // Any other byte is swallowed; below it discards what was collected.

  if (IsLetter(b)) {
    m_display.ScrollCursorIntoView();
    InCsi = false;
  }
  if (!IsDigit(b)) {
    CsiDigits.clear();
    if (b != ';') CsiParam1 = NoParam;
  }
}

void EscapeInterpreter::RunCommand(unsigned char letter) {
  ScreenBuffer& buf = m_buffer;
  switch (letter) {
    case 'A':  // ESC [ n A: up n rows
      buf.CursorRow = ClampRow(buf.CursorRow - TakeParam(CsiParam1));
      break;
    case 'B':  // ESC [ n B: down n rows
      buf.CursorRow = ClampRow(buf.CursorRow + TakeParam(CsiParam1));
      break;
    case 'C':  // ESC [ n C: right n columns
      buf.CursorColumn = ClampColumn(buf.CursorColumn + TakeParam(CsiParam1));
      break;
    case 'D':  // ESC [ n D: left n columns
      buf.CursorColumn = ClampColumn(buf.CursorColumn - TakeParam(CsiParam1));
      break;
    case 'H':
    case 'f':  // ESC [ row ; col H: position; without a ';' the home position
      if (CsiParam1 == NoParam) {
        buf.CursorColumn = 0;
        buf.CursorRow = 1;
      } else {
        TakeParam(CsiParam2);
        buf.CursorColumn = ClampColumn(CsiParam2 - 1);
        buf.CursorRow = ClampRow(CsiParam1);
      }
      // The line keeps its text but loses its inverse ranges from the cursor on.
      buf.EraseLineFromCursor(false);
      break;
    case 'J': {  // ESC [ 1 J (or none): erase below; ESC [ 2 J: erase all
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
