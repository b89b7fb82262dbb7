#include "settings/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "settings/AtomicFile.h"

namespace qilfen {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// "[name]" gives name; anything else nullopt.
std::optional<std::string> SectionName(const std::string& text) {
  std::string t = Trim(text);
  if (t.empty() || t[0] != '[') return std::nullopt;
  size_t close = t.find(']');
  return Trim(
      std::string_view(t).substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

bool IsComment(const std::string& text) {
  std::string t = Trim(text);
  return !t.empty() && t[0] == ';';
}

// The key name of a "key=value" line; nullopt for lines that name no key.
std::optional<std::string> KeyName(const std::string& text) {
  if (IsComment(text) || SectionName(text)) return std::nullopt;
  size_t eq = text.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return Trim(std::string_view(text).substr(0, eq));
}

// A stored value as reading gives it: trimmed of blanks, one pair of enclosing quotes off.
std::string Unwrap(std::string_view v) {
  std::string t = Trim(v);
  if (t.size() >= 2 && (t[0] == '"' || t[0] == '\'') && t.back() == t[0])
    t = t.substr(1, t.size() - 2);
  return t;
}

std::string ValueOf(const std::string& text) {
  std::string_view v(text);
  v = v.substr(text.find('=') + 1);
  return Unwrap(v.substr(0, v.find('\0')));
}

// What to store so that reading gives v back: quoted when reading would lose its blanks
// at either end or its own enclosing quotes.
std::string Stored(const std::string& v) { return Unwrap(v) == v ? v : '"' + v + '"'; }

// Room for the settings' own writes, so they never make the buffer grow.
size_t Slack(size_t size) { return 4096 + size / 1024; }

bool ReadAll(int fd, size_t expected, std::string& out) {
  out.reserve(expected + Slack(expected));
  out.resize(expected + 1);  // a byte more tells whether it grew since
  size_t have = 0;
  for (;;) {
    if (have == out.size()) out.resize(out.size() + std::max<size_t>(out.size() / 8, 4096));
    ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    have += static_cast<size_t>(n);
  }
  out.resize(have);
  return true;
}

bool AllBlank(std::string_view s) {
  for (char c : s)
    if (!IsBlank(c)) return false;
  return true;
}

}  // namespace

IniFile IniFile::FromBytes(const std::string& bytes) {
  IniFile ini;
  ini.m_state = LoadState::Loaded;
  ini.m_bytes.reserve(bytes.size() + Slack(bytes.size()));
  ini.m_bytes = bytes;
  const size_t lf = ini.m_bytes.find('\n');
  if (lf != std::string::npos)
    ini.m_newline = lf > 0 && ini.m_bytes[lf - 1] == '\r' ? "\r\n" : "\n";
  return ini;
}

IniFile IniFile::Load(const std::string& path) {
  IniFile ini;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ini;
    ini.m_state = LoadState::Unreadable;
    return ini;
  }
  ini.m_state = LoadState::Unreadable;
  // Only a regular file is read: a FIFO or a device could block or have side effects.
  if (!S_ISREG(st.st_mode)) return ini;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ini;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            ReadAll(fd, static_cast<size_t>(st.st_size), ini.m_bytes);
  ::close(fd);
  if (!ok) {
    ini.m_bytes = std::string();
    return ini;
  }
  ini.m_state = LoadState::Loaded;
  const size_t lf = ini.m_bytes.find('\n');
  if (lf != std::string::npos)
    ini.m_newline = lf > 0 && ini.m_bytes[lf - 1] == '\r' ? "\r\n" : "\n";
  return ini;
}

IniFile::LineAt IniFile::LineFrom(size_t begin) const {
  LineAt line;
  line.begin = begin;
  const char* data = m_bytes.data();
  const void* lf = std::memchr(data + begin, '\n', m_bytes.size() - begin);
  if (lf == nullptr) {
    line.textEnd = line.next = m_bytes.size();
  } else {
    const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - data);
    line.textEnd = at > begin && data[at - 1] == '\r' ? at - 1 : at;
    line.next = at + 1;
  }
  return line;
}

IniFile::LineAt IniFile::LineContaining(size_t pos) const {
  const void* lf = pos == 0 ? nullptr : ::memrchr(m_bytes.data(), '\n', pos);
  return LineFrom(
      lf == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(lf) - m_bytes.data()) + 1);
}

// A section header is a line whose first non-blank byte is '['; each line is looked at
// once, so a file full of '[' is still read in linear time.
bool IniFile::FindSection(const std::string& section, LineAt& header) const {
  const char* data = m_bytes.data();
  size_t pos = 0;
  while (pos < m_bytes.size()) {
    const void* hit = std::memchr(data + pos, '[', m_bytes.size() - pos);
    if (hit == nullptr) return false;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - data);
    const LineAt line = LineContaining(at);
    const std::string_view text(data + line.begin, line.textEnd - line.begin);
    if (AllBlank(std::string_view(data + line.begin, at - line.begin))) {
      auto name = SectionName(std::string(text));
      if (name && SameName(*name, section)) {
        header = line;
        return true;
      }
    }
    pos = line.next;
  }
  return false;
}

