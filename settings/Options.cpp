#include "settings/Options.h"

#include <algorithm>

#include "settings/IniFile.h"

namespace qilfen {

namespace {
constexpr const char* kSection = "Options";

std::string Flag(bool on) { return on ? "1" : "0"; }
}  // namespace

void LoadOptions(const std::string& path, Options& o) { LoadOptions(IniFile::Load(path), o); }

void LoadOptions(const IniFile& ini, Options& o) {
  const std::string flow = ini.ReadText(kSection, "Flow Control", std::string(1, o.FlowControl), 2);
  if (flow == "n" || flow == "h" || flow == "x") o.FlowControl = flow[0];
  o.Reconnect = ini.ReadInt(kSection, "Reconnect", o.Reconnect ? 1 : 0) != 0;
  o.FontSize =
      static_cast<int>(std::min<uint32_t>(ini.ReadInt(kSection, "Font Size", o.FontSize), 200));
  o.HistoryLines = static_cast<int>(
      std::min<uint32_t>(ini.ReadInt(kSection, "History Lines", o.HistoryLines), 1000000));
}

bool WriteOptions(IniFile& ini, const Options& o) {
  Options stored;
  LoadOptions(ini, stored);
  if (stored == o) return false;  // a file without the section stays without it
  ini.WriteText(kSection, "Flow Control", std::string(1, o.FlowControl));
  ini.WriteText(kSection, "Reconnect", Flag(o.Reconnect));
  ini.WriteText(kSection, "Font Size", std::to_string(o.FontSize));
  ini.WriteText(kSection, "History Lines", std::to_string(o.HistoryLines));
  return true;
}

bool SaveOptions(const std::string& path, const Options& o) {
  IniFile ini = IniFile::Load(path);
  if (ini.State() == IniFile::LoadState::Unreadable) return false;
  return !WriteOptions(ini, o) || ini.Save(path);
}

}  // namespace qilfen
