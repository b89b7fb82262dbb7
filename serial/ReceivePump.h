// Moves what waits in the port's receive queue into the interpreter, byte by byte, in
// batches bounded by the count waiting when the poll starts (at most 1024), each taken
// with one read, and repaints once.
#pragma once

#include <cstdint>

#include "CommDriver.h"
#include "core/EscapeInterpreter.h"
#include "core/ScreenBuffer.h"

namespace qilfen {

// The window operations the pump uses around a batch.
class PumpView {
 public:
  virtual ~PumpView() = default;
  virtual void HideTerminalCaret() = 0;
  virtual void ShowTerminalCaret() = 0;
  // InvalidateRect without erase followed by UpdateWindow: draws every dirty line.
  virtual void RepaintDirty() = 0;
};

// Returns the number of bytes handed to the interpreter.
int PollPort(CommDriver& driver, int16_t comDeviceId, EscapeInterpreter& interpreter,
             ScreenBuffer& buffer, PumpView& view, bool hasFocus);

}  // namespace qilfen
