#include "shell/TerminalWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "core/ScreenText.h"
#include "serial/DeviceWatch.h"
#include "serial/PortSetup.h"
#include "serial/PortStatus.h"
#include "serial/TextSave.h"
#include "serial/TextTransfer.h"
#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "shell/Dialogs.h"
#include "shell/FramePacer.h"
#include "shell/KeyInput.h"
#include "shell/StatusLine.h"
#include "shell/TerminalView.h"
#include "shell/TextTools.h"
#include "shell/Transfers.h"
#include "shell/dialogs/FileDialogs.h"

namespace qilfen {

namespace {

struct MenuItem {
  const char* text;  // null: a separator
  int command;
};
struct PopupMenu {
  const char* title;
  std::vector<MenuItem> items;
};

// "Menu_1".
const std::vector<PopupMenu>& MenuTable() {
  static const std::vector<PopupMenu> table = {
      {"&Communication",
       {{"&Configure ...", ConfigurePortCommand},
        {"&Initialize Modem", InitializeModemCommand},
        {"&Dial ...", DialCommand},
        {"&Hang Up", HangUpCommand},
        {nullptr, 0},
        {"&Quit ...", QuitCommand},
        {nullptr, 0},
        {"&Log to File ...", LogToFileCommand},
        {"Stop &Log", StopLogCommand}}},
      {"&Screen",
       {{"&Redraw Screen", RedrawScreenCommand},
        {"&Screen save to File ...", SaveScreenCommand},
        {"&File dump to Screen ...", DumpFileCommand},
        {"S&top Dump", StopDumpCommand},
        {"&History ...", HistoryCommand}}},
      {"&HZ delimiter",
       {{"&Change HZ delimiter ...", ChangeDelimiterCommand},
        {"&Reset HZ delimiter", ResetDelimiterCommand}}},
      {"&Input Mode",
       {{"&Off HZ", HzOffCommand},
        {"&HZ on", HzOnCommand},
        {nullptr, 0},
        {"&Auto HZ on with ~{ after RETURN ", AutoHzOnCommand}}},
      {"&Help", {{"&Topics ...", HelpTopicsCommand}, {"&About ...", ShowAboutCommand}}},
      {"&Edit",
       {{"&Copy", CopyCommand},
        {"&Paste", PasteCommand},
        {"Select &All", SelectAllCommand},
        {"S&top Paste", StopPasteCommand}}},
  };
  return table;
}

std::string ToLocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString FromLocalPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

// Keeps the port from being polled while a command or a confirmation runs (its dialogs
// run their own event loops); a poll asked for meanwhile runs when the last one ends.
class BusyScope {
 public:
  explicit BusyScope(TerminalWindow& window) : m_window(window) { ++m_window.m_busy; }
  ~BusyScope() {
    if (--m_window.m_busy == 0 && m_window.m_pollDeferred) m_window.SchedulePoll();
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  TerminalWindow& m_window;
};

TerminalWindow::TerminalWindow(CommDriver& driver, QWidget* parent)
    : TerminalWindow(driver, qilfen::SettingsPath(), parent) {}

TerminalWindow::TerminalWindow(CommDriver& driver, const std::string& settingsPath, QWidget* parent)
    : QMainWindow(parent), m_driver(driver) {
  // Fields first (their initialisers), then the settings path, fixed for the whole run.
  SettingsPath = settingsPath;
  setWindowTitle(QStringLiteral("Qilfen 1.5"));
  setWindowIcon(QIcon(QString::fromLatin1(kWindowIconResource)));
  setAttribute(Qt::WA_DeleteOnClose);
  BuildMenu();
  m_view = new TerminalView(this);
  setCentralWidget(m_view);
  m_pacer = new FramePacer(
      [this] {
        if (m_view != nullptr) m_view->Present();
      },
      this);
  connect(m_view, &TerminalView::keyTyped, this, &TerminalWindow::KeyPressed);
  connect(m_view, &TerminalView::inputModeToggleRequested, this, &TerminalWindow::ToggleInputMode);
  connect(m_view, &TerminalView::focusChanged, this, [this](bool focus) { HasFocus = focus; });
  connect(m_view, &TerminalView::presentWanted, m_pacer, &FramePacer::Request);
  connect(m_view, &TerminalView::zoomRequested, this, &TerminalWindow::Zoom);
  m_status = new StatusLine(this);
  setStatusBar(m_status);
  m_view->setFocus();
  m_buffer = std::make_unique<ScreenBuffer>();
  m_interpreter = std::make_unique<EscapeInterpreter>(*m_buffer, *this);
  m_view->SetModel(m_buffer.get(), &Delimiters, &Mode);
  // Without a current folder there is no file: the compiled-in values, and nothing kept.
  if (!SettingsPath.empty()) {
    const IniFile ini = IniFile::Load(SettingsPath);  // read once for both
    LoadSettings(ini, Settings);
    LoadOptions(ini, Opts);
  }
  m_reconnectAction->setChecked(Opts.Reconnect);
  m_watch = new DeviceWatch(this);
  connect(m_watch, &DeviceWatch::mayBeBack, this, &TerminalWindow::DeviceMayBeBack);
  m_text = new TextTools(*this, m_driver);
}

TerminalWindow::~TerminalWindow() {
  m_closing = true;
  delete m_text;  // closes the log; it reads the buffer, so it goes first
  m_text = nullptr;
  StopWaiting();
  if (m_dump) {
    m_dump->disconnect(this);
    m_dump->StopNow();
    m_dump.reset();
  }
  if (m_keepSettingsFile && !SettingsPath.empty()) {
    IniFile ini = IniFile::Load(SettingsPath);  // read once, written once
    WriteSettings(ini, SettingsToKeep());
    WriteOptions(ini, Opts);
    ini.Save(SettingsPath);
  }
  m_driver.CloseComm(ComDeviceId);
  m_portOpen = false;
  // The view goes before the buffer it draws; it must not call back into a half-gone window.
  m_view->Detach();
  delete m_view;
  m_view = nullptr;
  m_interpreter.reset();
  m_buffer.reset();
}

void TerminalWindow::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("Menu_1"));
  for (const PopupMenu& popup : MenuTable()) {
    QMenu* menu = bar->addMenu(QString::fromLatin1(popup.title));
    for (const MenuItem& item : popup.items) {
      if (item.text == nullptr) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(QString::fromLatin1(item.text));
      action->setProperty("command", item.command);
      action->setShortcuts(TextShortcuts(item.command));
      if (item.command == StopDumpCommand) {
        m_stopDumpAction = action;
        action->setEnabled(false);  // only while a dump runs
      }
      if (item.command == StopLogCommand) {
        // Enabled only while a log is written (a write error may have closed it).
        connect(menu, &QMenu::aboutToShow, action,
                [this, action] { action->setEnabled(m_text && m_text->Log().IsOpen()); });
      }
      // Alt+H belongs to two menus; F1 reaches the help contents in one key.
      if (item.command == HelpTopicsCommand) action->setShortcut(QKeySequence::HelpContents);
      connect(action, &QAction::triggered, this,
              [this, action] { Dispatch(action->property("command").toInt()); });
    }
  }
  // After the original items of "&Communication".
  QMenu* communication = bar->actions().first()->menu();
  communication->addSeparator();
  m_reconnectAction = communication->addAction(QStringLiteral("&Reconnect automatically"));
  m_reconnectAction->setProperty("command", int{ReconnectCommand});
  m_reconnectAction->setCheckable(true);
  connect(m_reconnectAction, &QAction::triggered, this, [this] { Dispatch(ReconnectCommand); });
}

// ---- lifecycle ----

void TerminalWindow::Create() {
  if (m_created) return;
  winId();  // the on-screen window exists from here on
  m_created = true;
  OnWindowCreated();
}

void TerminalWindow::OnWindowCreated() {
  m_view->ChooseTerminalFont(Opts.FontSize);
  // The default size: all 80 columns and 25 rows, as far as the screen allows.
  QSize size = sizeHint();
  if (QScreen* s = screen()) size = size.boundedTo(s->availableSize());
  resize(size);
  m_view->ClientRect = m_view->viewport()->rect();
  ShowMode();
  OpenPortNow();
  // Sent whether or not the port opened; without a port the writes do nothing.
  InitializeModem(m_driver, ComDeviceId, Settings);
  if (SettingsPath.empty()) {
    m_status->SetNotice(QStringLiteral("No current folder: settings are not read or saved"));
  }
}

void TerminalWindow::showEvent(QShowEvent* event) {
  Create();
  QMainWindow::showEvent(event);
}

void TerminalWindow::StartLoop() {
  if (!m_created || m_closing || LoopRunning) return;
  LoopRunning = true;
  m_view->SetLoopRunning(true);
  if (HasFocus) ShowTerminalCaret();
  SchedulePoll();  // bytes may have come before the loop turned
}

bool TerminalWindow::QueryClose() {
  BusyScope busy(*this);
  QApplication::beep();
  QMessageBox box(QMessageBox::Question, QStringLiteral("Exit"),
                  QStringLiteral("Quit with Hang Up?"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, MessageOwner());
  box.setDefaultButton(QMessageBox::Yes);
  const int answer = box.exec();
  if (answer == QMessageBox::Cancel) return false;
  StopDumpNow();
  if (answer == QMessageBox::Yes) {
    Quitting = true;
    Dispatch(HangUpCommand);
  }
  return true;
}

void TerminalWindow::UseForThisRun(const RunChoice& choice) {
  m_fileSettings = Settings;
  m_runChoice = choice;
  if (choice.commPort) Settings.CommPort = choice.commPort;
  if (choice.baudCode) Settings.BaudCode = choice.baudCode;
  if (!choice.device.empty()) {
    m_driver.SetDevicePath("Com" + std::string(1, Settings.CommPort), choice.device);
  }
}

TerminalSettings TerminalWindow::SettingsToKeep() const {
  TerminalSettings kept = Settings;
  if (m_runChoice.commPort) kept.CommPort = m_fileSettings.CommPort;
  if (m_runChoice.baudCode) kept.BaudCode = m_fileSettings.BaudCode;
  return kept;
}

void TerminalWindow::EndedFromOutside() {
  m_keepSettingsFile = false;
  m_closeConfirmed = true;  // nobody is there to answer
}

bool TerminalWindow::AnswerShutdownQuery() {
  if (m_closing) return true;
  return QueryClose();
}

void TerminalWindow::closeEvent(QCloseEvent* event) {
  if (!m_closeConfirmed) {
    if (!QueryClose()) {
      event->ignore();
      return;
    }
    m_closeConfirmed = true;
  }
  m_closing = true;
  // What is queued goes out while the window still shows what happens; the close of the
  // port that follows is then at once.
  if (m_portOpen) m_driver.SendQueued(ComDeviceId);
  event->accept();  // the window is deleted on close, so its destructor runs once
}

void TerminalWindow::Quit() {
  if (m_closing || !QueryClose()) return;
  m_closeConfirmed = true;
  close();
}

bool TerminalWindow::eventFilter(QObject* watched, QEvent* event) {
  // A modal window that held back the poll has gone: the bytes may come in now.
  if (watched == m_heldBy && (event->type() == QEvent::Hide || event->type() == QEvent::Destroy)) {
    m_heldBy->removeEventFilter(this);
    m_heldBy = nullptr;
    if (m_pollDeferred) SchedulePoll();
  }
  return QMainWindow::eventFilter(watched, event);
}

QWidget* TerminalWindow::MessageOwner() {
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr ? focus->window() : this;
}

// ---- the port ----

void TerminalWindow::OpenPortNow(LineState opened) {
  // OpenPort replaces the id only when the open succeeds; a sentinel tells whether it did.
  int16_t id = -1;
  OpenPort(m_driver, Settings, id, Opts.Flow);
  ShowPortStatus();
  // Either why the open failed, or what the device refused of the settings.
  const CommError error = m_driver.LastError();
  if (id < 0) {
    m_lineError = error;
    if (WaitingForDevice() || (Opts.Reconnect && error.kind == CommError::Kind::NoDevice)) {
      WaitForDevice(error);
    } else {
      ShowLineState(LineState::NotOpen, error);
    }
    return;
  }
  StopWaiting();
  m_lineError = {};
  ComDeviceId = id;
  m_portOpen = true;
  ShowLineState(opened, error);
}

bool TerminalWindow::WaitingForDevice() const { return m_watch && m_watch->Watching(); }

void TerminalWindow::WaitForDevice(const CommError& reason) {
  const std::string path = m_driver.DevicePath(DeviceName(Settings));
  if (path.empty() || m_closing) {
    ShowLineState(reason.kind == CommError::Kind::Gone ? LineState::Gone : LineState::NotOpen,
                  reason);
    return;
  }
  if (m_watch->Path() != path && !m_watch->Start(path)) {
    ShowLineState(reason.kind == CommError::Kind::Gone ? LineState::Gone : LineState::NotOpen,
                  reason);
    return;
  }
  ShowLineState(LineState::Waiting, reason);
}

void TerminalWindow::StopWaiting() {
  if (m_watch) m_watch->Stop();
}

void TerminalWindow::DeviceMayBeBack() {
  if (m_portOpen || m_closing) {
    StopWaiting();
    return;
  }
  OpenPortNow(LineState::Reopened);
}

void TerminalWindow::ApplyLineSettings() {
  const bool applied = m_driver.SetCommState(LineDcb(Settings, ComDeviceId, Opts.Flow)) >= 0;
  ShowPortStatus();
  ShowLineState(LineState::Open, applied ? CommError{} : m_driver.LastError());
}

void TerminalWindow::PortDataWaiting() { SchedulePoll(); }

void TerminalWindow::PortGone() {
  m_portOpen = false;
  m_lineError = m_driver.LastError();
  if (Opts.Reconnect) {
    WaitForDevice(m_lineError);
  } else {
    ShowLineState(LineState::Gone, m_lineError);
  }
  if (m_dump) m_dump->PortGone();  // after the line's state, which clears the notice
}

void TerminalWindow::SendingRest(bool sending) {
  m_status->SetActivity(sending ? QStringLiteral("sending what is left ...") : QString());
  if (sending) m_status->repaint();
}

void TerminalWindow::ShowPortStatus() {
  const std::string name = DeviceName(Settings);
  m_status->SetPort(QString::fromLocal8Bit(PortStatusText(name, m_driver.DevicePath(name))));
  m_status->SetFrame(QString::fromLatin1(FrameStatusText(Settings, Opts.Flow)));
}

void TerminalWindow::ShowLineState(LineState state, const CommError& error) {
  const std::string path = m_driver.DevicePath(DeviceName(Settings));
  m_status->SetLineState(QString::fromLocal8Bit(LineStateText(state, error, path)));
}

void TerminalWindow::ShowMode() { m_status->SetMode(QString::fromLatin1(ModeStatusText(Mode))); }

bool TerminalWindow::NoticeWithoutPort() {
  if (m_portOpen) return false;
  m_status->SetNotice(QStringLiteral("no port open"));
  return true;
}

void TerminalWindow::SchedulePoll() {
  if (m_pollQueued || m_closing) return;
  m_pollQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_pollQueued = false;
        PollPort();
      },
      Qt::QueuedConnection);
}

