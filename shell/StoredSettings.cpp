/*
 * Reads the settings file once, keeps the values in memory and writes changes back. Read must come
 * first, because the path it stores locates both that file and the connections file. UseConnection
 * then swaps in a saved connection's settings and options, and from there SaveAtExit writes to
 * that connection instead.
 */
#include "shell/StoredSettings.h"

#include "serial/LineRouter.h"
#include "settings/Connections.h"

namespace qilfen {

StoredSettings StoredSettings::Read(const std::string& path) {
  StoredSettings stored;
  stored.m_path = path;
  if (path.empty()) return stored;
  SettingsLoad load = LoadSettingsFile(path);
  stored.m_kept = std::move(load.Kept);
  stored.m_writable = load.Writable;
  stored.m_notices = std::move(load.Notices);
  stored.m_kept.Ports = PortsFromFile(stored.m_kept.Ports, &stored.m_notices);
  return stored;
}

bool StoredSettings::SavePort(const std::string& port, const std::string& device) {
  if (m_path.empty() || !m_writable) return false;
  // A program given in Configure runs this time; the file would refuse it at the next start.
  if (const auto address = ParseLineAddress(device); address && IsProgramLine(address->Type))
    return false;
  // The kept copy takes the device too, so Ports() and the m_kept saved at exit agree with it.
  m_kept.Ports[port] = device;
  return SavePortPath(m_path, port, device);
}

bool StoredSettings::UseConnection(const std::string& name) {
  const auto found = ConnectionList::Load(ConnectionsPath(m_path)).Find(name);
  if (!found) return false;
  m_connection = found->Name;
  m_address = found->Address;
  m_kept.Terminal = found->Terminal;
  m_kept.Opts = found->Opts;
  return true;
}

void StoredSettings::SaveAtExit(const TerminalSettings& settings, const Options& options) {
  if (!m_connection.empty()) {
    // The list is loaded again here, so Put works on the entries as they stand at exit.
    ConnectionList list = ConnectionList::Load(ConnectionsPath(m_path));
    list.Put({.Name = m_connection, .Address = m_address, .Terminal = settings, .Opts = options});
    list.Save();
    return;
  }
  if (m_path.empty() || !m_writable) return;
  m_kept.Terminal = settings;
  m_kept.Opts = options;
  SaveSettingsFile(m_path, m_kept);
}

}  // namespace qilfen
