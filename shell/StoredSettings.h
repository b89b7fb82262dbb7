// Qilfen.ini, read once at start for the port map, the settings and the options, and kept:
// the device chooser's port is written into it at OK, and the settings and options at
// exit, each one replace of the file. An empty path: no file, nothing read or written.
#pragma once

#include <map>
#include <string>

#include "settings/IniFile.h"
#include "settings/Options.h"
#include "settings/TerminalSettings.h"

namespace qilfen {

class StoredSettings {
 public:
  StoredSettings() = default;
  static StoredSettings Read(const std::string& path);

  const std::string& Path() const { return m_path; }
  const TerminalSettings& Settings() const { return m_settings; }
  const Options& Opts() const { return m_options; }
  // "Com1".."Com4" -> device path, for the keys "Ports" holds with a value.
  std::map<std::string, std::string> PortPaths() const;
  // Sets "Ports" / port to the device when the file holds another; false when it could not
  // be written.
  bool SavePort(const std::string& port, const std::string& device);
  void SaveAtExit(const TerminalSettings& settings, const Options& options);

 private:
  std::string m_path;
  IniFile m_ini;
  TerminalSettings m_settings;
  Options m_options;
};

}  // namespace qilfen
