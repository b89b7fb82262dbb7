/*
 * Polls the port once and passes what it got through the interpreter, the repaint and the fan-out,
 * in that order. With a tap, one read is split: the leading share goes to the screen and
 * listeners, the remainder to the tap. Without one, reads repeat until the count seen at the start
 * is reached or a read brings nothing.
 */
#include "serial/ReceivePump.h"

#include <algorithm>

namespace qilfen {

// Adding a listener twice has no effect, so it gets each batch once. The pointer is not owned:
// remove a listener before it is destroyed.
void ReceiveFanOut::Add(ReceiveListener* listener) {
  if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
    m_listeners.push_back(listener);
  }
}

void ReceiveFanOut::Remove(ReceiveListener* listener) {
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                    m_listeners.end());
}

void ReceiveFanOut::Batch(std::string_view bytes) {
  // Adding or removing a listener from inside this call could invalidate the loop's iterators.
  for (ReceiveListener* listener : m_listeners) listener->BatchReceived(bytes);
}

void ReceiveFanOut::TopLineDropped(const ScreenLine& line) {
  for (ReceiveListener* listener : m_listeners) listener->TopLineLeft(line);
}

int PollPort(CommDriver& driver, int16_t comDeviceId, EscapeInterpreter& interpreter,
             ScreenBuffer& buffer, PumpView& view, bool hasFocus, ReceiveFanOut* fanOut,
             const LineMap* map, ReceiveTap* tap) {
  ComStat stat;
  driver.GetCommError(comDeviceId, &stat);
  // The cap keeps the count within the local arrays of kReceiveQueue bytes.
  const int waiting = stat.cbInQue < kReceiveQueue ? stat.cbInQue : kReceiveQueue;
  if (waiting == 0) return 0;
  if (tap != nullptr) {
    char taken[kReceiveQueue];
    const int n = driver.ReadComm(comDeviceId, taken, waiting);
    const auto got = static_cast<std::size_t>(n < 0 ? -n : n);
    if (got == 0) return 0;
    const std::string_view bytes(taken, got);
    // Capped at what was read, so both substr calls stay in range: of 10 bytes with a share of 4,
    // 4 are drawn and 6 go to Take.
    const std::size_t share = std::min(tap->ScreenShare(bytes), got);
    if (share > 0) {
      if (hasFocus) view.HideTerminalCaret();
      if (map != nullptr && map->MapsIn()) {
        const std::string mapped = MapIncoming(*map, bytes.substr(0, share));
        interpreter.InterpretBytes(reinterpret_cast<const unsigned char*>(mapped.data()),
                                   mapped.size());
      } else {
        interpreter.InterpretBytes(reinterpret_cast<const unsigned char*>(taken), share);
      }
      view.RepaintDirty();
      if (hasFocus) view.ShowTerminalCaret();
      // Only after the repaint, which needs the dirty marks to know what to draw.
      buffer.MarkAllClean();
      if (fanOut != nullptr) fanOut->Batch(bytes.substr(0, share));
    }
    if (share < got) tap->Take(bytes.substr(share));
    // Counts the tap's bytes too, not just those interpreted.
    return static_cast<int>(got);
  }
  if (hasFocus) view.HideTerminalCaret();
  // The batch in one read: the same bytes as one-byte reads up to the first that brings
  // nothing. A short read is followed by another for the rest, after it in the batch.
  unsigned char batch[kReceiveQueue];
  int handled = 0;
  while (handled < waiting) {
    unsigned char* at = batch + handled;
    const int n = driver.ReadComm(comDeviceId, reinterpret_cast<char*>(at), waiting - handled);
    // A negative count reports a line error but still delivers its bytes.
    const int got = std::min(n < 0 ? -n : n, waiting - handled);
    if (got == 0) break;
    if (map != nullptr && map->MapsIn()) {
      // Mapped per read, while batch keeps the raw bytes for the fan-out.
      const std::string mapped =
          MapIncoming(*map, {reinterpret_cast<const char*>(at), static_cast<size_t>(got)});
      interpreter.InterpretBytes(reinterpret_cast<const unsigned char*>(mapped.data()),
                                 mapped.size());
    } else {
      interpreter.InterpretBytes(at, static_cast<std::size_t>(got));
    }
    handled += got;
  }
  view.RepaintDirty();
  if (hasFocus) view.ShowTerminalCaret();
  buffer.MarkAllClean();
  if (fanOut != nullptr && handled > 0) {
    fanOut->Batch({reinterpret_cast<const char*>(batch), static_cast<size_t>(handled)});
  }
  return handled;
}

}  // namespace qilfen
