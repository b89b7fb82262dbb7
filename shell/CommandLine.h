// The program's command line, read before anything of Qt starts:
//   qilfen [ADDRESS] [--port ADDRESS] [--connect NAME] [--baud RATE] [--settings FILE]
//          [--user-settings] [--log FILE | --log-raw FILE] [--log-timestamps]
//          [--profile P] [--encoding E] [--help] [--version]
// An option's value follows it as the next word or after "=" (--baud=115200). Every
// option is one row of the table in CommandLine.cpp: its name, its value's name (none for
// a flag), its line of help, and the function that checks the value and stores it here.
// A new option (--log FILE and the like) is a field below and a row there; the usage text
// is built from the table. Nothing here touches the settings file or the port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/Options.h"

namespace qilfen {

struct CommandLine {
  char CommPort = 0;         // '1'..'4' from --port ComN; 0: the settings' port
  std::string Device;        // --port ADDRESS: the device or address the port uses this run
  std::string Connection;    // --connect NAME
  uint16_t BaudCode = 0;     // --baud RATE as RATE / 100; 0: the settings' rate
  std::string SettingsFile;  // --settings FILE (made absolute) or --user-settings
  bool UserSettings = false;
  std::string LogFile;  // --log FILE (text) or --log-raw FILE, made absolute
  bool LogRaw = false;
  bool LogTimestamps = false;  // --log-timestamps, for the text log
  bool Help = false;
  bool Version = false;
  bool Hex = false;  // --hex: the hex view opens with the window
  std::string Map;   // --map FLAGS, checked
  bool LocalEcho = false;
  std::optional<TerminalProfile> Profile;  // --profile classic|ansi
  std::optional<Encoding> TextEncoding;    // --encoding NAME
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
