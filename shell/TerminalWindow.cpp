/*
 * Builds the terminal's parts around one buffer, connects them, and takes them down again in a set
 * order. Keys arrive as signals from the view, become writes and go out through the line session;
 * received data goes from the session's fan-out to the log, the history and the clipboard, and in
 * the ANSI profile to its screen. Commands go through Dispatch, which holds the line while one
 * runs. The order of use is construction, UseForThisRun if wanted, Create or the first show, then
 * StartLoop; closing asks once, and the destructor saves the settings.
 */
#include "shell/TerminalWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

#include "core/EscapeInterpreter.h"
#include "core/ScreenBuffer.h"
#include "serial/LineSession.h"
#include "serial/PortSetup.h"
#include "serial/PortStatus.h"
#include "settings/SettingsFile.h"
#include "shell/ActivitySlot.h"
#include "shell/AnsiScreen.h"
#include "shell/BenchTools.h"
#include "shell/Clipboard.h"
#include "shell/ConfigureFlow.h"
#include "shell/ConnectDialog.h"
#include "shell/Dialogs.h"
#include "shell/DumpControl.h"
#include "shell/HistoryWindow.h"
#include "shell/KeyInput.h"
#include "shell/LineSize.h"
#include "shell/LogControl.h"
#include "shell/MessageOwner.h"
#include "shell/ModemInitDialog.h"
#include "shell/ScreenPresenter.h"
#include "shell/ScreenSave.h"
#include "shell/StatusLine.h"
#include "shell/TerminalView.h"
#include "shell/TransferControl.h"
#include "shell/Transfers.h"

