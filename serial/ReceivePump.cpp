#include "serial/ReceivePump.h"

namespace qilfen {

int PollPort(CommDriver& driver, int16_t comDeviceId, EscapeInterpreter& interpreter,
             ScreenBuffer& buffer, PumpView& view, bool hasFocus) {
  ComStat stat;
  driver.GetCommError(comDeviceId, &stat);
  const int waiting = stat.cbInQue < kReceiveQueue ? stat.cbInQue : kReceiveQueue;
  if (waiting == 0) return 0;
  if (hasFocus) view.HideTerminalCaret();
  int handled = 0;
  while (handled < waiting) {
    char byte = 0;
    // A negative count reports a line error but still delivers the byte.
    if (driver.ReadComm(comDeviceId, &byte, 1) == 0) break;
    interpreter.InterpretByte(static_cast<unsigned char>(byte));
    ++handled;
  }
  view.RepaintDirty();
  if (hasFocus) view.ShowTerminalCaret();
  buffer.MarkAllClean();
  return handled;
}

}  // namespace qilfen
