/*
 * Moves the terminal settings, options and port paths between the ini file and their records.
 * Loading starts from a record that already holds the defaults and passes its values as the
 * fallback for missing keys. Saving loads the file afresh, changes the keys in memory and then
 * calls Save, so lines changed on disk since the start, such as a port set by SavePortPath, are
 * carried over.
 */
#include "settings/SettingsFile.h"

#include <filesystem>
#include <system_error>

#include "settings/IniFile.h"

namespace qilfen {
namespace {

constexpr char kTerminal[] = "Terminal Setting";
constexpr char kDialing[] = "Dialing";
constexpr char kPorts[] = "Ports";
// ReadText cuts to capacity - 1 bytes, so the extra one lets a text of the full 50 bytes through.
constexpr int kTextCapacity = kTextSettingCapacity + 1;

std::string CharText(char c) { return c ? std::string(1, c) : std::string(); }

// A capacity of 2 lets one byte through. A missing key gives current back, while a key present
// with an empty value gives '\0', which CharText writes as empty again.
char ReadChar(const IniFile& ini, const char* key, char current) {
  std::string v = ini.ReadText(kTerminal, key, CharText(current), 2);
  return v.empty() ? '\0' : v[0];
}

}  // namespace

std::string SettingsPath() {
  std::error_code ec;
  // The error_code overload reports a removed directory through ec instead of throwing.
  std::string dir = std::filesystem::current_path(ec).string();
  if (ec || dir.empty()) return {};
  // The root directory already ends in a slash: "/" gives "/Qilfen.ini".
  if (dir.back() != '/') dir += '/';
  return dir + "Qilfen.ini";
}

void LoadSettings(const std::string& path, TerminalSettings& s) {
  LoadSettings(IniFile::Load(path), s);
}

void LoadSettings(const IniFile& ini, TerminalSettings& s) {
  s.CommPort = ReadChar(ini, "Comm Port", s.CommPort);
  uint32_t baud = ini.ReadInt(kTerminal, "Baud", s.BaudCode);
  // Held at the top instead of wrapping: Baud=115200 gives 65535, where a bare cast would give
  // 49664.
  s.BaudCode = static_cast<uint16_t>(baud > 65535 ? 65535 : baud);
  s.Parity = ReadChar(ini, "Parity", s.Parity);
  s.StopBits = ReadChar(ini, "Stop Bits", s.StopBits);
  s.DataBits = ReadChar(ini, "Data Bits", s.DataBits);
  s.ModemInitialSequence =
      ini.ReadText(kTerminal, "Modem Initial Sequence", s.ModemInitialSequence, kTextCapacity);
  s.DialStart = ini.ReadText(kDialing, "DialStart", s.DialStart, kTextCapacity);
  s.PhoneNumber = ini.ReadText(kDialing, "PhoneNumber", s.PhoneNumber, kTextCapacity);
}

void SaveSettings(const std::string& path, const TerminalSettings& s) {
  IniFile ini = IniFile::Load(path);
  WriteSettings(ini, s);
  ini.Save(path);
}

void WriteSettings(IniFile& ini, const TerminalSettings& s) {
  ini.WriteText(kTerminal, "Comm Port", CharText(s.CommPort));
  ini.WriteText(kTerminal, "Baud", std::to_string(s.BaudCode));  // every digit: 1152 is 115200
  ini.WriteText(kTerminal, "Parity", CharText(s.Parity));
  ini.WriteText(kTerminal, "Stop Bits", CharText(s.StopBits));
  ini.WriteText(kTerminal, "Data Bits", CharText(s.DataBits));
  ini.WriteText(kTerminal, "Modem Initial Sequence", s.ModemInitialSequence);
  ini.WriteText(kDialing, "DialStart", s.DialStart);
  ini.WriteText(kDialing, "PhoneNumber", s.PhoneNumber);
}

PortPaths ReadPortPaths(const IniFile& ini) {
  PortPaths ports;
  for (const char* key : {"Com1", "Com2", "Com3", "Com4"}) {
    auto value = ini.Find(kPorts, key);
    // An empty value counts as no path, so the map has no entry for that port.
    if (value && !value->empty()) ports[key] = *value;
  }
  return ports;
}

PortPaths LoadPortPaths(const std::string& path) { return ReadPortPaths(IniFile::Load(path)); }

SettingsLoad LoadSettingsFile(const std::string& path) {
  SettingsLoad load;
  const IniFile ini = IniFile::Load(path);
  load.Writable = ini.MayWrite();
  if (ini.State() == IniFile::LoadState::TooLarge) {
    // The shift turns bytes into MiB: 134217728 >> 20 is 128.
    load.Notices.push_back(path + " is larger than " + std::to_string(IniFile::kMaxFileSize >> 20) +
                           " MiB: not read, and not written at exit");
  } else if (ini.State() == IniFile::LoadState::Unreadable) {
    load.Notices.push_back(path + " cannot be read: not written at exit");
  }
  LoadSettings(ini, load.Kept.Terminal);
  LoadOptions(ini, load.Kept.Opts, &load.Notices);
  load.Kept.Ports = ReadPortPaths(ini);
  return load;
}

bool SaveSettingsFile(const std::string& path, const KeptSettings& kept) {
  IniFile ini = IniFile::Load(path);
  if (!ini.MayWrite()) return false;
  WriteSettings(ini, kept.Terminal);
  // The result is not needed: the terminal settings were written above, so the file is saved
  // either way.
  WriteOptions(ini, kept.Opts);
  return ini.Save(path);
}

bool SavePortPath(const std::string& path, const std::string& port, const std::string& device) {
  IniFile ini = IniFile::Load(path);
  if (!ini.MayWrite()) return false;
  // A missing key is an empty optional, which equals no string, so it is written even when device
  // is empty. An equal value returns true without touching the disk.
  if (ini.Find(kPorts, port) == device) return true;
  ini.WriteText(kPorts, port, device);
  return ini.Save(path);
}

}  // namespace qilfen
