#include "shell/StoredSettings.h"

#include "settings/SettingsFile.h"

namespace qilfen {

namespace {
constexpr const char* kPorts = "Ports";
}

StoredSettings StoredSettings::Read(const std::string& path) {
  StoredSettings stored;
  stored.m_path = path;
  if (path.empty()) return stored;
  stored.m_ini = IniFile::Load(path);
  LoadSettings(stored.m_ini, stored.m_settings);
  LoadOptions(stored.m_ini, stored.m_options);
  return stored;
}

std::map<std::string, std::string> StoredSettings::PortPaths() const {
  std::map<std::string, std::string> ports;
  if (m_path.empty()) return ports;
  for (const char* key : {"Com1", "Com2", "Com3", "Com4"}) {
    auto value = m_ini.Find(kPorts, key);
    if (value && !value->empty()) ports[key] = *value;
  }
  return ports;
}

bool StoredSettings::SavePort(const std::string& port, const std::string& device) {
  if (m_path.empty() || m_ini.State() == IniFile::LoadState::Unreadable) return false;
  if (m_ini.Find(kPorts, port) == device) return true;
  m_ini.WriteText(kPorts, port, device);
  return m_ini.Save(m_path);
}

void StoredSettings::SaveAtExit(const TerminalSettings& settings, const Options& options) {
  if (m_path.empty()) return;
  WriteSettings(m_ini, settings);
  WriteOptions(m_ini, options);
  m_ini.Save(m_path);
}

}  // namespace qilfen
