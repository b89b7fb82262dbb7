#include "shell/CommApplication.h"

#include <QIcon>
#include <QSessionManager>
#include <QTimer>

#include "shell/Dialogs.h"
#include "settings/SettingsFile.h"
#include "shell/TerminalWindow.h"

namespace qilfen {

CommApplication::CommApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Comm"));
  InitQilfenResources();
  setWindowIcon(QIcon(QString::fromLatin1(kWindowIconResource)));
  // The loop ends when the main window has been destroyed, not merely hidden.
  setQuitOnLastWindowClosed(false);
  connect(this, &QGuiApplication::commitDataRequest, this, &CommApplication::CommitData,
          Qt::DirectConnection);
}

TerminalWindow* CommApplication::InitMainWindow(CommDriver& driver) {
  return InitMainWindow(driver, SettingsPath());
}

TerminalWindow* CommApplication::InitMainWindow(CommDriver& driver,
                                                const std::string& settingsPath) {
  auto* window = new TerminalWindow(driver, settingsPath);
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