bool TerminalWindow::MayPoll() {
  if (!m_created || m_closing || !LoopRunning || !m_buffer) return false;
  if (m_busy > 0) {
    m_pollDeferred = true;  // resumed when the command ends
    return false;
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    m_pollDeferred = true;  // resumed when that window goes
    if (m_heldBy != modal) {
      if (m_heldBy) m_heldBy->removeEventFilter(this);
      m_heldBy = modal;
      modal->installEventFilter(this);
    }
    return false;
  }
  m_pollDeferred = false;
  return true;
}

void TerminalWindow::PollPort() {
  // While bytes keep coming, batches follow each other within one turn of the loop for up
  // to kPollSlice: a turn per 1024 bytes would cost more than the batch. Input and
  // commands then wait at most that long, well under a frame, before the next present
  // could show them anyway.
  QElapsedTimer slice;
  slice.start();
  do {
    if (!MayPoll()) return;
    qilfen::PollPort(m_text->ReadTap(), ComDeviceId, *m_interpreter, *m_buffer, *this, HasFocus);
    m_text->BatchDone();
    ComStat stat;
    m_driver.GetCommError(ComDeviceId, &stat);
    if (stat.cbInQue == 0) return;
  } while (slice.nsecsElapsed() < kPollSlice.count());
  // More waits: the next batches after the events that queued meanwhile.
  SchedulePoll();
}

