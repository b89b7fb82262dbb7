// The main window, a shell around the terminal: the menu "Menu_1" (MenuTable) with every
// command routed by its number through Dispatch, the dialogs, the status bar's wording,
// and the lifecycle: settings read once before construction, the port opened and the
// modem initialised when the on-screen window is created, the quit confirmation, the
// settings written and the port closed by the destructor.
//
// It holds the terminal's model (screen buffer, interpreter, input mode, delimiters,
// settings); the line is the session's (serial/LineSession), the drawing the view's with
// the presenter beside it, and copy/paste, the log and the history are rooms of their own
// that read the model and are fed by the session's receive fan-out.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/HzDecoder.h"
#include "core/KeyboardEncoder.h"
#include "serial/ModemCommands.h"
#include "settings/Options.h"
#include "settings/TerminalSettings.h"
#include "shell/BenchTools.h"
#include "shell/MenuTable.h"
#include "shell/StoredSettings.h"

namespace qilfen {

class ActivitySlot;
class AnsiScreen;
class Clipboard;
class CommDriver;
class DumpControl;
class EscapeInterpreter;
class HistoryControl;
class LineSession;
class LineSize;
class LogControl;
class ScreenBuffer;
class ScreenPresenter;
class StatusLine;
class TerminalView;
class TransferControl;
struct CommError;
struct KeyCodes;
enum class LineState;

class TerminalWindow : public QMainWindow {
  Q_OBJECT
 public:
  // The settings of the current folder's Qilfen.ini, of the file given, or as read already.
  explicit TerminalWindow(CommDriver& driver, QWidget* parent = nullptr);
  TerminalWindow(CommDriver& driver, const std::string& settingsPath, QWidget* parent = nullptr);
  TerminalWindow(CommDriver& driver, StoredSettings stored, QWidget* parent = nullptr);
  ~TerminalWindow() override;

  // Creates the on-screen window and runs OnWindowCreated, once. Showing the window does
  // the same if it has not happened yet.
  void Create();
  bool IsCreated() const { return m_created; }
  // The event loop has started: from here on the caret follows the focus and bytes come in.
  void StartLoop();
  bool LoopRunning() const { return m_loopRunning; }

  void Dispatch(int command);
  // Asks "Quit with Hang Up?"; true when the program may end.
  bool QueryClose();
  // The desktop session asks before it ends: only the answer, nothing is closed.
  bool AnswerShutdownQuery();
  // This run's port, device and rate, chosen on the command line; call before Create. The
  // settings file keeps what it had for each, unless the user changes it in Configure.
  struct RunChoice {
    char CommPort = 0;      // 0: the settings' port
    std::string Device;     // empty: the device the port names
    uint16_t BaudCode = 0;  // 0: the settings' rate
  };
  void UseForThisRun(const RunChoice& choice);
  // The program is being ended from outside (the session ends it, a signal, no one
  // confirmed a quit): the window closes without asking, and the settings file stays as it was.
  void EndedFromOutside();

  // Input from the view.
  void KeyPressed(const KeyCodes& codes);
  void ToggleInputMode();
  // +1 a larger font, -1 a smaller one, 0 the font's own size; remembered in the options.
  void Zoom(int step);

  // The rooms, for the program's entry and for tests.
  LineSession& Line() { return *m_line; }
  ScreenPresenter& Presenter() { return *m_presenter; }
  Clipboard& Clip() { return *m_clipboard; }
  LogControl& Logging() { return *m_log; }
  HistoryControl& History() { return *m_history; }
  HexControl& Hex() { return m_bench->Hex(); }
  SendBar* Bar() { return m_bench->Bar(); }
  LineControl& Ends() { return m_bench->Ends(); }
  ControlLines& Controls() { return m_bench->Controls(); }
  TerminalView* View() { return m_view; }
  AnsiScreen* Ansi() { return m_ansi.get(); }
  StatusLine* Status() { return m_status; }
  ScreenBuffer* Buffer() { return m_buffer.get(); }
  const InputMode& Mode() const { return m_mode; }
  const DelimiterSet& Delimiters() const { return m_delimiters; }
  const TerminalSettings& Settings() const { return m_settings; }
  const Options& Opts() const { return m_options; }
  const std::string& SettingsPath() const { return m_stored.Path(); }
  const std::string& SaveFileName() const { return m_saveFileName; }
  bool HasFocus() const { return m_hasFocus; }
  bool Quitting() const { return m_quitting; }
  // The pause source of Hang Up (tests replace the system clock).
  void SetHangUpClock(HangUpClock clock) { m_hangUpClock = std::move(clock); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend struct WindowInternals;  // tests change the model as the dialogs would
  void OnWindowCreated();
  void BuildMenu();
  void BuildAnsiScreen();
  void ShowPortStatus();
  void ShowLineState(LineState state, const CommError& error);
  void ShowMode();
  TerminalSettings SettingsToKeep() const;
  // A mode command: the caret, the mode, the redraw; what the mode sends.
  Writes ChangeMode(Writes (*change)(InputMode&));

  void BuildCommands();
  void Quit();

  StoredSettings m_stored;
  TerminalSettings m_settings;
  Options m_options;  // the "Options" section
  DelimiterSet m_delimiters;
  InputMode m_mode;
  std::unique_ptr<ScreenBuffer> m_buffer;
  std::unique_ptr<EscapeInterpreter> m_interpreter;
  TerminalView* m_view = nullptr;
  StatusLine* m_status = nullptr;
  std::unique_ptr<ScreenPresenter> m_presenter;
  std::unique_ptr<LineSession> m_line;
  std::unique_ptr<LogControl> m_log;
  std::unique_ptr<Clipboard> m_clipboard;
  std::unique_ptr<HistoryControl> m_history;
  std::unique_ptr<DumpControl> m_dump;
  TransferControl* m_transfer = nullptr;
  std::unique_ptr<BenchTools> m_bench;
  LineSize* m_lineSize = nullptr;
  std::unique_ptr<AnsiScreen> m_ansi;               // the ANSI profile's screen; null in Classic
  std::map<int, std::function<void()>> m_commands;  // Dispatch's, by command number
  ActivitySlot* m_activity = nullptr;
  QAction* m_reconnectAction = nullptr;
  QAction* m_stopDumpAction = nullptr;
  QAction* m_stopPasteAction = nullptr;
  HangUpClock m_hangUpClock = HangUpClock::System();

  RunChoice m_runChoice;
  TerminalSettings m_fileSettings;  // as read, before this run's choices
  std::string m_saveFileName;
  bool m_created = false;
  bool m_loopRunning = false;
  bool m_hasFocus = false;
  bool m_quitting = false;
  bool m_closeConfirmed = false;
  bool m_keepSettingsFile = true;
  bool m_closing = false;
  bool m_blocked = false;  // a modal window blocks this one
};

}  // namespace qilfen
