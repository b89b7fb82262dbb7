// The line under the window: the driver and the port's id, the open with the settings,
// the line's state and why it is down, reconnect (a watch on the device and the policy
// when to wait for it), the receive poll, what is sent, and the one transmission (a dump
// or a long paste) the line carries at a time.
//
// The poll runs when the driver reports data, batch after batch for at most kPollSlice
// while bytes wait, never while held (a command or a modal window runs: Hold/Release, the
// bytes wait and the poll resumes at the last Release) and never before StartReceiving
// or after Closing. Each batch goes to the interpreter and then to the fan-out.
//
// A network line lost unexpectedly (refused, reset, timed out) is opened again after 1 s,
// then 2, 4... up to 30 s between tries, while Reconnect is on; never after the peer's
// orderly close, the program's end or Hang Up. A line that connects starts again at 1 s.
//
// The driver is the seam: any CommDriver whose QObject has the signals DataWaiting(),
// PortGone() and SendingRest(bool) is followed by their names, so another kind of line
// stands where the serial driver stands, with the same session above it.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/KeyboardEncoder.h"
#include "serial/CommDriver.h"
#include "serial/PortStatus.h"
#include "serial/ReceivePump.h"
#include "serial/TransmitJob.h"
#include "settings/Options.h"
#include "settings/TerminalSettings.h"

namespace qilfen {

class DeviceWatch;
class LineRouter;

enum class Transmission { None, Dump, Paste };

class LineSession : public QObject {
  Q_OBJECT
 public:
  // settings and options stay the caller's; the session reads them when it opens.
  LineSession(CommDriver& driver, const TerminalSettings& settings, const Options& options,
              QObject* parent = nullptr);
  ~LineSession() override;

  CommDriver& Driver() { return m_driver; }
  // The open port, or the last one (0, the compiled-in port 1 minus one, before any).
  int16_t Id() const { return m_id; }
  bool IsOpen() const { return m_open; }
  const CommError& LastError() const { return m_error; }
  // The device the configured port names.
  std::string DevicePath() const;
  // Waiting for the vanished or missing device to be there again.
  bool WaitingForDevice() const;

  // Opens the configured port; opened is the state told when it opens.
  void Open(LineState opened = LineState::Open);
  // The settings to the port that is open.
  void ApplySettings();
  // Ends a running transmission at once and closes the port.
  void Close();
  void StopWaiting();
  // Options.Reconnect changed: wait for the device, or stop waiting.
  void ReconnectChanged();
  // The window goes: no more polls and no waits; what is queued goes out now.
  void Closing();
  // Hang Up on a network or program line: it closes (an rfc2217 port stays, for its DTR
  // drop) and is not opened again. False when the hang-up is the modem's DTR drop.
  bool HangUpLine();
  // A line with a modem behind it (a device, a remote serial port): the modem's commands
  // go to it at start. A telnet board or a program would take them as typed text.
  bool HasModem() const;
  // The window's size in cells, told to network and program lines.
  void SetWindowSize(uint16_t columns, uint16_t rows);
  // Seconds until a lost network line is opened again; 0 when none is due.
  int RetryIn() const;
  static constexpr std::chrono::seconds kFirstRetry{1};
  static constexpr std::chrono::seconds kLastRetry{30};

  // The poll.
  void SetScreen(EscapeInterpreter* interpreter, ScreenBuffer* buffer, PumpView* view);
  void SetFocus(bool hasFocus) { m_hasFocus = hasFocus; }
  bool HasFocus() const { return m_hasFocus; }
  ReceiveFanOut& FanOut() { return m_fanOut; }
  // Received bytes pass the tap first (null: none); a tap not Ready holds the poll.
  void SetTap(ReceiveTap* tap) { m_tap = tap; }
  // What received ends of line become on the screen (the caller's; null: as they came).
  void SetIncomingMap(const LineMap* map) { m_map = map; }
  void StartReceiving();
  bool Receiving() const { return m_receiving; }
  void Hold();
  void Release();
  // Runs receive batches now unless held (then they wait for the last Release).
  void PollNow();
  static constexpr std::chrono::nanoseconds kPollSlice = std::chrono::milliseconds(1);

  // Sends each write as one driver call; without an open port nothing goes and, when
  // told to, noPortOpen is emitted. False when no port is open.
  bool Send(const Writes& writes, bool tellNoPort = true);
  // Told each write Send makes on an open port (the hex view's sent rows).
  void SetSentHook(std::function<void(std::string_view)> hook) { m_sentHook = std::move(hook); }
  // Emits noPortOpen when no port is open; true then.
  bool NoticeWithoutPort();

  // The one transmission: false (and nothing started) while another runs.
  bool Transmit(Transmission kind, std::unique_ptr<TransmitSource> source, int queueTarget = 0);
  Transmission Running() const;
  // The running job, or null.
  const Transmitter* Job() const;
  void StopTransmission();  // after the current unit
  void StopTransmissionNow();

 public slots:
  void DataWaiting();
  // The driver closed the port because its device went away.
  void PortGone();
  void SendingRest(bool sending);
  // A network or program line's state changed.
  void LineStatusChanged(int id);

 signals:
  void LineChanged(qilfen::LineState state, const qilfen::CommError& error);
  void PortChanged();  // the port's name, device or frame may read otherwise now
  void NoPortOpen();
  // A network or program line's state, in the status bar's words.
  void StateTold(const std::string& text);
  void SendingRestChanged(bool sending);
  void TransmissionProgressed(qilfen::Transmission kind);
  void TransmissionEnded(qilfen::Transmission kind, qilfen::Transmitter::Outcome outcome,
                         qilfen::TransmitCount count, long long bytesWritten);

 private:
  void WaitForDevice(const CommError& reason);
  void DeviceMayBeBack();
  void TellDown(const CommError& reason);
  bool MayPoll();
  void SchedulePoll();
  void JobEnded(Transmitter::Outcome outcome);
  void Retry();
  void CloseEnded();
  void TellLine();

  CommDriver& m_driver;
  const TerminalSettings& m_settings;
  const Options& m_options;
  DeviceWatch* m_watch;
  LineRouter* m_router = nullptr;  // when the driver routes network and program lines
  QTimer* m_retry;
  std::chrono::seconds m_backoff = kFirstRetry;
  bool m_drainThenClose = false;  // an ended line's last bytes are still to be read
  int16_t m_id = 0;
  bool m_open = false;
  CommError m_error;  // why the line is down

  EscapeInterpreter* m_interpreter = nullptr;
  ScreenBuffer* m_buffer = nullptr;
  PumpView* m_view = nullptr;
  ReceiveFanOut m_fanOut;
  ReceiveTap* m_tap = nullptr;
  bool m_hasFocus = false;
  bool m_receiving = false;
  bool m_closing = false;
  bool m_pollQueued = false;
  bool m_pollDeferred = false;
  int m_held = 0;

  std::function<void(std::string_view)> m_sentHook;
  const LineMap* m_map = nullptr;
  std::unique_ptr<Transmitter> m_job;
  Transmission m_kind = Transmission::None;
};

// Holds the poll for a scope.
class HeldLine {
 public:
  explicit HeldLine(LineSession& line) : m_line(line) { m_line.Hold(); }
  ~HeldLine() { m_line.Release(); }
  HeldLine(const HeldLine&) = delete;
  HeldLine& operator=(const HeldLine&) = delete;

 private:
  LineSession& m_line;
};

}  // namespace qilfen
