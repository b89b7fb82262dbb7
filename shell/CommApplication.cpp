#include "shell/CommApplication.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QIcon>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>

#include "settings/SettingsFile.h"
#include "shell/Dialogs.h"
#include "shell/TerminalWindow.h"

namespace qilfen {

namespace {

// The write end of the socket pair the signal handler notes a signal on.
int g_signalWrite = -1;

void NoteSignal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t n = ::write(g_signalWrite, &byte, 1);
  errno = saved;
}

}  // namespace

CommApplication::CommApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Comm"));
  InitQilfenResources();
  setWindowIcon(QIcon(QString::fromLatin1(kWindowIconResource)));
  // The loop ends when the main window has been destroyed, not merely hidden.
  setQuitOnLastWindowClosed(false);
  connect(this, &QGuiApplication::commitDataRequest, this, &CommApplication::CommitData,
          Qt::DirectConnection);
  EndOnSignals();
}

void CommApplication::EndOnSignals() {
  if (g_signalWrite >= 0) return;  // one application a process
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return;
  g_signalWrite = pair[1];
  m_signals = new QSocketNotifier(pair[0], QSocketNotifier::Read, this);
  connect(m_signals, &QSocketNotifier::activated, this, &CommApplication::SignalCame);
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
}

void CommApplication::SignalCame() {
  unsigned char bytes[16];
  while (::read(static_cast<int>(m_signals->socket()), bytes, sizeof bytes) > 0) {
  }
  // As the session's end: the loop ends from outside.
  QEvent quit(QEvent::Quit);
  QCoreApplication::sendEvent(this, &quit);
}

TerminalWindow* CommApplication::InitMainWindow(CommDriver& driver) {
  return InitMainWindow(driver, SettingsPath());
}

TerminalWindow* CommApplication::InitMainWindow(CommDriver& driver,
                                                const std::string& settingsPath) {
  return InitMainWindow(driver, StoredSettings::Read(settingsPath));
}

TerminalWindow* CommApplication::InitMainWindow(CommDriver& driver, StoredSettings stored) {
  auto* window = new TerminalWindow(driver, std::move(stored));
  m_window = window;
  connect(window, &QObject::destroyed, this, &QCoreApplication::quit, Qt::QueuedConnection);
  return window;
}

int CommApplication::Run() {
  if (m_window == nullptr) return 0;
  m_window->Create();
  m_window->show();
  // The first turn of the loop.
  QTimer::singleShot(0, m_window.data(), &TerminalWindow::StartLoop);
  exec();
  // Still there only if the loop was ended from outside.
  if (m_window) m_window->EndedFromOutside();
  delete m_window.data();
  return 0;
}

bool CommApplication::event(QEvent* event) {
  // A quit not asked for by the window (the session's end): the windows close without
  // asking, so nobody is left looking at a question, and no settings are written.
  if (event->type() == QEvent::Quit && m_window) m_window->EndedFromOutside();
  return QApplication::event(event);
}

void CommApplication::CommitData(QSessionManager& manager) {
  if (m_window == nullptr || !manager.allowsInteraction()) return;
  const bool mayEnd = m_window->AnswerShutdownQuery();
  manager.release();
  if (!mayEnd) manager.cancel();
}

}  // namespace qilfen