void TerminalWindow::Send(const Writes& writes) {
  for (const std::string& s : writes) {
    m_driver.WriteComm(ComDeviceId, s.data(), static_cast<int>(s.size()));
  }
}

// ---- display operations ----

void TerminalWindow::ScrollCursorIntoView() { m_view->ScrollCursorIntoView(); }

void TerminalWindow::ScrollCursorIntoViewFor(int count) {
  // The cursor stays on its line through the run: once its row is in view, the calls left
  // would mark the same line again and nothing else.
  for (int i = 0; i < count; ++i) {
    m_view->ScrollCursorIntoView();
    if (m_view->CursorRowShown()) return;
  }
}

void TerminalWindow::ScrollUpOneLine() { m_view->ScrollUpOneLine(); }

void TerminalWindow::RepaintErased() { m_view->RepaintErased(); }

void TerminalWindow::Beep() { QApplication::beep(); }

void TerminalWindow::HideTerminalCaret() { m_view->HideTerminalCaret(); }

void TerminalWindow::ShowTerminalCaret() { m_view->ShowTerminalCaret(); }

void TerminalWindow::RepaintDirty() {
  m_view->RepaintDirty();
  m_pacer->Request();
}

void TerminalWindow::PresentNow() { m_pacer->Flush(); }

bool TerminalWindow::PresentPending() const { return m_pacer->Pending(); }

