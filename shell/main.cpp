// qilfen: the terminal program. Reads the port map of Qilfen.ini in the current directory,
// starts the application "Comm" with its window on the Qt serial driver, and exits with 0.
#include <QObject>

#include "serial/QtCommDriver.h"
#include "shell/CommApplication.h"
#include "shell/SettingsFile.h"
#include "shell/TerminalWindow.h"

int main(int argc, char** argv) {
  qilfen::CommApplication app(argc, argv);
  // One path for the whole run: the port map and the settings come from the same file.
  const std::string settingsPath = qilfen::SettingsPath();
  qilfen::QtCommDriver driver(settingsPath.empty() ? std::map<std::string, std::string>{}
                                                   : qilfen::LoadPortPaths(settingsPath));
  qilfen::TerminalWindow* window = app.InitMainWindow(driver, settingsPath);
  QObject::connect(&driver, &qilfen::QtCommDriver::dataWaiting, window,
                   &qilfen::TerminalWindow::PortDataWaiting, Qt::QueuedConnection);
  QObject::connect(&driver, &qilfen::QtCommDriver::portGone, window,
                   &qilfen::TerminalWindow::PortGone);
  return app.Run();
}
