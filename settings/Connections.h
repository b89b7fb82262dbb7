// Saved connections: Qilfen-connections.ini beside the settings file, one section per
// connection name, whose keys are those of [Terminal Setting] and [Options] plus Address.
// Sections stand in the order of use, the last used first; a save moves the connection saved
// to the top and keeps every other line of the file (comments, keys unknown here) as it
// was. The file is replaced atomically; one larger than IniFile's bound is never written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/Options.h"
#include "settings/TerminalSettings.h"

namespace qilfen {

struct Connection {
  std::string Name;
  std::string Address;
  TerminalSettings Terminal;
  Options Opts;
};

// The connections file beside settingsPath; empty when settingsPath is.
std::string ConnectionsPath(const std::string& settingsPath);

class ConnectionList {
 public:
  static ConnectionList Load(const std::string& path);

  const std::string& Path() const { return m_path; }
  bool MayWrite() const { return m_writable; }
  // The names, the last used first.
  std::vector<std::string> Names() const;
  // Names compare without regard to ASCII case.
  std::optional<Connection> Find(const std::string& name) const;
  // Adds or updates the connection and makes it the last used.
  void Put(const Connection& connection);
  void Remove(const std::string& name);
  bool Save() const;

 private:
  struct Section {
    std::string Name;
    std::string Body;  // its lines after the header, each with its line end
  };
  Section* FindSection(const std::string& name);
  const Section* FindSection(const std::string& name) const;

  std::string m_path;
  bool m_writable = true;
  std::string m_preamble;  // lines before the first section
  std::vector<Section> m_sections;
};

}  // namespace qilfen
