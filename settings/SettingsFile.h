// What Qilfen keeps in Qilfen.ini: the terminal settings, the "Options" section and the
// "Ports" section ("Com1".."Com4" -> device path). LoadSettingsFile reads the file once at
// start and gives all three; SaveSettingsFile writes the settings and the options once at
// exit. Each key is read with the compiled-in value as its default, so a missing key leaves
// only that setting at its default. "Ports" is written only by the Configure dialog's
// chooser, at OK, with SavePortPath: never at exit, so a device chosen during the run is
// not put back by a map read at start.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "settings/Options.h"
#include "settings/TerminalSettings.h"

namespace qilfen {

// The current directory at the moment of the call, followed by "/Qilfen.ini"; empty when
// there is no current directory (it was removed), and then nothing is read or written.
std::string SettingsPath();

using PortPaths = std::map<std::string, std::string>;  // "Com1".."Com4" -> device path

struct KeptSettings {
  TerminalSettings Terminal;
  Options Opts;
  PortPaths Ports;  // only the keys the file holds with a value

  bool operator==(const KeptSettings&) const = default;
};

struct SettingsLoad {
  KeptSettings Kept;
  // False for a file that could not be read (a directory, no permission, too large): it
  // is then never written.
  bool Writable = true;
  // For the status bar, once: a file not read and why, each option value clamped or ignored.
  std::vector<std::string> Notices;
};

SettingsLoad LoadSettingsFile(const std::string& path);
// One replace of the file with every other line kept ("Ports" among them); false when it
// cannot be written.
bool SaveSettingsFile(const std::string& path, const KeptSettings& kept);

// Sets "Ports" / port (Com1..Com4) to the device, only when the file holds another value,
// every other line kept; false when the file could not be written.
bool SavePortPath(const std::string& path, const std::string& port, const std::string& device);

class IniFile;

// The pieces of the above, on a file already loaded.
void LoadSettings(const IniFile& ini, TerminalSettings& settings);
void WriteSettings(IniFile& ini, const TerminalSettings& settings);
PortPaths ReadPortPaths(const IniFile& ini);
// The file at path read once for each; kept for callers that have not moved to
// LoadSettingsFile / SaveSettingsFile.
void LoadSettings(const std::string& path, TerminalSettings& settings);
void SaveSettings(const std::string& path, const TerminalSettings& settings);
PortPaths LoadPortPaths(const std::string& path);

}  // namespace qilfen
