// The application object "Comm": it creates the one main window, shows it and runs Qt's
// event loop, which is the program's message loop. The loop's first turn tells the window
// that it runs (LoopRunning, the caret); the desktop session's shutdown query is answered
// by the window's quit confirmation; when the window has been destroyed the loop ends.
// A quit that comes from outside (the session ends the program, or SIGTERM, SIGINT or
// SIGHUP) closes the window without asking and leaves the settings file as it was. The
// signals are only noted by their handler (a byte down a socket pair); the loop ends them.
#pragma once

#include <QApplication>
#include <QPointer>
#include <string>

#include "shell/StoredSettings.h"

class QSessionManager;
class QSocketNotifier;

namespace qilfen {

class CommDriver;
class TerminalWindow;

class CommApplication : public QApplication {
  Q_OBJECT
 public:
  CommApplication(int& argc, char** argv);

  // Constructs the main window on the driver, its settings in the file at settingsPath
  // (the current folder's Qilfen.ini without it); the caller may connect it before Run.
  TerminalWindow* InitMainWindow(CommDriver& driver);
  TerminalWindow* InitMainWindow(CommDriver& driver, const std::string& settingsPath);
  TerminalWindow* InitMainWindow(CommDriver& driver, StoredSettings stored);
  // Creates and shows the window, runs the loop until the window is gone; the exit code.
  int Run();
  TerminalWindow* MainWindow() const { return m_window; }

 protected:
  bool event(QEvent* event) override;

 private:
  void CommitData(QSessionManager& manager);
  void EndOnSignals();
  void SignalCame();

  QPointer<TerminalWindow> m_window;
  QSocketNotifier* m_signals = nullptr;
};

}  // namespace qilfen
