/*
 * Moves bytes between a caller's ReadComm and WriteComm and descriptors served by Qt's event loop.
 * OpenComm only registers a line; Begin runs later from the loop, and StartIo ties a descriptor to
 * Pull and Flush. Both work on the line's two queues, and Watch switches the notifiers by how full
 * these are. End closes the descriptor but leaves the line in m_lines until CloseComm. Signals run
 * slots that may close lines, so Pull and SendQueued look the line up again by id.
 */
#include "serial/LineDriver.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace qilfen {
namespace {

// Pull checks the limit before each read, so a line can overshoot kHeldIn by one chunk: with 65535
// bytes waiting and a Decode that only appends, a full read brings it to 81919.
constexpr size_t kReadChunk = size_t{16} << 10;

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

const char* StageName(LineStage stage) {
  switch (stage) {
    case LineStage::Resolving:
      return "resolving";
    case LineStage::Connecting:
      return "connecting";
    case LineStage::Connected:
      return "connected";
    case LineStage::ClosedByPeer:
      return "closed by peer";
    case LineStage::Reset:
      return "reset";
    case LineStage::Refused:
      return "refused";
    case LineStage::Unreachable:
      return "unreachable";
    case LineStage::TimedOut:
      return "timed out";
    case LineStage::Ended:
      return "ended";
    case LineStage::Failed:
      return "failed";
  }
  return "failed";
}

bool IsFinal(LineStage stage) {
  return stage != LineStage::Resolving && stage != LineStage::Connecting &&
         stage != LineStage::Connected;
}

LineDriver::LineDriver(QObject* parent) : QObject(parent) {}

// Release is not called: by now the subclass part is destroyed and its override could not be
// reached.
LineDriver::~LineDriver() {
  for (auto& [id, line] : m_lines) CloseDescriptor(*line);
}

void LineDriver::CloseAll() {
  for (auto& [id, line] : m_lines) {
    CloseDescriptor(*line);
    Release(*line);
  }
  m_lines.clear();
}

void LineDriver::SetTerminal(const std::string& type, uint16_t columns, uint16_t rows) {
  m_terminalType = type;
  m_columns = columns;
  m_rows = rows;
}

LineStatus LineDriver::Status(int id) const {
  Line* line = Find(id);
  return line ? line->Status : LineStatus{};
}

LineDriver::Line* LineDriver::Find(int id) const {
  auto it = m_lines.find(id);
  return it == m_lines.end() ? nullptr : it->second.get();
}

std::string LineDriver::DevicePath(const std::string& deviceName) const {
  for (const auto& [key, path] : m_paths)
    if (SameName(key, deviceName) && !path.empty()) return path;
  return {};
}

void LineDriver::SetDevicePath(const std::string& deviceName, const std::string& path) {
  for (auto it = m_paths.begin(); it != m_paths.end(); ++it)
    if (SameName(it->first, deviceName)) {
      // The old entry goes whatever its case, so a port never has two spellings in the map.
      m_paths.erase(it);
      break;
    }
  if (!path.empty()) m_paths[deviceName] = path;
}

int LineDriver::OpenComm(const std::string& deviceName, int, int) {
  m_error = {};
  const std::string mapped = DevicePath(deviceName);
  const std::string text = mapped.empty() ? deviceName : mapped;
  std::string why;
  const auto address = ParseLineAddress(text, &why);
  if (address && !Serves(address->Type)) why = "not a line this driver opens";
  std::unique_ptr<Line> line;
  if (address && why.empty()) line = Open(*address, why);
  if (!line) {
    m_error = CommError{CommError::Kind::NoDevice, why, text};
    return -1;
  }
  // The lowest free id is taken: with 0 and 2 open, the next is 1. Ids therefore come back into
  // use.
  int id = 0;
  while (m_lines.count(id)) ++id;
  line->Id = id;
  line->Serial = ++m_serial;
  line->Status.Address = text;
  const uint64_t serial = line->Serial;
  m_lines[id] = std::move(line);
  // Begin waits for the event loop so that the caller has its id before the first StatusChanged.
  // If the line is closed and its id given out again before then, the serial differs and the old
  // timer leaves the new line alone.
  QTimer::singleShot(0, this, [this, id, serial] {
    Line* l = Find(id);
    if (l && l->Serial == serial) Begin(*l);
  });
  return id;
}

void LineDriver::StartIo(Line& line, int fd, bool socket) {
  line.Fd = fd;
  line.Socket = socket;
  line.Reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  line.Writer = new QSocketNotifier(fd, QSocketNotifier::Write, this);
  // A descriptor is writable nearly all the time, so an enabled writer with an empty queue would
  // fire without pause.
  line.Writer->setEnabled(false);
  const int id = line.Id;
  connect(line.Reader, &QSocketNotifier::activated, this, [this, id] {
    if (Line* l = Find(id)) Pull(*l);
  });
  connect(line.Writer, &QSocketNotifier::activated, this, [this, id] {
    if (Line* l = Find(id)) Flush(*l);
  });
  Flush(line);
}

// Has to run when either queue has filled or drained; Flush and ReadComm both call it. A drained
// queue is what turns the reader on again. After Eof it stays off, as a descriptor at its end
// keeps reporting itself readable.
void LineDriver::Watch(Line& line) {
  if (line.Fd < 0) return;
  // Reading waits while the reader or the far end is behind.
  if (line.Reader)
    line.Reader->setEnabled(!line.Eof && line.Waiting() < kHeldIn && line.Unsent() < kHeldOut);
  if (line.Writer) line.Writer->setEnabled(line.Unsent() > 0);
}

void LineDriver::Flush(Line& line) {
  while (line.Fd >= 0 && line.Unsent() > 0) {
    const char* from = line.Out.data() + line.OutPos;
    // MSG_NOSIGNAL turns a broken connection into an EPIPE error; otherwise SIGPIPE would by
    // default end the process.
    const ssize_t n = line.Socket ? ::send(line.Fd, from, line.Unsent(), MSG_NOSIGNAL)
                                  : ::write(line.Fd, from, line.Unsent());
    if (n > 0) {
      line.OutPos += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // A program's pty says EIO when the program is gone: its end tells the reason.
    if (!line.Socket) {
      line.Out.clear();
      line.OutPos = 0;
      break;
    }
    const int error = errno;
    // End emits signals, and a slot may call CloseComm and destroy the line, so nothing here
    // touches it afterwards.
    End(line, LineStage::Reset, std::strerror(error));
    return;
  }
  if (line.OutPos == line.Out.size()) {
    line.Out.clear();
    line.OutPos = 0;
  } else if (line.OutPos > (1u << 20) && line.OutPos > line.Out.size() / 2) {
    // Sent bytes are cut off only once they exceed 1 MiB and half the string, so fewer bytes are
    // moved than were sent: with 2 MiB sent out of 3 MiB, 1 MiB moves.
    line.Out.erase(0, line.OutPos);
    line.OutPos = 0;
  }
  Watch(line);
}

void LineDriver::Pull(Line& line) {
  // Received bytes may decode to nothing, so DataWaiting depends on growth of the queue and not on
  // a read having succeeded.
  const size_t before = line.Waiting();
  char chunk[kReadChunk];
  while (line.Fd >= 0 && !line.Eof && line.Waiting() < kHeldIn && line.Unsent() < kHeldOut) {
    const ssize_t n = ::read(line.Fd, chunk, sizeof chunk);
    if (n > 0) {
      line.Decode(chunk, static_cast<size_t>(n));
      // A short read emptied the kernel's queue: the next one would only say EAGAIN.
      if (static_cast<size_t>(n) < sizeof chunk) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // Set before DataWaiting, because a slot calling ReadComm reaches Watch, which would otherwise
    // enable the reader again.
    line.Eof = true;
    const int error = n == 0 ? 0 : errno;
    const int id = line.Id;
    if (line.Waiting() > before) emit DataWaiting();
    Line* still = Find(id);
    if (still && still->Fd >= 0) ReadEnded(*still, error);
    return;
  }
  const int id = line.Id;
  AfterRead(line);
  Line* still = Find(id);
  // Sends the answers Decode may have put in Out and, through Watch, pauses reading when a limit
  // is reached.
  if (still && still->Fd >= 0) Flush(*still);
  still = Find(id);
  if (still && still->Waiting() > before) emit DataWaiting();
}

void LineDriver::SetStage(Line& line, LineStage stage) {
  line.Status.Stage = stage;
  Tell(line);
}

// The notifiers are switched off before the close, because the kernel may hand out the same
// descriptor number again at once.
void LineDriver::CloseDescriptor(Line& line) {
  // This may run inside one of the notifiers' own signals: they go later, quiet.
  for (QSocketNotifier* notifier : {line.Reader, line.Writer}) {
    if (!notifier) continue;
    notifier->setEnabled(false);
    notifier->deleteLater();
  }
  line.Reader = nullptr;
  line.Writer = nullptr;
  if (line.Fd >= 0) ::close(line.Fd);
  line.Fd = -1;
}

void LineDriver::End(Line& line, LineStage stage, const std::string& reason) {
  // The first final stage wins, so a later error cannot replace the reason already kept.
  if (IsFinal(line.Status.Stage)) return;
  const bool wasUp = line.Status.Stage == LineStage::Connected;
  CloseDescriptor(line);
  Release(line);
  line.Out.clear();
  line.OutPos = 0;
  line.Status.Stage = stage;
  line.Status.Reason = reason;
  // Set before the signals so that a slot can read it through LastError. A line lost while
  // connected is Gone; one that never got that far is Other.
  m_error = CommError{wasUp ? CommError::Kind::Gone : CommError::Kind::Other,
                      std::string(StageName(stage)) + (reason.empty() ? "" : ": " + reason),
                      line.Status.Address};
  const int id = line.Id;
  emit StatusChanged(id);
  emit PortGone();
}

int LineDriver::CloseComm(int id) {
  Line* line = Find(id);
  if (!line) return -1;
  if (line->Fd >= 0) {
    Closing(*line);
    SendQueued(id);
  }
  CloseDescriptor(*line);
  Release(*line);
  m_lines.erase(id);
  return 0;
}

void LineDriver::SendQueued(int id) {
  Line* line = Find(id);
  if (!line || line->Fd < 0 || line->Status.Stage != LineStage::Connected) return;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  while (line->Fd >= 0 && line->Unsent() > 0) {
    // The time left is computed anew each round, so slow progress cannot stretch the wait: after
    // 300 ms, poll gets at most 700.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{line->Fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    Flush(*line);
    line = Find(id);
    if (!line) return;
  }
}

int LineDriver::SetCommState(const Dcb& dcb) {
  for (const auto& [id, line] : m_lines)
    if ((id & 0xFF) == dcb.Id) return ApplySettings(*line, dcb);
  return -1;
}

int LineDriver::WriteComm(int id, const char* data, int count) {
  Line* line = Find(id);
  if (!line || count < 0 || (count > 0 && !data) || IsFinal(line->Status.Stage)) return -1;
  if (count == 0) return 0;
  line->Encode(data, static_cast<size_t>(count));
  if (line->Fd >= 0 && line->Status.Stage == LineStage::Connected) Flush(*line);
  return count;
}

int LineDriver::GetCommError(int id, ComStat* stat) {
  ComStat s;
  Line* line = Find(id);
  if (line) {
    // Clamped because the fields take 16 bits: 65536 waiting bytes would otherwise be cast to 0
    // and look like an empty queue.
    s.cbInQue = static_cast<uint16_t>(std::min<size_t>(line->Waiting(), kReceiveQueue));
    s.cbOutQue = static_cast<uint16_t>(std::min<size_t>(line->Unsent(), 65535));
  }
  if (stat) *stat = s;
  return line ? 0 : -1;
}

int LineDriver::ReadComm(int id, char* buffer, int count) {
  Line* line = Find(id);
  if (!line || count <= 0 || !buffer) return 0;
  const size_t n = std::min<size_t>(line->Waiting(), static_cast<size_t>(count));
  std::memcpy(buffer, line->In.data() + line->InPos, n);
  line->InPos += n;
  if (line->InPos == line->In.size()) {
    line->In.clear();
    line->InPos = 0;
  } else if (line->InPos > kHeldIn) {
    // Consumed bytes are cut off only past 64 KiB, so small reads do not move the string each
    // time.
    line->In.erase(0, line->InPos);
    line->InPos = 0;
  }
  Watch(*line);
  return static_cast<int>(n);
}

int LineDriver::EscapeCommFunction(int id, int function) {
  Line* line = Find(id);
  if (!line || (function != CLRDTR && function != SETDTR)) return -1;
  return SetDtr(*line, function == SETDTR);
}

}  // namespace qilfen