void TerminalWindow::RedrawScreen() { m_view->RedrawScreen(); }

// ---- input ----

void TerminalWindow::KeyPressed(const KeyCodes& codes) {
  Writes writes = SendEditingKey(codes.editingKey, codes.ctrlHeld);
  for (unsigned char c : codes.chars) {
    Writes more = SendTypedChar(c, Mode);
    writes.insert(writes.end(), more.begin(), more.end());
  }
  if (!writes.empty()) NoticeWithoutPort();
  Send(writes);
}

void TerminalWindow::Zoom(int step) {
  constexpr int kSmallest = 6, kLargest = 72;
  const int size = step == 0 ? 0 : std::clamp(m_view->FontPixelSize() + step, kSmallest, kLargest);
  Opts.FontSize = size;
  m_view->SetFontPixelSize(size);
  // The window follows the cells, larger and back, as at start: 80 columns and 25 rows.
  if (isMaximized() || isFullScreen()) return;
  QSize fit = sizeHint();
  if (QScreen* s = screen()) fit = fit.boundedTo(s->availableSize());
  resize(fit);
}

void TerminalWindow::ToggleInputMode() { Dispatch(Mode.HzInputOff ? HzOnCommand : HzOffCommand); }

// ---- commands ----

void TerminalWindow::Dispatch(int command) {
  if (!m_buffer) return;
  BusyScope busy(*this);
  switch (command) {
    case HzOnCommand:
      HideTerminalCaret();
      TurnHzOn(Mode);
      ShowMode();
      Dispatch(RedrawScreenCommand);
      ShowTerminalCaret();
      break;
    case HzOffCommand:
      HideTerminalCaret();
      TurnHzOff(Mode);
      ShowMode();
      Dispatch(RedrawScreenCommand);
      ShowTerminalCaret();
      break;
    case AutoHzOnCommand: {
      HideTerminalCaret();
      const Writes opener = TurnAutoHzOn(Mode);
      ShowMode();
      Dispatch(RedrawScreenCommand);
      ShowTerminalCaret();
      Send(opener);
      break;
    }
    case RedrawScreenCommand:
      RedrawScreen();
      break;
    case ChangeDelimiterCommand:
      ChangeDelimiter();
      break;
    case SaveScreenCommand:
      SaveScreen();
      break;
    case DumpFileCommand:
      DumpFile();
      break;
    case StopDumpCommand:
      if (RunningDump()) {
        m_dump->Stop();
        m_status->SetActivity(QStringLiteral("Dump: stopping after this line"));
      }
      break;
    case ResetDelimiterCommand:
      ResetDelimiter();
      break;
    case DialCommand:
      Dial();
      break;
    case ConfigurePortCommand:
      ConfigurePort();
      break;
    case HangUpCommand:
      HangUp(m_driver, ComDeviceId, Quitting, m_hangUpClock);
      break;
    case InitializeModemCommand:
      if (!Settings.ModemInitialSequence.empty()) NoticeWithoutPort();
      InitializeModem(m_driver, ComDeviceId, Settings);
      break;
    case QuitCommand:
      Quit();
      break;
    case ReconnectCommand:
      Opts.Reconnect = !Opts.Reconnect;
      m_reconnectAction->setChecked(Opts.Reconnect);
      if (m_portOpen) break;
      if (!Opts.Reconnect && WaitingForDevice()) {
        StopWaiting();
        ShowLineState(
            m_lineError.kind == CommError::Kind::Gone ? LineState::Gone : LineState::NotOpen,
            m_lineError);
      } else if (Opts.Reconnect && (m_lineError.kind == CommError::Kind::NoDevice ||
                                    m_lineError.kind == CommError::Kind::Gone)) {
        WaitForDevice(m_lineError);
      }
      break;
    case HelpTopicsCommand:
      ShowHelpContents(this);
      break;
    case ShowAboutCommand:
      RunAboutDialog(this);
      break;
    case CopyCommand:
      m_text->Copy();
      break;
    case PasteCommand:
      m_text->Paste(QClipboard::Clipboard);
      break;
    case SelectAllCommand:
      m_text->SelectAll();
      break;
    case StopPasteCommand:
      m_text->StopPaste();
      break;
    case LogToFileCommand:
      m_text->LogToFile();
      break;
    case StopLogCommand:
      m_text->StopLog();
      break;
    case HistoryCommand:
      m_text->ShowHistory();
      break;
    default:
      break;
  }
}

