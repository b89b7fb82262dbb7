// Qilfen.ini, read once at start for the port map, the settings and the options
// (LoadSettingsFile), and kept: the device chooser's port is written at OK, the settings and
// the options once at exit. An empty path: no file, nothing read or written; a file that
// could not be read is never written.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsFile.h"

namespace qilfen {

class StoredSettings {
 public:
  StoredSettings() = default;
  static StoredSettings Read(const std::string& path);

  const std::string& Path() const { return m_path; }
  const TerminalSettings& Settings() const { return m_kept.Terminal; }
  const Options& Opts() const { return m_kept.Opts; }
  const PortPaths& Ports() const { return m_kept.Ports; }
  // What the reading found to tell once (a file not read, values clamped or ignored).
  const std::vector<std::string>& Notices() const { return m_notices; }
  // Sets "Ports" / port to the device when the file holds another; false when it could not
  // be written.
  bool SavePort(const std::string& port, const std::string& device);
  // The command line's profile and encoding, over what the file holds.
  void Choose(std::optional<TerminalProfile> profile, std::optional<Encoding> encoding) {
    if (profile) m_kept.Opts.Profile = *profile;
    if (encoding) m_kept.Opts.TextEncoding = *encoding;
  }
  void SaveAtExit(const TerminalSettings& settings, const Options& options);
  // The settings and options of the saved connection name (Qilfen-connections.ini beside
  // the file) instead of the file's; at exit they go back to that connection and the file
  // is not written. False when there is no such connection.
  bool UseConnection(const std::string& name);
  const std::string& ConnectionName() const { return m_connection; }
  const std::string& ConnectionAddress() const { return m_address; }

 private:
  std::string m_path;
  KeptSettings m_kept;
  bool m_writable = false;
  std::vector<std::string> m_notices;
  std::string m_connection;
  std::string m_address;
};

}  // namespace qilfen
