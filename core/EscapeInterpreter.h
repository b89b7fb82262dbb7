// The receive-side escape interpreter: a three-state machine (ground, escape, sequence)
// fed one byte at a time. It recognises ESC [ params letter and ESC M with this
// terminal's own meanings, passes every other byte to the screen buffer as a character,
// and keeps the view in step through TerminalDisplay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ScreenBuffer.h"

namespace qilfen {

constexpr int16_t NoParam = -99;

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

class EscapeInterpreter {
 public:
  // Escape: the previous byte was ESC outside a sequence; Sequence: ESC [ is being collected.
  enum class State : uint8_t { Ground, Escape, Sequence };

  EscapeInterpreter(ScreenBuffer& buffer, TerminalDisplay& display);

  void InterpretByte(unsigned char b);
  // InterpretByte on each of the bytes in turn, with the same effects and display calls;
  // runs of characters on one line and of digits in a sequence are taken at once.
  void InterpretBytes(const unsigned char* bytes, std::size_t count);
  void FeedChar(unsigned char c);
  int16_t TakeParam(int16_t& p);

  // State, as the window holds it; public so tests and tools can read it back.
  int16_t CsiParam1 = NoParam;
  int16_t CsiParam2 = NoParam;
  std::string CsiDigits;  // at most 255 digits
  State Mode = State::Ground;

  bool EscapeSeen() const { return Mode == State::Escape; }
  bool InCsi() const { return Mode == State::Sequence; }

 private:
  void InsideSequence(unsigned char b);
  void RunCommand(unsigned char letter);

  ScreenBuffer& m_buffer;
  TerminalDisplay& m_display;
};

}  // namespace qilfen