size_t IniFile::SectionEnd(const LineAt& header) const {
  const char* data = m_bytes.data();
  size_t pos = header.next;
  while (pos < m_bytes.size()) {
    const void* hit = std::memchr(data + pos, '[', m_bytes.size() - pos);
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - data);
    const LineAt line = LineContaining(at);
    if (AllBlank(std::string_view(data + line.begin, at - line.begin))) return line.begin;
    pos = line.next;
  }
  return m_bytes.size();
}

bool IniFile::FindKey(size_t from, size_t to, const std::string& key, LineAt& found) const {
  const char* data = m_bytes.data();
  size_t pos = from;
  while (pos < to) {
    const void* hit = std::memchr(data + pos, '=', to - pos);
    if (hit == nullptr) return false;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - data);
    // The line's own first '=' (lines before it in the range hold none).
    const LineAt line = LineContaining(at);
    const std::string text(data + line.begin, line.textEnd - line.begin);
    auto name = KeyName(text);
    if (name && SameName(*name, key)) {
      found = line;
      return true;
    }
    pos = line.next;
  }
  return false;
}

std::optional<std::string> IniFile::Find(const std::string& section, const std::string& key) const {
  LineAt header, line;
  if (!FindSection(section, header)) return std::nullopt;
  if (!FindKey(header.next, SectionEnd(header), key, line)) return std::nullopt;
  return ValueOf(m_bytes.substr(line.begin, line.textEnd - line.begin));
}

std::string IniFile::ReadText(const std::string& section, const std::string& key,
                              const std::string& defaultValue, int capacity) const {
  if (capacity <= 0) return {};
  std::string value = Find(section, key).value_or(defaultValue);
  value = value.substr(0, value.find('\0'));
  if (value.size() > static_cast<size_t>(capacity - 1)) value.resize(capacity - 1);
  return value;
}

uint32_t IniFile::ReadInt(const std::string& section, const std::string& key,
                          uint32_t defaultValue) const {
  auto value = Find(section, key);
  if (!value) return defaultValue;
  uint64_t n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(n);
}

// Grows the buffer by no more than it needs (with room to spare), never by doubling it.
void IniFile::Splice(size_t at, size_t length, const std::string& text) {
  const size_t size = m_bytes.size() - length + text.size();
  if (size > m_bytes.capacity()) {
    std::string grown;
    grown.reserve(size + Slack(size));
    grown.append(m_bytes, 0, at);
    grown += text;
    grown.append(m_bytes, at + length, std::string::npos);
    m_bytes = std::string();
    m_bytes.swap(grown);
    return;
  }
  m_bytes.replace(at, length, text);
}

void IniFile::WriteText(const std::string& section, const std::string& key,
                        const std::string& value) {
  std::string v = Stored(value.substr(0, value.find_first_of(std::string("\r\n\0", 3))));
  LineAt header;
  if (!FindSection(section, header)) {
    std::string add;
    if (!m_bytes.empty()) {
      const bool ended = m_bytes.back() == '\n';
      const LineAt last = LineContaining(ended ? m_bytes.size() - 1 : m_bytes.size());
      if (!ended) add += m_newline;
      if (!AllBlank(std::string_view(m_bytes).substr(last.begin, last.textEnd - last.begin)))
        add += m_newline;
    }
    add += "[" + section + "]" + m_newline + key + "=" + v + m_newline;
    Splice(m_bytes.size(), 0, add);
    return;
  }
  const size_t end = SectionEnd(header);
  LineAt line;
  if (FindKey(header.next, end, key, line)) {
    const std::string text = m_bytes.substr(line.begin, line.textEnd - line.begin);
    Splice(line.begin, line.textEnd - line.begin, *KeyName(text) + "=" + v);
    return;
  }
  // After the section's last non-blank line, so blank separators stay below it.
  size_t last = end;
  while (last > header.next && (IsBlank(m_bytes[last - 1]) || m_bytes[last - 1] == '\n')) --last;
  const LineAt after = last > header.next ? LineContaining(last - 1) : header;
  std::string add = key + "=" + v + m_newline;
  if (after.next == after.textEnd && (after.next == m_bytes.size()) &&
      (m_bytes.empty() || m_bytes.back() != '\n'))
    add = m_newline + add;  // the line had no end of its own
  Splice(after.next, 0, add);
}

bool IniFile::Save(const std::string& path) const {
  if (m_state == LoadState::Unreadable) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // A device or directory is never replaced by a regular file.
    if (!S_ISREG(st.st_mode) || AtomicFile::IsReadOnly(path)) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  return AtomicFile::WriteWhole(path, m_bytes, nullptr);
}

std::string ReadProfileText(const std::string& section, const std::string& key,
                            const std::string& defaultValue, int capacity,
                            const std::string& path) {
  return IniFile::Load(path).ReadText(section, key, defaultValue, capacity);
}

uint32_t ReadProfileInt(const std::string& section, const std::string& key, uint32_t defaultValue,
                        const std::string& path) {
  return IniFile::Load(path).ReadInt(section, key, defaultValue);
}

void WriteProfileText(const std::string& section, const std::string& key, const std::string& value,
                      const std::string& path) {
  IniFile ini = IniFile::Load(path);
  ini.WriteText(section, key, value);
  ini.Save(path);
}

}  // namespace qilfen
