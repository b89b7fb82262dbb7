// What the network and program lines share: a CommDriver on a non-blocking descriptor the
// event loop watches, with states told as values. Received bytes wait decoded in the line's
// own queue; past 64 KiB waiting (or 1 MiB unsent) the descriptor is not read until the
// reader catches up, so a flood costs bounded memory and the far end is slowed by the
// kernel instead. Writes are queued without limit and never dropped while the line is up.
// When a line ends (the peer closes, the program exits, an error) its state and reason are
// kept, PortGone() is emitted, and what it sent before stays readable until CloseComm.
#pragma once

#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "serial/CommDriver.h"
#include "serial/LineAddress.h"

class QSocketNotifier;

namespace qilfen {

enum class LineStage {
  Resolving,
  Connecting,
  Connected,     // for a program: running
  ClosedByPeer,  // an orderly close
  Reset,         // the connection was reset or broke
  Refused,
  Unreachable,  // no route, or no such host
  TimedOut,
  Ended,   // the program ended
  Failed,  // anything else (the reason says what)
};

// "resolving", "connecting", "connected", "closed by peer", "reset", "refused",
// "unreachable", "timed out", "ended", "failed".
const char* StageName(LineStage stage);
// A stage after which the line is down.
bool IsFinal(LineStage stage);

struct LineStatus {
  LineStage Stage = LineStage::Resolving;
  std::string Address;        // as opened
  std::string Peer;           // connected: the peer's address, "127.0.0.1:23"
  std::string Reason;         // the system's words for a failure or a loss
  int TimeoutMs = 0;          // timed out: the bound that ran out
  int ExitStatus = -1;        // ended: the exit code, or 128 + the signal
  int ProcessId = 0;          // a program line's process while it runs
  bool BinaryIn = false;      // telnet: BINARY agreed from the server
  bool BinaryOut = false;     // telnet: BINARY agreed towards it
  bool ServerEchoes = false;  // telnet: the server echoes what is typed
  uint8_t ModemState = 0;     // COM-PORT-OPTION notifications (ComPortControl's bits)
  uint8_t LineState = 0;
  std::vector<std::string> Unconfirmed;  // requests the server left unanswered
};

class LineDriver : public QObject, public CommDriver {
  Q_OBJECT
 public:
  static constexpr size_t kHeldIn = size_t{64} << 10;
  static constexpr size_t kHeldOut = size_t{1} << 20;

  explicit LineDriver(QObject* parent = nullptr);
  ~LineDriver() override;

  // The terminal type and window size for lines opened from now on.
  void SetTerminal(const std::string& type, uint16_t columns, uint16_t rows);
  // A new window size for an open line (telnet: NAWS; a program: its pty).
  virtual void SetWindowSize(int id, uint16_t columns, uint16_t rows) = 0;
  // The line's state; a default one for an id that names none.
  LineStatus Status(int id) const;
  // The kinds of address this driver opens.
  virtual bool Serves(LineAddress::Kind kind) const = 0;

  // deviceName: an address, or a port name SetDevicePath pointed at one. The line opens in
  // the background: the id comes at once, the states follow in StatusChanged.
  int OpenComm(const std::string& deviceName, int inQueue, int outQueue) override;
  int SetCommState(const Dcb& dcb) override;
  int CloseComm(int id) override;
  int WriteComm(int id, const char* data, int count) override;
  int GetCommError(int id, ComStat* stat) override;
  int ReadComm(int id, char* buffer, int count) override;
  int EscapeCommFunction(int id, int function) override;
  std::string DevicePath(const std::string& deviceName) const override;
  void SetDevicePath(const std::string& deviceName, const std::string& path) override;
  CommError LastError() const override { return m_error; }
  // Waits at most a second for what is queued to go out.
  void SendQueued(int id) override;

 signals:
  void DataWaiting();
  void PortGone();
  void StatusChanged(int id);

 protected:
  struct Line {
    virtual ~Line() = default;
    int Id = -1;
    uint64_t Serial = 0;  // tells a line from a later one given the same id
    int Fd = -1;
    bool Socket = false;
    QSocketNotifier* Reader = nullptr;
    QSocketNotifier* Writer = nullptr;
    std::string In;  // decoded, waiting for ReadComm from inPos
    size_t InPos = 0;
    std::string Out;  // for the descriptor, from outPos
    size_t OutPos = 0;
    bool Eof = false;  // nothing more will be read
    LineStatus Status;

    size_t Waiting() const { return In.size() - InPos; }
    size_t Unsent() const { return Out.size() - OutPos; }
    // Received bytes into in (and any answers into out).
    virtual void Decode(const char* bytes, size_t count) { In.append(bytes, count); }
    // Bytes to send into out.
    virtual void Encode(const char* bytes, size_t count) { Out.append(bytes, count); }
  };

  // Makes the line for an address, or nothing with the reason in why.
  virtual std::unique_ptr<Line> Open(const LineAddress& address, std::string& why) = 0;
  // Called from the event loop just after the open returned the id.
  virtual void Begin(Line& line) = 0;
  // After bytes were decoded, before answers are written.
  virtual void AfterRead(Line& line) { (void)line; }
  // The descriptor read nothing more (0) or failed (errno).
  virtual void ReadEnded(Line& line, int error) = 0;
  virtual int ApplySettings(Line& line, const Dcb& dcb) {
    (void)line;
    (void)dcb;
    return 0;
  }
  virtual int SetDtr(Line& line, bool on) {
    (void)line;
    (void)on;
    return -1;
  }
  // Before the line's descriptor is closed by CloseComm.
  virtual void Closing(Line& line) { (void)line; }
  // After the descriptor is closed, when the line ends or is closed.
  virtual void Release(Line& line) { (void)line; }

  Line* Find(int id) const;
  // Watches fd for reading and writing from now on.
  void StartIo(Line& line, int fd, bool socket);
  // Writes what it can of out; the rest waits for the descriptor.
  void Flush(Line& line);
  // Reads while there is room; emits DataWaiting when bytes came.
  void Pull(Line& line);
  void SetStage(Line& line, LineStage stage);
  // The line is down: descriptor closed, state and reason kept, PortGone() emitted.
  void End(Line& line, LineStage stage, const std::string& reason);
  void Tell(Line& line) { emit StatusChanged(line.Id); }
  // Drops every line at once (a subclass's destructor, while Release still reaches it).
  void CloseAll();

  std::string m_terminalType = "vt100";
  uint16_t m_columns = 80;
  uint16_t m_rows = 24;

 private:
  void CloseDescriptor(Line& line);
  void Watch(Line& line);

  std::map<std::string, std::string> m_paths;
  std::map<int, std::unique_ptr<Line>> m_lines;
  CommError m_error;
  uint64_t m_serial = 0;
};

}  // namespace qilfen
