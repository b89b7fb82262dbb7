#include "core/EscapeInterpreter.h"

#include <algorithm>

namespace qilfen {

EscapeInterpreter::EscapeInterpreter(ScreenBuffer& buffer, TerminalDisplay& display)
    : ClassicParser(*this), m_buffer(buffer), m_display(display) {
  m_buffer.SetBeepSink(&m_display);
}

void EscapeInterpreter::Text(const unsigned char* bytes, int count) {
  if (count == 1) {
    FeedChar(*bytes);
    return;
  }
  while (count > 0) {
    const int handled = m_buffer.PutPrintable(bytes, count);
    if (handled == 0) {
      FeedChar(*bytes++);  // the character that opens a new line
      --count;
      continue;
    }
    m_display.ScrollCursorIntoViewFor(handled);
    bytes += handled;
    count -= handled;
  }
}

// The parser's loop and the consumer's steps in one unit, so they inline into each other.
void EscapeInterpreter::InterpretByte(unsigned char b) { Feed(b); }

void EscapeInterpreter::InterpretBytes(const unsigned char* bytes, std::size_t count) {
  Feed(bytes, count);
}

void EscapeInterpreter::FeedChar(unsigned char c) {
  if (c == 0) return;
  if (m_buffer.PutChar(c)) m_display.ScrollUpOneLine();
  m_display.ScrollCursorIntoView();
}

// The commands, in the order of their table. n is the number collected last (1 when none),
// read only by the commands that take it;
// every move goes through the buffer's clamp. Letters that are no command only end the
// sequence, and every letter brings the cursor into view.
void EscapeInterpreter::Sequence(const SequenceEvent& sequence) {
  ScreenBuffer& buf = m_buffer;
  switch (sequence.Final) {
    case 'A':  // ESC [ n A: up n rows
      buf.MoveCursorToRow(buf.CursorRow - sequence.Last());
      break;
    case 'B':  // ESC [ n B: down n rows
      buf.MoveCursorToRow(buf.CursorRow + sequence.Last());
      break;
    case 'C':  // ESC [ n C: right n columns
      buf.MoveCursorToColumn(buf.CursorColumn + sequence.Last());
      break;
    case 'D':  // ESC [ n D: left n columns
      buf.MoveCursorToColumn(buf.CursorColumn - sequence.Last());
      break;
    case 'H':
    case 'f':  // ESC [ row ; col H or f; without a ';' the home position
      if (sequence.Stored == NoParam) {
        buf.MoveCursorToColumn(0);
        buf.MoveCursorToRow(1);
      } else {
        CsiParam2 = sequence.Last();
        buf.MoveCursorToColumn(CsiParam2 - 1);
        buf.MoveCursorToRow(sequence.Stored);
      }
      // The line keeps its text but loses its inverse ranges from the cursor on.
      buf.EraseLineFromCursor(false);
      break;
    case 'J': {  // ESC [ 1 J (or none): erase below; ESC [ 2 J: erase all; others nothing
      const int16_t n = sequence.Last();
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
      if (sequence.Last() == 7) buf.AutoWrap = true;
      break;
    case 'l':  // ESC [ 7 l: auto-wrap off
      if (sequence.Last() == 7) buf.AutoWrap = false;
      break;
    case 'm':  // ESC [ 7 m: inverse on at the cursor; any other value: off
      buf.SetInverse(sequence.Last());
      break;
    default:
      break;
  }
  m_display.ScrollCursorIntoView();
}

}  // namespace qilfen
