// Moves what waits in the port's receive queue into the interpreter, byte by byte, in
// batches bounded by the count waiting when the poll starts (at most 1024), each taken
// with one read, and repaints once. The batch is then handed to its listeners (the
// capture log, the selection's guard, the history), one fan-out after the interpreter;
// lines that leave the top of the screen meanwhile reach the same listeners.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "CommDriver.h"
#include "core/EscapeInterpreter.h"
#include "core/LineMap.h"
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

// What else wants the received bytes, after the screen has them.
class ReceiveListener {
 public:
  virtual ~ReceiveListener() = default;
  // The batch's bytes, once it has been interpreted and drawn.
  virtual void BatchReceived(std::string_view bytes) = 0;
  // A line left the top of the screen (during a batch, before the next byte).
  virtual void TopLineLeft(const ScreenLine& line) { (void)line; }
};

// Takes received bytes before the screen does: a file transfer, or what looks for one's
// start. Only the first ScreenShare bytes of a batch reach the screen and the listeners.
class ReceiveTap {
 public:
  virtual ~ReceiveTap() = default;
  virtual std::size_t ScreenShare(std::string_view bytes) = 0;
  virtual void Take(std::string_view bytes) = 0;
  // False while what it took waits: the poll holds the bytes in the port.
  virtual bool Ready() const { return true; }
};

// The listeners in the order they were added (none joins or leaves while they are told);
// the screen buffer's sink for dropped lines.
class ReceiveFanOut : public DroppedLineSink {
 public:
  void Add(ReceiveListener* listener);
  void Remove(ReceiveListener* listener);
  void Batch(std::string_view bytes);
  void TopLineDropped(const ScreenLine& line) override;

 private:
  std::vector<ReceiveListener*> m_listeners;
};

// Returns the number of bytes handed to the interpreter (and then to the fan-out). With an
// incoming map the screen gets the mapped bytes and the fan-out the bytes as they came.
int PollPort(CommDriver& driver, int16_t comDeviceId, EscapeInterpreter& interpreter,
             ScreenBuffer& buffer, PumpView& view, bool hasFocus, ReceiveFanOut* fanOut = nullptr,
             const LineMap* map = nullptr, ReceiveTap* tap = nullptr);

}  // namespace qilfen
