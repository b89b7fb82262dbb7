#include "shell/CommApplication.h"

#include <QIcon>
#include <QSessionManager>
#include <QTimer>

#include "shell/Dialogs.h"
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
  auto* window = new TerminalWindow(driver);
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
  delete m_window.data();  // still there only if the loop was ended from outside
  return 0;
}

void CommApplication::CommitData(QSessionManager& manager) {
  if (m_window == nullptr || !manager.allowsInteraction()) return;
  const bool mayEnd = m_window->AnswerShutdownQuery();
  manager.release();
  if (!mayEnd) manager.cancel();
}

}  // namespace qilfen
