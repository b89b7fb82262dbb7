// The main window: it holds the terminal's state (screen buffer, interpreter, input mode,
// port, settings, delimiters), carries the menu "Menu_1" and routes every command by its
// number through Dispatch, and runs the lifecycle: settings read at construction, the port
// opened and the modem initialised when the on-screen window is created, the quit
// confirmation, settings written and the port closed by the destructor.
//
// Received bytes are polled when the driver reports data (PortDataWaiting): batches follow
// each other within a turn of the loop while bytes remain, for a short slice, none while
// a command or any modal dialog is running (the bytes wait and the poll resumes when it
// ends), none once the window is closing. Nothing here runs unless an event asks for it. What the
// batches leave is presented through the frame pacer: batches that come faster than the display
// refreshes share one present per frame. The view gets the buffer, the delimiters and the input
// mode to draw and answers with signals (keys, the right button, focus, zoom, presents wanted).
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/EscapeInterpreter.h"
#include "core/HzDecoder.h"
#include "core/KeyboardEncoder.h"
#include "core/ScreenBuffer.h"
#include "serial/CommDriver.h"
#include "serial/ModemCommands.h"
#include "serial/PortStatus.h"
#include "serial/ReceivePump.h"
#include "settings/TerminalSettings.h"
#include "serial/TransmitJob.h"
#include "settings/Options.h"

namespace qilfen {

class TerminalView;
class StatusLine;
class FramePacer;
class DeviceWatch;
class TextTools;
struct KeyCodes;

// The command numbers of the menu and of the dispatch.
enum Command : int {
  HzOnCommand = 101,
  HzOffCommand = 102,
  AutoHzOnCommand = 103,
  RedrawScreenCommand = 111,
  ChangeDelimiterCommand = 112,
  SaveScreenCommand = 113,
  DumpFileCommand = 114,
  ResetDelimiterCommand = 119,
  DialCommand = 201,
  ConfigurePortCommand = 202,
  HangUpCommand = 203,
  InitializeModemCommand = 204,
  QuitCommand = 209,
  HelpTopicsCommand = 901,
  ShowAboutCommand = 909,
  ReconnectCommand = 1021,  // "&Reconnect automatically", after the original items
  StopDumpCommand = 1114,   // "Stop Dump", beside the dump
  // Beyond the original menu.
  CopyCommand = 1101,
  PasteCommand = 1102,
  SelectAllCommand = 1103,
  StopPasteCommand = 1104,
  LogToFileCommand = 1111,
  StopLogCommand = 1112,
  HistoryCommand = 1121,
};

class TerminalWindow : public QMainWindow, public TerminalDisplay, public PumpView {
  Q_OBJECT
 public:
  // The settings live in the current folder's Qilfen.ini, or in the file given.
  // An empty path: no file (no current folder), nothing read or written.
  explicit TerminalWindow(CommDriver& driver, QWidget* parent = nullptr);
  TerminalWindow(CommDriver& driver, const std::string& settingsPath, QWidget* parent = nullptr);
  ~TerminalWindow() override;

  // Creates the on-screen window and runs OnWindowCreated, once. Showing the window does
  // the same if it has not happened yet.
  void Create();
  bool IsCreated() const { return m_created; }
  // The event loop has started: from here on the caret follows the focus.
  void StartLoop();

  void Dispatch(int command);
  // Asks "Quit with Hang Up?"; true when the program may end.
  bool QueryClose();
  // The desktop session asks before it ends: only the answer, nothing is closed.
  bool AnswerShutdownQuery();
  // This run's port, device and rate, chosen on the command line; call before Create. The
  // settings file keeps what it had for each, unless the user changes it in Configure.
  struct RunChoice {
    char commPort = 0;      // 0: the settings' port
    std::string device;     // empty: the device the port names
    uint16_t baudCode = 0;  // 0: the settings' rate
  };
  void UseForThisRun(const RunChoice& choice);

  // The program is being ended from outside (the session ends it, no one confirmed a
  // quit): the window closes without asking, and the settings file stays as it was.
  void EndedFromOutside();

  // Runs receive batches now if nothing forbids it (else they wait and run later): one, and
  // more while bytes wait, for at most kPollSlice.
  void PollPort();
  static constexpr std::chrono::nanoseconds kPollSlice = std::chrono::milliseconds(1);
  // Receive batches are presented at most once per display frame; this presents what
  // waits at once.
  void PresentNow();
  bool PresentPending() const;
  FramePacer* Pacer() { return m_pacer; }

