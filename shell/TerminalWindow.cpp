#include "shell/TerminalWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "serial/PortSetup.h"
#include "serial/TextTransfer.h"
#include "shell/Dialogs.h"
#include "shell/FramePacer.h"
#include "shell/KeyInput.h"
#include "shell/SettingsFile.h"
#include "shell/StatusLine.h"
#include "shell/TerminalView.h"
#include "shell/Transfers.h"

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
        {"&Quit ...", QuitCommand}}},
      {"&Screen",
       {{"&Redraw Screen", RedrawScreenCommand},
        {"&Screen save to File ...", SaveScreenCommand},
        {"&File dump to Screen ...", DumpFileCommand}}},
      {"&HZ delimiter",
       {{"&Change HZ delimiter ...", ChangeDelimiterCommand},
        {"&Reset HZ delimiter", ResetDelimiterCommand}}},
      {"&Input Mode",
       {{"&Off HZ", HzOffCommand},
        {"&HZ on", HzOnCommand},
        {nullptr, 0},
        {"&Auto HZ on with ~{ after RETURN ", AutoHzOnCommand}}},
      {"&Help", {{"&Topics ...", HelpTopicsCommand}, {"&About ...", ShowAboutCommand}}},
  };
  return table;
}

// Types and icons from the name alone: the default provider reads each file to guess its
// type, and a FIFO in the folder would then hang the dialog (and the program) for good.
class NameOnlyIconProvider : public QFileIconProvider {
 public:
  QIcon icon(const QFileInfo& info) const override {
    return QFileIconProvider::icon(info.isDir() ? Folder : File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QStringLiteral("Folder");
    return m_mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
  }

 private:
  QMimeDatabase m_mimes;
};

void UseNameOnlyIcons(QFileDialog& dialog) {
  static NameOnlyIconProvider provider;
  dialog.setIconProvider(&provider);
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
    : QMainWindow(parent), m_driver(driver) {
  // Fields first (their initialisers), then the settings path from the current directory.
  SettingsPath = ToLocalPath(QDir::currentPath()) + "/Qilfen.ini";
  setWindowTitle(QStringLiteral("Qilfen 1.5"));
  setWindowIcon(QIcon(QString::fromLatin1(kWindowIconResource)));
  setAttribute(Qt::WA_DeleteOnClose);
  BuildMenu();
  m_view = new TerminalView(this);
  setCentralWidget(m_view);
  m_pacer = new FramePacer([this] { if (m_view != nullptr) m_view->Present(); }, this);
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
  LoadSettings(SettingsPath, Settings);
  LoadOptions(SettingsPath, Opts);
}

TerminalWindow::~TerminalWindow() {
  m_closing = true;
  SaveSettings(SettingsPath, Settings);
  SaveOptions(SettingsPath, Opts);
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
      connect(action, &QAction::triggered, this,
              [this, action] { Dispatch(action->property("command").toInt()); });
    }
  }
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
  OpenPortNow();
  // Sent whether or not the port opened; without a port the writes do nothing.
  InitializeModem(m_driver, ComDeviceId, Settings);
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
  if (answer == QMessageBox::Yes) {
    Quitting = true;
    Dispatch(HangUpCommand);
  }
  return true;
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

void TerminalWindow::OpenPortNow() {
  // OpenPort replaces the id only when the open succeeds; a sentinel tells whether it did.
  int16_t id = -1;
  OpenPort(m_driver, Settings, id);
  if (id < 0) return;
  ComDeviceId = id;
  m_portOpen = true;
}

void TerminalWindow::ApplyLineSettings() {
  Dcb dcb;
  BuildCommDCB(ControlString(Settings), dcb);
  dcb.Id = static_cast<uint8_t>(ComDeviceId & 0xFF);
  dcb.BaudRate = static_cast<uint32_t>(Settings.BaudCode) * 100u;
  m_driver.SetCommState(dcb);
}

void TerminalWindow::PortDataWaiting() { SchedulePoll(); }

void TerminalWindow::PortGone() { m_portOpen = false; }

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

void TerminalWindow::PollPort() {
  if (!m_created || m_closing || !LoopRunning || !m_buffer) return;
  if (m_busy > 0) {
    m_pollDeferred = true;  // resumed when the command ends
    return;
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    m_pollDeferred = true;  // resumed when that window goes
    if (m_heldBy != modal) {
      if (m_heldBy) m_heldBy->removeEventFilter(this);
      m_heldBy = modal;
      modal->installEventFilter(this);
    }
    return;
  }
  m_pollDeferred = false;
  qilfen::PollPort(m_driver, ComDeviceId, *m_interpreter, *m_buffer, *this, HasFocus);
  // More than one batch waited: take the next one after the events that queued meanwhile.
  ComStat stat;
  m_driver.GetCommError(ComDeviceId, &stat);
  if (stat.cbInQue > 0) SchedulePoll();
}

void TerminalWindow::Send(const Writes& writes) {
  for (const std::string& s : writes) {
    m_driver.WriteComm(ComDeviceId, s.data(), static_cast<int>(s.size()));
  }
}

// ---- display operations ----

void TerminalWindow::ScrollCursorIntoView() { m_view->ScrollCursorIntoView(); }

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
  Send(SendEditingKey(codes.editingKey, codes.ctrlHeld));
  for (unsigned char c : codes.chars) Send(SendTypedChar(c, Mode));
}

