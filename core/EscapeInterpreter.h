// The receive-side escape interpreter: the Classic parser's events applied to the screen
// buffer with this terminal's own meanings of ESC [ params letter (the command table in
// Sequence), every text and control byte put on the screen as a character, and the view
// kept in step through TerminalDisplay.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/EscapeParser.h"
#include "core/ScreenBuffer.h"

namespace qilfen {

// What the interpreter asks of the window that shows the buffer.
class TerminalDisplay : public BeepSink {
 public:
  // Marks the cursor's line dirty and scrolls so the cursor row is visible.
  virtual void ScrollCursorIntoView() = 0;
  // ScrollCursorIntoView for each of count characters just put on the cursor's line; a
  // display may stop early once the calls left would change nothing.
  virtual void ScrollCursorIntoViewFor(int count) {
    for (int i = 0; i < count; ++i) ScrollCursorIntoView();
  }
  // Scrolls the client area up by one line and paints the uncovered strip at once.
  virtual void ScrollUpOneLine() = 0;
  // Invalidates the whole client area with background erase and repaints at once.
  virtual void RepaintErased() = 0;
};

class EscapeInterpreter final : private ParserEvents, public ClassicParser<EscapeInterpreter> {
 public:
  EscapeInterpreter(ScreenBuffer& buffer, TerminalDisplay& display);

  void InterpretByte(unsigned char b);
  // InterpretByte on each of the bytes in turn, with the same effects and display calls;
  // runs of characters on one line and of digits in a sequence are taken at once.
  void InterpretBytes(const unsigned char* bytes, std::size_t count);
  void FeedChar(unsigned char c);
  // Converts CsiDigits into p and returns it.
  int16_t TakeParam(int16_t& p) { return p = ParamValue(CsiDigits); }

  // The column of the last ESC [ row ; col H or f, as the window holds it.
  int16_t CsiParam2 = NoParam;

  bool EscapeSeen() const { return Mode == State::Escape; }
  bool InCsi() const { return Mode == State::Sequence; }

 private:
  friend class ClassicParser<EscapeInterpreter>;
  void Text(const unsigned char* bytes, int count) override;
  void Control(unsigned char c) override { FeedChar(c); }
  void Sequence(const SequenceEvent& sequence) override;

  ScreenBuffer& m_buffer;
  TerminalDisplay& m_display;
};

}  // namespace qilfen
