#include "serial/ReceivePump.h"

#include <algorithm>

namespace qilfen {

int PollPort(CommDriver& driver, int16_t comDeviceId, EscapeInterpreter& interpreter,
             ScreenBuffer& buffer, PumpView& view, bool hasFocus) {
  ComStat stat;
  driver.GetCommError(comDeviceId, &stat);
  const int waiting = stat.cbInQue < kReceiveQueue ? stat.cbInQue : kReceiveQueue;
  if (waiting == 0) return 0;
  if (hasFocus) view.HideTerminalCaret();
  // The batch in one read: the same bytes as one-byte reads up to the first that brings
  // nothing. A short read is followed by another for the rest.
  unsigned char batch[kReceiveQueue];
  int handled = 0;
  while (handled < waiting) {
    const int n = driver.ReadComm(comDeviceId, reinterpret_cast<char*>(batch), waiting - handled);
    // A negative count reports a line error but still delivers its bytes.
    const int got = std::min(n < 0 ? -n : n, waiting - handled);
    if (got == 0) break;
    interpreter.InterpretBytes(batch, static_cast<std::size_t>(got));
    handled += got;
  }
  view.RepaintDirty();
  if (hasFocus) view.ShowTerminalCaret();
  buffer.MarkAllClean();
  return handled;
}

}  // namespace qilfen
