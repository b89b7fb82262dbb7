// qilfen: the terminal program. Reads its command line (CommandLine.h) before anything of
// Qt starts, so --help, --version and a bad option need no display; finds the settings
// file once (the current folder's Qilfen.ini, or the one the command line names) and reads
// it once for the port map, the settings and the options alike, starts the application
// "Comm" with its window on the Qt serial driver, and exits with 0.
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "serial/LineRouter.h"
#include "settings/Connections.h"
#include "settings/SettingsFile.h"
#include "shell/CommApplication.h"
#include "shell/CommandLine.h"
#include "shell/HexView.h"
#include "shell/LineControl.h"
#include "shell/LogControl.h"
#include "shell/StoredSettings.h"
#include "shell/TerminalWindow.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a reader that goes away is an error to tell, not our end
  const qilfen::CommandLineResult parsed =
      qilfen::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.Error.empty()) {
    std::cerr << "qilfen: " << parsed.Error << "\n" << qilfen::UsageText();
    return 2;
  }
  const qilfen::CommandLine& line = parsed.Line;
  if (line.Help) {
    std::cout << qilfen::UsageText();
    return 0;
  }
  if (line.Version) {
    std::cout << qilfen::VersionText();
    return 0;
  }
  if (const std::string why = qilfen::MissingDisplay(); !why.empty()) {
    std::cerr << "qilfen: " << why << "\n";
    return 1;
  }
  // One path for the whole run: the port map and the settings come from the same file.
  const std::string settingsPath =
      line.SettingsFile.empty() ? qilfen::SettingsPath() : line.SettingsFile;
  if (line.UserSettings) {
    std::error_code ec;  // a folder that cannot be made: the file is not written, as any
    std::filesystem::create_directories(std::filesystem::path(settingsPath).parent_path(), ec);
  }

  int qtArgc = 1;  // every word after the name was Qilfen's: Qt reads none of them
  qilfen::CommApplication app(qtArgc, argv);
  qilfen::StoredSettings stored = qilfen::StoredSettings::Read(settingsPath);
  std::string device = line.Device;
  if (!line.Connection.empty()) {
    if (!stored.UseConnection(line.Connection)) {
      std::cerr << "qilfen: --connect " << line.Connection << ": no such connection in "
                << qilfen::ConnectionsPath(settingsPath) << "\n";
      return 2;
    }
    if (device.empty()) device = stored.ConnectionAddress();
  }
  stored.Choose(line.Profile, line.TextEncoding);
  qilfen::LineRouter driver(stored.Ports());
  qilfen::TerminalWindow* window = app.InitMainWindow(driver, std::move(stored));
  window->UseForThisRun({.CommPort = line.CommPort, .Device = device, .BaudCode = line.BaudCode});
  if (!line.LogFile.empty()) {
    // A log that cannot be opened says why in the status bar; the program runs on.
    window->Logging().Start(line.LogFile, {.Raw = line.LogRaw, .Timestamps = line.LogTimestamps});
  }
  if (line.Hex) window->Hex().Show();
  if (!line.Map.empty() || line.LocalEcho) window->Ends().AddFlags(line.Map, line.LocalEcho);
  return app.Run();
}