void TerminalWindow::Zoom(int step) {
  constexpr int kSmallest = 6, kLargest = 72;
  const int size = step == 0 ? 0 : std::clamp(m_view->FontPixelSize() + step, kSmallest, kLargest);
  Opts.FontSize = size;
  m_view->SetFontPixelSize(size);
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
      Dispatch(RedrawScreenCommand);
      ShowTerminalCaret();
      break;
    case HzOffCommand:
      HideTerminalCaret();
      TurnHzOff(Mode);
      Dispatch(RedrawScreenCommand);
      ShowTerminalCaret();
      break;
    case AutoHzOnCommand: {
      HideTerminalCaret();
      const Writes opener = TurnAutoHzOn(Mode);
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
      InitializeModem(m_driver, ComDeviceId, Settings);
      break;
    case QuitCommand:
      Quit();
      break;
    case HelpTopicsCommand:
      ShowHelpContents(this);
      break;
    case ShowAboutCommand:
      RunAboutDialog(this);
      break;
    default:
      break;
  }
}

void TerminalWindow::ConfigurePort() {
  ConfigureTransfer transfer = FillConfigureTransfer(Settings);
  if (!RunConfigureDialog(this, transfer)) return;
  const char portBefore = Settings.CommPort;
  struct Closer : PortCloser {
    explicit Closer(TerminalWindow& w) : window(w) {}
    void ClosePort() override {
      window.m_driver.CloseComm(window.ComDeviceId);
      window.m_portOpen = false;
    }
    TerminalWindow& window;
  } closer(*this);
  ApplyConfigureTransfer(transfer, Settings, ComDeviceId, closer);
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
  SendDial(m_driver, ComDeviceId, Settings, DialTransferPrefix(transfer),
           DialTransferNumber(transfer));
}

void TerminalWindow::SaveScreen() {
  QFileDialog dialog(this, QStringLiteral("File Save As"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  UseNameOnlyIcons(dialog);
  if (!SaveFileName.empty()) dialog.selectFile(FromLocalPath(SaveFileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().first();
  SaveFileName = ToLocalPath(path);
  const SaveResult result = qilfen::SaveScreen(*m_buffer, SaveFileName);
  if (!result.ok) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Message"),
                    QStringLiteral("The screen could not be saved to %1:\n%2")
                        .arg(path, QString::fromLocal8Bit(result.error)),
                    QMessageBox::Ok, MessageOwner());
    box.exec();
  }
}

void TerminalWindow::DumpFile() {
  DumpFileName = "*.txt";
  QFileDialog dialog(this, QStringLiteral("File Open"), QString(),
                     QString::fromLatin1(DumpFileName));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  UseNameOnlyIcons(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  DumpFileName = ToLocalPath(dialog.selectedFiles().first());
  if (qilfen::DumpFile(m_driver, ComDeviceId, DumpFileName) == DumpResult::NotFound) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Message"),
                    QStringLiteral("File not Found!"), QMessageBox::Ok, MessageOwner());
    box.exec();
  }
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