void TerminalWindow::ConfigurePort() {
  ConfigureTransfer transfer = FillConfigureTransfer(Settings);
  std::array<std::string, 4> devices;
  for (int i = 0; i < 4; ++i) devices[i] = m_driver.DevicePath("Com" + std::to_string(i + 1));
  ConfigureExtras extras = FillConfigureExtras(Settings, Opts.Flow, devices);
  if (!RunConfigureDialog(this, transfer, extras)) return;
  StopWaiting();  // the port as now configured is the one to wait for, if any
  const char portBefore = Settings.CommPort;
  const uint16_t baudBefore = Settings.BaudCode;
  struct Closer : PortCloser {
    explicit Closer(TerminalWindow& w) : window(w) {}
    void ClosePort() override {
      window.StopDumpNow();
      window.m_driver.CloseComm(window.ComDeviceId);
      window.m_portOpen = false;
    }
    TerminalWindow& window;
  } closer(*this);
  ApplyConfigureTransfer(transfer, Settings, ComDeviceId, closer);
  bool deviceChanged = false;
  for (const DeviceChange& change : ApplyConfigureExtras(extras, devices, Settings, Opts.Flow)) {
    const std::string name = "Com" + std::string(1, change.Port);
    m_driver.SetDevicePath(name, change.Path);
    if (!SettingsPath.empty()) SavePortPath(SettingsPath, name, change.Path);
    deviceChanged = deviceChanged || change.Port == Settings.CommPort;
  }
  // The open port now names another device: it goes, and the new one opens below.
  if (deviceChanged && m_portOpen && Settings.CommPort == portBefore) closer.ClosePort();
  // What the user changes here is kept, whatever the command line chose for this run.
  if (Settings.CommPort != portBefore) m_runChoice.commPort = 0;
  if (Settings.BaudCode != baudBefore) m_runChoice.baudCode = 0;
  // The same port, still open: the new line settings go to it at once instead of a
  // second open of a port that is open already.
  if (m_portOpen && Settings.CommPort == portBefore) {
    ApplyLineSettings();
  } else {
    OpenPortNow();
  }
}

