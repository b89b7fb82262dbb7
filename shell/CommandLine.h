// The program's command line, read before anything of Qt starts:
//   qilfen [--port DEVICE|ComN] [--baud RATE] [--settings FILE] [--user-settings]
//          [--log FILE | --log-raw FILE] [--log-timestamps] [--help] [--version]
// An option's value follows it as the next word or after "=" (--baud=115200). Every
// option is one row of the table in CommandLine.cpp: its name, its value's name (none for
// a flag), its line of help, and the function that checks the value and stores it here.
// A new option (--log FILE and the like) is a field below and a row there; the usage text
// is built from the table. Nothing here touches the settings file or the port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qilfen {

struct CommandLine {
  char CommPort = 0;         // '1'..'4' from --port ComN; 0: the settings' port
  std::string Device;        // --port DEVICE: the device the settings' port uses this run
  uint16_t BaudCode = 0;     // --baud RATE as RATE / 100; 0: the settings' rate
  std::string SettingsFile;  // --settings FILE (made absolute) or --user-settings
  bool UserSettings = false;
  std::string LogFile;  // --log FILE (text) or --log-raw FILE, made absolute
  bool LogRaw = false;
  bool LogTimestamps = false;  // --log-timestamps, for the text log
  bool Help = false;
  bool Version = false;
};

struct CommandLineResult {
  CommandLine Line;
  std::string Error;  // what is wrong, one line; empty when the command line is good
};

// args: the words after the program's name.
CommandLineResult ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();
std::string VersionText();

// $XDG_CONFIG_HOME/qilfen/Qilfen.ini, or ~/.config/qilfen/Qilfen.ini when it is unset or
// not absolute; empty when neither can be found.
std::string UserSettingsFile();

// Why no window can be shown (no DISPLAY or WAYLAND_DISPLAY for the platform Qt would
// use, or a local X display whose server is not there); empty when there is a display or
// the platform needs none (offscreen and the like).
std::string MissingDisplay();

}  // namespace qilfen
