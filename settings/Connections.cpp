/*
 * Holds saved connections as raw text, one block per section header, and turns a block into
 * settings or back only when a connection is looked up or put. Load splits the file's bytes into a
 * preamble and sections, and Save joins them again in list order. The settings code looks for keys
 * under its own section names, so Find and Put wrap a block in temporary headers and let IniFile
 * parse it. Changes stay in memory until Save, which refuses when Load found that the file may not
 * be written.
 */
#include "settings/Connections.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <utility>

#include "settings/IniFile.h"
#include "settings/SettingsFile.h"

namespace qilfen {
namespace {

constexpr char kTerminal[] = "Terminal Setting";
constexpr char kOptions[] = "Options";
constexpr char kAddress[] = "Address";

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for a negative char, which a byte above 127
           // can be.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The section name a header line holds ("[bbs]" or " [ bbs ] ; note"), if it is one.
std::optional<std::string> HeaderName(const std::string& line) {
  const size_t open = line.find_first_not_of(" \t");
  if (open == std::string::npos || line[open] != '[') return std::nullopt;
  const size_t close = line.find(']', open);
  if (close == std::string::npos) return std::nullopt;
  std::string name = line.substr(open + 1, close - open - 1);
  const size_t first = name.find_first_not_of(" \t");
  const size_t last = name.find_last_not_of(" \t");
  // An empty name is still a header, unlike nullopt: "[]" starts a section of its own. For "[ bbs
  // ]" the text between the brackets is " bbs ", first is 1 and last is 3, which gives "bbs".
  return first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
}

// A section's body read as the settings file's sections: each of them holds its keys.
IniFile AsSettings(const std::string& body) {
  // The body is repeated so that a key is found under whichever section it is asked for. It must
  // end with a line end, or the next header would join its last line.
  return IniFile::FromBytes("[Terminal Setting]\r\n" + body + "[Dialing]\r\n" + body +
                            "[Options]\r\n" + body);
}

// Each key of ini (any section) with its value, in the file's order.
std::vector<std::pair<std::string, std::string>> KeysOf(const IniFile& ini) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::string section;
  std::istringstream lines(ini.Bytes());
  for (std::string line; std::getline(lines, line);) {
    if (auto name = HeaderName(line)) {
      section = *name;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    const size_t first = key.find_first_not_of(" \t");
    const size_t last = key.find_last_not_of(" \t");
    if (first == std::string::npos) continue;
    key = key.substr(first, last - first + 1);
    // Find skips lines that start with ';', so a commented-out "; Size=3" gives the key "; Size"
    // here, finds nothing and is dropped. A key repeated within a section is listed each time with
    // the first one's value.
    if (auto value = ini.Find(section, key)) keys.emplace_back(key, *value);
  }
  return keys;
}

// A temporary header for editing a body through IniFile; BodyOf takes it off again.
constexpr char kBody[] = "Connection";

// The body of the first section in ini, without its header line.
std::string BodyOf(const IniFile& ini) {
  const std::string& bytes = ini.Bytes();
  const size_t end = bytes.find('\n');
  return end == std::string::npos ? std::string() : bytes.substr(end + 1);
}

}  // namespace

std::string ConnectionsPath(const std::string& settingsPath) {
  if (settingsPath.empty()) return {};
  return (std::filesystem::path(settingsPath).parent_path() / "Qilfen-connections.ini").string();
}

ConnectionList ConnectionList::Load(const std::string& path) {
  ConnectionList list;
  list.m_path = path;
  const IniFile ini = IniFile::Load(path);
  list.m_writable = ini.MayWrite();
  const std::string& bytes = ini.Bytes();
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    // Each line keeps its line end, so joining the lines gives back the same bytes.
    end = end == std::string::npos ? bytes.size() : end + 1;
    const std::string line = bytes.substr(at, end - at);
    if (auto name = HeaderName(line)) {
      list.m_sections.push_back({std::move(*name), {}});
    } else if (list.m_sections.empty()) {
      list.m_preamble += line;
    } else {
      list.m_sections.back().Body += line;
    }
    at = end;
  }
  // A last line without its end gets one, so that a section after it starts a line.
  std::string& tail = list.m_sections.empty() ? list.m_preamble : list.m_sections.back().Body;
  if (!tail.empty() && tail.back() != '\n') tail += "\r\n";
  return list;
}

ConnectionList::Section* ConnectionList::FindSection(const std::string& name) {
  for (Section& s : m_sections)
    if (SameName(s.Name, name)) return &s;
  return nullptr;
}

const ConnectionList::Section* ConnectionList::FindSection(const std::string& name) const {
  for (const Section& s : m_sections)
    if (SameName(s.Name, name)) return &s;
  return nullptr;
}

std::vector<std::string> ConnectionList::Names() const {
  std::vector<std::string> names;
  // Of names that differ only in case, the first is listed, since lookups by name stop there.
  for (const Section& s : m_sections)
    if (!s.Name.empty() && FindSection(s.Name) == &s) names.push_back(s.Name);
  return names;
}

std::optional<Connection> ConnectionList::Find(const std::string& name) const {
  const Section* section = FindSection(name);
  if (!section) return std::nullopt;
  Connection c;
  c.Name = section->Name;
  const IniFile ini = AsSettings(section->Body);
  c.Address = ini.Find(kTerminal, kAddress).value_or("");
  LoadSettings(ini, c.Terminal);
  LoadOptions(ini, c.Opts);
  return c;
}

void ConnectionList::Put(const Connection& connection) {
  Section section{connection.Name, {}};
  // A copy, because Remove below erases the original. It also keeps the name as the file spells
  // it.
  if (const Section* old = FindSection(connection.Name)) section = *old;
  // The settings as the settings file would hold them (options compared with the section's
  // own), then each of their keys set in the section's one body.
  IniFile written = IniFile::FromBytes(std::string("[") + kOptions + "]\r\n" + section.Body);
  WriteSettings(written, connection.Terminal);
  WriteOptions(written, connection.Opts);
  IniFile body = IniFile::FromBytes(std::string("[") + kBody + "]\r\n" + section.Body);
  body.WriteText(kBody, kAddress, connection.Address);
  for (const auto& [key, value] : KeysOf(written))
    if (body.Find(kBody, key) != value) body.WriteText(kBody, key, value);
  section.Body = BodyOf(body);
  Remove(connection.Name);
  m_sections.insert(m_sections.begin(), std::move(section));
}

void ConnectionList::Remove(const std::string& name) {
  std::erase_if(m_sections, [&](const Section& s) { return SameName(s.Name, name); });
}

bool ConnectionList::Save() const {
  // The bytes saved below go through a fresh IniFile that knows nothing of how the load went, so
  // m_writable has to carry that result here.
  if (m_path.empty() || !m_writable) return false;
  std::string bytes = m_preamble;
  for (const Section& s : m_sections) bytes += "[" + s.Name + "]\r\n" + s.Body;
  return IniFile::FromBytes(bytes).Save(m_path);
}

}  // namespace qilfen