void TerminalWindow::Dial() {
  DialTransfer transfer = FillDialTransfer(Settings);
  if (!RunDialDialog(this, transfer)) return;
  NoticeWithoutPort();
  SendDial(m_driver, ComDeviceId, Settings, DialTransferPrefix(transfer),
           DialTransferNumber(transfer));
}

void TerminalWindow::SaveScreen() {
  // The screen as received (the default), or as the user sees it.
  int form = 0;
  const QString path =
      ChooseSaveFile(this, FromLocalPath(SaveFileName),
                     {QStringLiteral("As received (*)"), QStringLiteral("UTF-8 text (*)")}, &form);
  if (path.isEmpty()) return;
  SaveFileName = ToLocalPath(path);
  const SaveResult result =
      form == 1 ? SaveText(ShownScreen(*m_buffer, Delimiters, Mode.HzInputOff), SaveFileName)
                : qilfen::SaveScreen(*m_buffer, SaveFileName);
  if (!result.ok) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Message"),
                    result.error.empty()
                        ? QStringLiteral("The screen could not be saved to \"%1\".").arg(path)
                        : QString::fromLocal8Bit(result.error),
                    QMessageBox::Ok, MessageOwner());
    box.exec();
  }
}

void TerminalWindow::DumpFile() {
  if (RunningDump()) {
    m_status->SetNotice(QStringLiteral("A dump is running: Stop Dump first"));
    return;
  }
  if (m_text && m_text->RunningPaste()) {
    // One transmission at a time: two would interleave their writes.
    m_status->SetNotice(QStringLiteral("A paste is being sent: no dump until it ends"));
    return;
  }
  DumpFileName = "*.txt";
  const QString path = ChooseDumpFile(this, FromLocalPath(DumpFileName));
  if (path.isEmpty()) return;
  DumpFileName = ToLocalPath(path);
  StartDump(DumpFileName);
}