namespace qilfen {

TerminalWindow::TerminalWindow(CommDriver& driver, QWidget* parent)
    : TerminalWindow(driver, qilfen::SettingsPath(), parent) {}

TerminalWindow::TerminalWindow(CommDriver& driver, const std::string& settingsPath, QWidget* parent)
    : TerminalWindow(driver, StoredSettings::Read(settingsPath), parent) {}

// The other two constructors end here. The settings and options are copied from m_stored, not from
// the parameter, which has been moved from by then; this relies on m_stored being declared before
// them in the class.
TerminalWindow::TerminalWindow(CommDriver& driver, StoredSettings stored, QWidget* parent)
    : QMainWindow(parent),
      m_stored(std::move(stored)),
      m_settings(m_stored.Settings()),
      m_options(m_stored.Opts()) {
  setWindowTitle(QStringLiteral("Qilfen 1.5"));
  setWindowIcon(QIcon(QString::fromLatin1(kWindowIconResource)));
  // Qt deletes the window after an accepted close, so it must be created with new and not be
  // deleted again by its owner.
  setAttribute(Qt::WA_DeleteOnClose);
  m_view = new TerminalView(this);
  setCentralWidget(m_view);
  m_status = new StatusLine(this);
  setStatusBar(m_status);
  m_status->SetProfile(QString::fromLatin1(ProfileName(m_options.Profile)) + QLatin1Char(' ') +
                       QString::fromLatin1(EncodingName(LineEncoding(m_options))));
  m_view->setFocus();
  m_presenter = std::make_unique<ScreenPresenter>(*m_view);
  m_buffer = std::make_unique<ScreenBuffer>();
  m_interpreter = std::make_unique<EscapeInterpreter>(*m_buffer, *m_presenter);
  // The view keeps these addresses and reads through them at every paint. A change of mode or
  // delimiters must therefore alter the same objects and then ask for a redraw.
  m_view->SetModel(m_buffer.get(), &m_delimiters, &m_mode);
  m_view->SetEncoding(LineEncoding(m_options));

  m_line = std::make_unique<LineSession>(driver, m_settings, m_options);
  m_line->SetScreen(m_interpreter.get(), m_buffer.get(), m_presenter.get());
  connect(m_line.get(), &LineSession::LineChanged, this, &TerminalWindow::ShowLineState);
  connect(m_line.get(), &LineSession::PortChanged, this, &TerminalWindow::ShowPortStatus);
  connect(m_line.get(), &LineSession::StateTold, m_status, [this](const std::string& text) {
    m_status->SetLineState(QString::fromLocal8Bit(text));
  });
  m_lineSize = new LineSize(*m_view, *m_line, m_options, this);
  connect(m_line.get(), &LineSession::NoPortOpen, m_status,
          [this] { m_status->SetNotice(QStringLiteral("no port open")); });
  m_log = std::make_unique<LogControl>(m_delimiters, m_mode);
  m_clipboard =
      std::make_unique<Clipboard>(*m_buffer, m_delimiters, m_mode, *m_view, *m_line, this);
  m_history = std::make_unique<HistoryControl>(*m_buffer, m_delimiters, m_mode,
                                               m_options.HistoryLines, this);
  // The receive fan-out: the log, the history, then the selection that moves with the lines.
  m_line->FanOut().Add(m_log.get());
  m_line->FanOut().Add(m_history.get());
  m_line->FanOut().Add(m_clipboard.get());
  m_bench = std::make_unique<BenchTools>(*this, *m_line, m_options, *m_interpreter, *m_buffer,
                                         *m_presenter, *m_status, *m_view);
  // Needs the line, the view and the clipboard, so it comes after them; the ANSI screen thus joins
  // the fan-out last.
  if (m_options.Profile == TerminalProfile::Ansi) BuildAnsiScreen();
  m_dump = std::make_unique<DumpControl>(*m_line, m_settings, this);
  m_activity = new ActivitySlot(*m_status, *m_line, *m_log, this);
  m_transfer = new TransferControl(*m_line, *m_status, m_options, this);

  connect(m_view, &TerminalView::KeyTyped, this, &TerminalWindow::KeyPressed);
  connect(m_view, &TerminalView::InputModeToggleRequested, this, &TerminalWindow::ToggleInputMode);
  // The focus is remembered as well as passed on, because it can arrive before the loop runs;
  // StartLoop then uses it to show the caret.
  connect(m_view, &TerminalView::FocusChanged, this, [this](bool focus) {
    m_hasFocus = focus;
    m_line->SetFocus(focus);
  });
  connect(m_view, &TerminalView::ZoomRequested, this, &TerminalWindow::Zoom);
  // Must run before Watch, which is handed the two stop actions: they are null until the menu is
  // filled.
  BuildMenu();
  m_activity->Watch(*m_dump, *m_clipboard, *m_log, m_stopDumpAction, m_stopPasteAction);
  BuildCommands();
}

TerminalWindow::~TerminalWindow() {
  m_closing = true;
  // Skipped after EndedFromOutside, so the file stays untouched. Otherwise the port and rate
  // chosen for this run are swapped back first, while the options are written as they stand now.
  if (m_keepSettingsFile) m_stored.SaveAtExit(SettingsToKeep(), m_options);
  delete m_lineSize;  // it watches the view's size and tells the line, which goes next
  m_line.reset();     // ends a transmission and closes the port
  m_bench.reset();
  m_ansi.reset();
  m_dump.reset();
  m_clipboard.reset();
  m_log.reset();
  m_history.reset();
  // The view goes before the buffer it draws; it must not call back into a half-gone window.
  m_view->Detach();
  // Deleting the child here also takes it out of the window's list of children, so the base class
  // does not delete it a second time.
  delete m_view;
  m_view = nullptr;
  m_presenter.reset();
  m_interpreter.reset();
  m_buffer.reset();
}

// Used for the ANSI profile alone; in Classic m_ansi stays null. It adds the screen as a receiver,
// sends pasted text through its encoder, and lets it set the window title, where an empty title
// brings back the program's own.
void TerminalWindow::BuildAnsiScreen() {
  m_ansi = std::make_unique<AnsiScreen>(*m_line, *m_view, m_options);
  m_line->FanOut().Add(m_ansi.get());
  m_clipboard->SetPasteEncoder([this](const QString& text) { return m_ansi->EncodePaste(text); });
  connect(m_ansi.get(), &AnsiScreen::TitleChanged, this, [this](const QString& title) {
    setWindowTitle(title.isEmpty() ? QStringLiteral("Qilfen 1.5") : title);
  });
  connect(m_ansi.get(), &AnsiScreen::Noticed, m_status, &StatusLine::SetNotice);
}

void TerminalWindow::BuildMenu() {
  menuBar()->setObjectName(QStringLiteral("Menu_1"));
  // Handed to FillMenuBar to catch the actions whose state changes later. A command that needs its
  // action afterwards must be picked up here.
  auto follow = [this](int command, QAction* action, QMenu* menu) {
    if (command == ReconnectCommand) m_reconnectAction = action;
    if (command == AutoTransferCommand) action->setChecked(true);
    m_bench->Follow(command, action);
    if (command == StopDumpCommand || command == StopPasteCommand) {
      (command == StopDumpCommand ? m_stopDumpAction : m_stopPasteAction) = action;
      action->setEnabled(false);  // only while its transmission runs
    }
    if (command == StopLogCommand) {
      // Enabled only while a log is written (a write error may have closed it).
      connect(menu, &QMenu::aboutToShow, action,
              [this, action] { action->setEnabled(m_log && m_log->Log().IsOpen()); });
    }
  };
  FillMenuBar(
      *menuBar(), *m_view, [this](int command) { Dispatch(command); }, follow);
  // Relies on the menu containing ReconnectCommand, since the pointer is set nowhere else.
  m_reconnectAction->setChecked(m_options.Reconnect);
}

// ---- lifecycle ----

void TerminalWindow::Create() {
  if (m_created) return;
  winId();  // the on-screen window exists from here on
  // Set before the work below, so a show event arriving during it cannot start it a second time.
  m_created = true;
  OnWindowCreated();
}

void TerminalWindow::OnWindowCreated() {
  // The font comes first because its cell size decides the size hint used next. A stored size of 0
  // means the font's own size.
  m_view->ChooseTerminalFont(m_options.FontSize);
  // The default size: all 80 columns and 25 rows, as far as the screen allows.
  QSize size = sizeHint();
  // Width and height are limited separately: a hint of 900 x 700 on a screen with 1280 x 640 free
  // gives 900 x 640.
  if (QScreen* s = screen()) size = size.boundedTo(s->availableSize());
  resize(size);
  // Taken by hand because Qt holds back the resize event of a window that is not shown yet.
  m_view->ClientRect = m_view->viewport()->rect();
  ShowMode();
  m_line->Open();
  // Sent whether or not the port opened; without a port the writes do nothing.
  if (m_line->HasModem() && m_options.SendModemInit) {
    InitializeModem(m_line->Driver(), m_line->Id(), m_settings);
  }
  if (SettingsPath().empty()) {
    m_status->SetNotice(QStringLiteral("No current folder: settings are not read or saved"));
  }
  QStringList notices;  // what reading the settings found, told once
  for (const std::string& notice : m_stored.Notices()) notices << QString::fromLocal8Bit(notice);
  if (!notices.isEmpty()) m_status->SetNotice(notices.join(QStringLiteral("; ")));
}

void TerminalWindow::showEvent(QShowEvent* event) {
  Create();
  QMainWindow::showEvent(event);
}

void TerminalWindow::StartLoop() {
  // Does nothing before Create, while closing, or on a second call.
  if (!m_created || m_closing || m_loopRunning) return;
  m_loopRunning = true;
  m_view->SetLoopRunning(true);
  if (m_hasFocus) m_presenter->ShowTerminalCaret();
  m_line->StartReceiving();
}

bool TerminalWindow::event(QEvent* event) {
  // While a modal window blocks this one the bytes wait; they come in when it goes.
  if (event->type() == QEvent::WindowBlocked && !m_blocked) {
    // The flag pairs each Hold with one Release, even if Qt repeats an event of the same kind.
    m_blocked = true;
    m_line->Hold();
  } else if (event->type() == QEvent::WindowUnblocked && m_blocked) {
    m_blocked = false;
    m_line->Release();
  }
  return QMainWindow::event(event);
}

// Yes hangs up and ends, No ends without hanging up, and Cancel changes nothing. Both Yes and No
// stop a running transmission. The line is held until the function returns, so no bytes come in
// behind the question.
bool TerminalWindow::QueryClose() {
  HeldLine held(*m_line);
  QApplication::beep();
  QMessageBox box(QMessageBox::Question, QStringLiteral("Exit"),
                  QStringLiteral("Quit with Hang Up?"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, MessageOwner(this));
  box.setDefaultButton(QMessageBox::Yes);
  box.setInformativeText(m_activity->RunningText());  // a second line only while one runs
  const int answer = box.exec();
  if (answer == QMessageBox::Cancel) return false;
  m_line->StopTransmissionNow();
  if (answer == QMessageBox::Yes) {
    // Set before the dispatch, because the Hang Up command passes it on to HangUp.
    m_quitting = true;
    Dispatch(HangUpCommand);
  }
  return true;
}

void TerminalWindow::UseForThisRun(const RunChoice& choice) {
  // The copy must be taken before the choices go in. Call this at most once: a second call would
  // record the first call's choices as the file's own.
  m_fileSettings = m_settings;
  m_runChoice = choice;
  if (choice.CommPort) m_settings.CommPort = choice.CommPort;
  if (choice.BaudCode) m_settings.BaudCode = choice.BaudCode;
  if (!choice.Device.empty()) {
    // Uses the port after the choice above: with port '3' chosen, the path is set for "Com3".
    m_line->Driver().SetDevicePath("Com" + std::string(1, m_settings.CommPort), choice.Device);
  }
}

// The current settings with this run's port and rate undone. If the file had port '1' and the
// command line chose '3', '1' is kept; once Configure has changed the port, the choice is 0 and
// the user's new port is kept.
TerminalSettings TerminalWindow::SettingsToKeep() const {
  TerminalSettings kept = m_settings;
  if (m_runChoice.CommPort) kept.CommPort = m_fileSettings.CommPort;
  if (m_runChoice.BaudCode) kept.BaudCode = m_fileSettings.BaudCode;
  return kept;
}

void TerminalWindow::EndedFromOutside() {
  m_keepSettingsFile = false;
  m_closeConfirmed = true;  // nobody is there to answer
}

// Once the window is closing the answer is yes without another question.
bool TerminalWindow::AnswerShutdownQuery() { return m_closing || QueryClose(); }

void TerminalWindow::closeEvent(QCloseEvent* event) {
  // Quit and EndedFromOutside set the flag beforehand, so the question is not put twice or to an
  // empty room.
  if (!m_closeConfirmed) {
    if (!QueryClose()) {
      event->ignore();
      return;
    }
    m_closeConfirmed = true;
  }
  // From here on StartLoop, Quit and AnswerShutdownQuery return at once.
  m_closing = true;
  m_line->Closing();
  event->accept();  // the window is deleted on close, so its destructor runs once
}

void TerminalWindow::Quit() {
  if (m_closing || !QueryClose()) return;
  m_closeConfirmed = true;
  close();
}

void TerminalWindow::ShowPortStatus() {
  const std::string name = DeviceName(m_settings);
  m_status->SetPort(QString::fromLocal8Bit(PortStatusText(name, m_line->DevicePath())));
  m_status->SetFrame(QString::fromLatin1(FrameStatusText(m_settings, m_options.Flow)));
}

void TerminalWindow::ShowLineState(LineState state, const CommError& error) {
  m_status->SetLineState(QString::fromLocal8Bit(LineStateText(state, error, m_line->DevicePath())));
}

void TerminalWindow::ShowMode() { m_status->SetMode(QString::fromLatin1(ModeStatusText(m_mode))); }

// ---- input ----

void TerminalWindow::KeyPressed(const KeyCodes& codes) {
  // A transfer gets the key first; what it takes is not sent as typing.
  if (m_transfer->TakesKey(codes)) return;
  // The editing key's writes go ahead of the characters', and all of them leave in one Send, so
  // their order is kept.
  Writes writes = SendEditingKey(codes.Key, codes.CtrlHeld);
  for (unsigned char c : codes.Chars) {
    Writes more = SendTypedChar(c, m_mode);
    writes.insert(writes.end(), more.begin(), more.end());
  }
  m_line->Send(m_bench->Outgoing(writes));
  // Characters that could not be encoded are only counted; the rest of the input has been sent
  // already.
  if (codes.Skipped > 0) {
    m_status->SetNotice(QStringLiteral("%1 characters without GB2312 not sent").arg(codes.Skipped));
  }
}

void TerminalWindow::Zoom(int step) {
  const int size =
      step == 0 ? 0 : std::clamp(m_view->FontPixelSize() + step, kMinFontSize, kMaxFontSize);
  // Step 0 stores 0 and not a pixel size, so the next start also takes the font's own size. Other
  // steps stop at the limits: +1 at kMaxFontSize changes nothing.
  m_options.FontSize = size;
  m_view->SetFontPixelSize(size);
  // The window follows the cells, larger and back, as at start: 80 columns and 25 rows.
  if (isMaximized() || isFullScreen()) return;
  QSize fit = sizeHint();
  if (QScreen* s = screen()) fit = fit.boundedTo(s->availableSize());
  resize(fit);
}

void TerminalWindow::ToggleInputMode() { Dispatch(m_mode.HzInputOff ? HzOnCommand : HzOffCommand); }

// ---- commands ----

Writes TerminalWindow::ChangeMode(Writes (*change)(InputMode&)) {
  // The mode changes before the redraw because the view reads it while painting, and the caret is
  // hidden around both. What the mode sends is returned, so the caller sends it after the redraw.
  m_presenter->HideTerminalCaret();
  Writes sent = change(m_mode);
  ShowMode();
  Dispatch(RedrawScreenCommand);
  m_presenter->ShowTerminalCaret();
  return sent;
}

// May be entered again from inside a command, as the mode commands do for their redraw; the holds
// then nest.
void TerminalWindow::Dispatch(int command) {
  if (!m_buffer) return;
  HeldLine held(*m_line);  // no bytes while a command runs (its dialogs run their own loops)
  if (auto it = m_commands.find(command); it != m_commands.end()) it->second();
  // Reached even when the table had the command: the bench is offered each number, and the
  // transfer gets those for which the bench returns false.
  if (!m_bench->Run(command)) m_transfer->Run(command);
}

void TerminalWindow::BuildCommands() {
  auto on = [this](int command, std::function<void()> run) {
    m_commands[command] = std::move(run);
  };
  auto redraw = [this] { Dispatch(RedrawScreenCommand); };
  // ChangeMode takes a plain function returning Writes, so the lambda captures nothing and the
  // comma expression adds an empty result: these two modes send nothing.
  on(HzOnCommand, [this] { ChangeMode([](InputMode& m) { return TurnHzOn(m), Writes{}; }); });
  on(HzOffCommand, [this] { ChangeMode([](InputMode& m) { return TurnHzOff(m), Writes{}; }); });
  on(AutoHzOnCommand, [this] { m_line->Send(ChangeMode(TurnAutoHzOn), false); });
  on(RedrawScreenCommand, [this] { m_view->RedrawScreen(); });
  on(ChangeDelimiterCommand, [this, redraw] {
    DelimiterTransfer transfer = FillDelimiterTransfer(m_delimiters);
    // Cancel leaves the delimiters alone, since the dialog works on a copy; the redraw follows
    // either way.
    if (RunDelimiterDialog(this, transfer)) ApplyDelimiterTransfer(transfer, m_delimiters);
    redraw();
  });
  on(ResetDelimiterCommand, [this, redraw] {
    m_delimiters = DelimiterSet{};
    redraw();
  });
  on(SaveScreenCommand,
     [this] { RunScreenSave(this, *m_buffer, m_delimiters, m_mode, m_saveFileName); });
  on(DumpFileCommand, [this] { m_dump->Choose(); });
  on(StopDumpCommand, [this] { m_dump->Stop(); });
  on(DialCommand, [this] { RunDial(this, m_settings, *m_line); });
  on(ConfigurePortCommand, [this] {
    const ConfigureOutcome outcome = RunConfigure(this, m_settings, m_options, *m_line, m_stored);
    // What the user changes here is kept, whatever the command line chose for this run.
    if (outcome.PortChanged) m_runChoice.CommPort = 0;
    // With 0 here, SettingsToKeep no longer puts the file's old value back. Port and rate are
    // cleared separately, so changing one does not save the other's command line value.
    if (outcome.RateChanged) m_runChoice.BaudCode = 0;
  });
  on(HangUpCommand, [this] {
    // The modem hang-up runs only if the session did not do it its own way.
    if (!m_line->HangUpLine()) HangUp(m_line->Driver(), m_line->Id(), m_quitting, m_hangUpClock);
  });
  on(InitializeModemCommand, [this] {
    // With no sequence there is nothing to send, so a missing port is not mentioned.
    if (!m_settings.ModemInitialSequence.empty()) m_line->NoticeWithoutPort();
    InitializeModem(m_line->Driver(), m_line->Id(), m_settings);
  });
  // Qt defers the deletion on close to the event loop, so Dispatch can still use the window's
  // members after this returns.
  on(QuitCommand, [this] { Quit(); });
  on(ModemInitCommand, [this] {
    ModemInit init{m_settings.ModemInitialSequence, m_options.SendModemInit};
    if (!RunModemInitDialog(this, init)) return;
    m_settings.ModemInitialSequence = init.Sequence;
    m_options.SendModemInit = init.SendAtStart;
  });
  on(ReconnectCommand, [this] {
    m_options.Reconnect = !m_options.Reconnect;
    // Set from the option, so the check mark is right even when the command did not come from a
    // click on the menu.
    m_reconnectAction->setChecked(m_options.Reconnect);
    m_line->ReconnectChanged();
  });
  on(HelpTopicsCommand, [this] { ShowHelpContents(this); });
  on(ShowAboutCommand, [this] { RunAboutDialog(this); });
  on(CopyCommand, [this] { m_clipboard->Copy(); });
  on(PasteCommand, [this] { m_clipboard->Paste(QClipboard::Clipboard); });
  on(SelectAllCommand, [this] { m_clipboard->SelectAll(); });
  on(StopPasteCommand, [this] { m_clipboard->StopPaste(); });
  on(LogToFileCommand, [this] { m_log->RunDialog(this); });
  on(StopLogCommand, [this] { m_log->Stop(); });
  on(ConnectCommand, [this] {
    // Gets the settings without this run's port and rate, but the device path the line has now.
    RunConnectDialog(this, SettingsPath(),
                     {.Name = {},
                      .Address = m_line->DevicePath(),
                      .Terminal = SettingsToKeep(),
                      .Opts = m_options});
  });
  on(HistoryCommand, [this] { m_history->Show(m_view->FontDescription(), m_view->ChineseFont()); });
}

}  // namespace qilfen