  // TerminalDisplay, for the interpreter.
  void ScrollCursorIntoView() override;
  void ScrollCursorIntoViewFor(int count) override;
  void ScrollUpOneLine() override;
  void RepaintErased() override;
  void Beep() override;
  // PumpView, for the receive pump.
  void HideTerminalCaret() override;
  void ShowTerminalCaret() override;
  void RepaintDirty() override;

  // Input from the view.
  void KeyPressed(const KeyCodes& codes);
  void ToggleInputMode();
  // +1 a larger font, -1 a smaller one, 0 the font's own size; remembered in the options.
  void Zoom(int step);

  ScreenBuffer* Buffer() { return m_buffer.get(); }
  EscapeInterpreter* Interpreter() { return m_interpreter.get(); }
  TerminalView* View() { return m_view; }
  StatusLine* Status() { return m_status; }
  TextTools* Text() { return m_text; }
  bool PortOpen() const { return m_portOpen; }
  // Waiting for the vanished or missing device to be there again.
  bool WaitingForDevice() const;
  // The file dump in progress, or null.
  Transmitter* RunningDump() { return m_dump && m_dump->Running() ? m_dump.get() : nullptr; }
  // The pause source of Hang Up (tests replace the system clock).
  void SetHangUpClock(HangUpClock clock) { m_hangUpClock = std::move(clock); }

  InputMode Mode;
  int16_t ComDeviceId = 0;  // the compiled-in port 1, minus one
  std::string SettingsPath;
  bool HasFocus = false;
  bool LoopRunning = false;
  TerminalSettings Settings;
  Options Opts;  // the "Options" section
  DelimiterSet Delimiters;
  bool Quitting = false;
  std::string SaveFileName;
  std::string DumpFileName;

 public slots:
  // The driver has new bytes waiting.
  void PortDataWaiting();
  // The driver closed the port because its device went away.
  void PortGone();
  // A close has been sending what was queued for more than a second (true), or is done.
  void SendingRest(bool sending);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class BusyScope;
  void OnWindowCreated();
  void BuildMenu();
  void SchedulePoll();
  bool MayPoll();
  // The port's steps with what the status bar says about them.
  void OpenPortNow(LineState opened = LineState::Open);
  void ApplyLineSettings();
  void ShowPortStatus();
  void ShowLineState(LineState state, const CommError& error);
  void ShowMode();
  // Says "no port open" when there is none; true then.
  bool NoticeWithoutPort();
  // Reconnect: watch for the port's device and reopen it with the same settings.
  void WaitForDevice(const CommError& reason);
  void StopWaiting();
  void DeviceMayBeBack();
  void Send(const Writes& writes);
  QWidget* MessageOwner();
  TerminalSettings SettingsToKeep() const;

  void ConfigurePort();
  void Dial();
  void SaveScreen();
  void DumpFile();
  void StartDump(const std::string& path);
  // Ends a running dump after its current line, at once: before the port closes.
  void StopDumpNow();
  void DumpProgress();
  void DumpEnded(Transmitter::Outcome outcome);
  void ChangeDelimiter();
  void ResetDelimiter();
  void RedrawScreen();
  void Quit();

  CommDriver& m_driver;
  TerminalView* m_view = nullptr;
  FramePacer* m_pacer = nullptr;
  StatusLine* m_status = nullptr;
  DeviceWatch* m_watch = nullptr;
  QAction* m_reconnectAction = nullptr;
  CommError m_lineError;        // why the line is down
  TextTools* m_text = nullptr;  // copy, paste, log, history
  std::unique_ptr<ScreenBuffer> m_buffer;
  std::unique_ptr<EscapeInterpreter> m_interpreter;
  HangUpClock m_hangUpClock = HangUpClock::System();

  bool m_created = false;
  bool m_portOpen = false;
  bool m_closeConfirmed = false;
  bool m_keepSettingsFile = true;
  RunChoice m_runChoice;
  TerminalSettings m_fileSettings;  // as read, before this run's choices
  bool m_closing = false;
  bool m_pollQueued = false;
  bool m_pollDeferred = false;
  int m_busy = 0;              // commands and confirmations in progress
  QPointer<QWidget> m_heldBy;  // the modal window the deferred poll waits for
  std::unique_ptr<Transmitter> m_dump;
  QAction* m_stopDumpAction = nullptr;
};

}  // namespace qilfen