namespace {

QString Counted(long long n) { return QLocale(QLocale::English).toString(n); }

QString DumpFigures(const TransmitCount& c) {
  const QString lines = Counted(c.units) + (c.units == 1 ? " line, " : " lines, ");
  if (c.totalBytes < 0) return lines + Counted(c.bytes) + " bytes";
  return lines + Counted(c.bytes) + " of " + Counted(c.totalBytes) + " bytes";
}

}  // namespace

void TerminalWindow::StartDump(const std::string& path) {
  std::string reason;
  std::unique_ptr<DumpFileSource> source = DumpFileSource::Open(path, &reason);
  if (!source) {
    m_status->SetNotice(
        QStringLiteral("Cannot dump %1: %2")
            .arg(QFileInfo(FromLocalPath(path)).fileName(), QString::fromLocal8Bit(reason)));
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Message"),
                    QStringLiteral("File not Found!"), QMessageBox::Ok, MessageOwner());
    box.exec();
    return;
  }
  m_dump = std::make_unique<Transmitter>(m_driver, ComDeviceId, std::move(source));
  // About a second of the line at most is queued: a stop or a close then ends it soon.
  m_dump->SetQueueTarget(
      Transmitter::QueueTargetFor(static_cast<uint32_t>(Settings.BaudCode) * 100u));
  connect(m_dump.get(), &Transmitter::progressed, this, &TerminalWindow::DumpProgress);
  connect(m_dump.get(), &Transmitter::finished, this, &TerminalWindow::DumpEnded);
  m_stopDumpAction->setEnabled(true);
  DumpProgress();
  m_dump->Start();
}

void TerminalWindow::StopDumpNow() {
  if (RunningDump()) m_dump->StopNow();
}

void TerminalWindow::DumpProgress() {
  if (!m_dump || m_dump->Stopping()) return;
  m_status->SetActivity(QStringLiteral("Dump: ") + DumpFigures(m_dump->Count()));
}

void TerminalWindow::DumpEnded(Transmitter::Outcome outcome) {
  const QString figures = DumpFigures(m_dump->Count());
  m_stopDumpAction->setEnabled(false);
  m_status->SetActivity(m_text ? m_text->IdleActivity() : QString());  // a log still runs
  switch (outcome) {
    case Transmitter::Outcome::Finished:
      m_status->SetNotice(QStringLiteral("Dump done: ") + figures);
      break;
    case Transmitter::Outcome::Stopped:
      m_status->SetNotice(QStringLiteral("Dump stopped: ") + figures + " sent");
      break;
    case Transmitter::Outcome::PortGone:
      m_status->SetNotice(QStringLiteral("Dump cut short, the port went away: ") + figures +
                          " sent");
      break;
  }
  // This runs inside the job's own signal.
  m_dump.release()->deleteLater();
}

void TerminalWindow::ChangeDelimiter() {
  DelimiterTransfer transfer = FillDelimiterTransfer(Delimiters);
  if (RunDelimiterDialog(this, transfer)) ApplyDelimiterTransfer(transfer, Delimiters);
  Dispatch(RedrawScreenCommand);
}

void TerminalWindow::ResetDelimiter() {
  Delimiters = DelimiterSet{};
  Dispatch(RedrawScreenCommand);
}

}  // namespace qilfen
