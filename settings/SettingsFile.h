// TerminalSettings in Qilfen.ini: read once at start and written once at exit, each key
// with the current value as its default, so a missing key leaves only that setting at
// its default. The "Ports" section maps "Com1".."Com4" to device paths; the program writes
// a key of it only when the user picks another device in the Configure dialog.
#pragma once

#include <map>
#include <string>

#include "settings/TerminalSettings.h"

namespace qilfen {

// The current directory at the moment of the call, followed by "/Qilfen.ini"; empty when
// there is no current directory (it was removed), and then nothing is read or written.
std::string SettingsPath();

class IniFile;

void LoadSettings(const std::string& path, TerminalSettings& settings);
void LoadSettings(const IniFile& ini, TerminalSettings& settings);
// All eight keys in one replace of the file; silent when it cannot be written.
void SaveSettings(const std::string& path, const TerminalSettings& settings);
// The eight keys into a file already loaded (start and exit read the file once for
// the settings and the options together).
void WriteSettings(IniFile& ini, const TerminalSettings& settings);

// "Com1".."Com4" -> device path, for the keys the "Ports" section holds with a value.
std::map<std::string, std::string> LoadPortPaths(const std::string& path);
// Sets "Ports" / port (Com1..Com4) to the device, only when the file holds another value,
// every other line kept; false when the file could not be written.
bool SavePortPath(const std::string& path, const std::string& port, const std::string& device);

}  // namespace qilfen
