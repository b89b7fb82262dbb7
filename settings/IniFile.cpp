#include "settings/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "settings/AtomicFile.h"

namespace qilfen {
namespace {

// Tables rather than comparisons: every lookup runs these on each byte it looks at.
constexpr std::array<bool, 256> kBlank = [] {
  std::array<bool, 256> t{};
  t[' '] = t['\t'] = t['\r'] = true;
  return t;
}();
constexpr std::array<unsigned char, 256> kLower = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return t;
}();

bool IsBlank(char c) { return kBlank[static_cast<unsigned char>(c)]; }

// Views into the file's buffer: a lookup looks at each line without copying it.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string_view(s.data() + b, e - b);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (kLower[static_cast<unsigned char>(a[i])] != kLower[static_cast<unsigned char>(b[i])])
      return false;
  }
  return true;
}

// "[name]" gives name; anything else nullopt.
std::optional<std::string_view> SectionName(std::string_view text) {
  const std::string_view t = Trim(text);
  if (t.empty() || t[0] != '[') return std::nullopt;
  const size_t close = t.find(']');
  return Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

// The key name of a "key=value" line; nullopt for lines that name no key.
std::optional<std::string_view> KeyName(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  if (first == text.size() || text[first] == ';' || text[first] == '[') return std::nullopt;
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Trim(text.substr(0, eq));
}

// A stored value as reading gives it: trimmed of blanks, one pair of enclosing quotes off.
std::string_view Unwrap(std::string_view v) {
  std::string_view t = Trim(v);
  if (t.size() >= 2 && (t[0] == '"' || t[0] == '\'') && t.back() == t[0])
    t = t.substr(1, t.size() - 2);
  return t;
}

std::string_view ValueOf(std::string_view text) {
  std::string_view v = text.substr(text.find('=') + 1);
  return Unwrap(v.substr(0, v.find('\0')));
}

// What to store so that reading gives v back: quoted when reading would lose its blanks
// at either end or its own enclosing quotes.
std::string Stored(const std::string& v) { return Unwrap(v) == v ? v : '"' + v + '"'; }

// Room for the settings' own writes, so they never make the buffer grow.
size_t Slack(size_t size) { return 4096 + size / 1024; }

// Reads to the end, or to one byte past limit (which tells the file is too large).
bool ReadAll(int fd, size_t expected, size_t limit, std::string& out) {
  out.reserve(expected + Slack(expected));
  out.resize(expected + 1);  // a byte more tells whether it grew since
  size_t have = 0;
  for (;;) {
    if (have > limit) break;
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
  ini.TakeLayout();
  return ini;
}

void IniFile::TakeLayout() {
  // A byte-order mark (as Windows editors write one) stays in the file but is not part
  // of its first line.
  m_start = m_bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  const size_t lf = m_bytes.find('\n');
  if (lf != std::string::npos) m_newline = lf > 0 && m_bytes[lf - 1] == '\r' ? "\r\n" : "\n";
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
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  bool tooLarge = ok && static_cast<uint64_t>(st.st_size) > kMaxFileSize;
  if (ok && !tooLarge) {
    ok = ReadAll(fd, static_cast<size_t>(st.st_size), kMaxFileSize, ini.m_bytes);
    tooLarge = ok && ini.m_bytes.size() > kMaxFileSize;  // it grew while being read
  }
  ::close(fd);
  if (!ok || tooLarge) {
    ini.m_bytes = std::string();
    if (tooLarge) ini.m_state = LoadState::TooLarge;
    return ini;
  }
  ini.m_state = LoadState::Loaded;
  ini.TakeLayout();
  return ini;
}

IniFile::LineAt IniFile::LineFrom(size_t begin) const {
  LineAt line;
  line.Begin = begin;
  const char* data = m_bytes.data();
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a byte range, not a C string
  const void* lf = std::memchr(data + begin, '\n', m_bytes.size() - begin);
  if (lf == nullptr) {
    line.TextEnd = line.Next = m_bytes.size();
  } else {
    const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - data);
    line.TextEnd = at > begin && data[at - 1] == '\r' ? at - 1 : at;
    line.Next = at + 1;
  }
  return line;
}

IniFile::LineAt IniFile::LineContaining(size_t pos) const {
  const void* lf =
      pos <= m_start ? nullptr : ::memrchr(m_bytes.data() + m_start, '\n', pos - m_start);
  return LineFrom(lf == nullptr
                      ? m_start
                      : static_cast<size_t>(static_cast<const char*>(lf) - m_bytes.data()) + 1);
}

// A section header is a line whose first non-blank byte is '['; each line is looked at
// once, so a file full of '[' is still read in linear time.
// Lookups come in runs on a few sections (a load reads eight keys from three), so the
// last few sections found, or not found, are kept until the next write.
bool IniFile::FindSection(const std::string& section, LineAt& header, size_t& end) const {
  for (const CachedSection& c : m_sections) {
    if (!SameName(c.Name, section)) continue;
    header = c.Header;
    end = c.End;
    return c.Found;
  }
  CachedSection c;
  c.Name = section;
  c.Found = ScanSection(section, c.Header);
  if (c.Found) c.End = SectionEnd(c.Header);
  if (m_sections.size() == kCachedSections) m_sections.erase(m_sections.begin());
  m_sections.push_back(c);
  header = c.Header;
  end = c.End;
  return c.Found;
}

bool IniFile::ScanSection(const std::string& section, LineAt& header) const {
  const char* data = m_bytes.data();
  size_t pos = m_start;
  while (pos < m_bytes.size()) {
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a byte range, not a C string
    const void* hit = std::memchr(data + pos, '[', m_bytes.size() - pos);
    if (hit == nullptr) return false;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - data);
    const LineAt line = LineContaining(at);
    const std::string_view text(data + line.Begin, line.TextEnd - line.Begin);
    if (AllBlank(std::string_view(data + line.Begin, at - line.Begin))) {
      auto name = SectionName(text);
      if (name && SameName(*name, section)) {
        header = line;
        return true;
      }
    }
    pos = line.Next;
  }
  return false;
}

size_t IniFile::SectionEnd(const LineAt& header) const {
  const char* data = m_bytes.data();
  size_t pos = header.Next;
  while (pos < m_bytes.size()) {
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a byte range, not a C string
    const void* hit = std::memchr(data + pos, '[', m_bytes.size() - pos);
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - data);
    const LineAt line = LineContaining(at);
    if (AllBlank(std::string_view(data + line.Begin, at - line.Begin))) return line.Begin;
    pos = line.Next;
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
    auto name = KeyName(std::string_view(data + line.Begin, line.TextEnd - line.Begin));
    if (name && SameName(*name, key)) {
      found = line;
      return true;
    }
    pos = line.Next;
  }
  return false;
}

std::optional<std::string> IniFile::Find(const std::string& section, const std::string& key) const {
  const auto view = FindView(section, key);
  if (!view) return std::nullopt;
  return std::string(*view);
}

std::optional<std::string_view> IniFile::FindView(const std::string& section,
                                                  const std::string& key) const {
  LineAt header, line;
  size_t end = 0;
  if (!FindSection(section, header, end)) return std::nullopt;
  if (!FindKey(header.Next, end, key, line)) return std::nullopt;
  return ValueOf(std::string_view(m_bytes).substr(line.Begin, line.TextEnd - line.Begin));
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
void IniFile::Splice(size_t at, size_t length, const std::string& text, const LineAt* within) {
  // A change inside one section that adds no line of its own moves the sections after it.
  if (within == nullptr) {
    m_sections.clear();
  } else {
    const size_t grown = text.size() - length;  // modulo 2^n: adding it moves either way
    for (CachedSection& c : m_sections) {
      if (!c.Found || c.Header.Begin < within->Begin) continue;
      if (c.Header.Begin > within->Begin) {
        c.Header.Begin += grown;
        c.Header.TextEnd += grown;
        c.Header.Next += grown;
      }
      c.End += grown;
    }
  }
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
  size_t end = 0;
  if (!FindSection(section, header, end)) {
    std::string add;
    if (m_bytes.size() > m_start) {
      const bool ended = m_bytes.back() == '\n';
      const LineAt last = LineContaining(ended ? m_bytes.size() - 1 : m_bytes.size());
      if (!ended) add += m_newline;
      if (!AllBlank(std::string_view(m_bytes).substr(last.Begin, last.TextEnd - last.Begin)))
        add += m_newline;
    }
    add += "[" + section + "]" + m_newline + key + "=" + v + m_newline;
    Splice(m_bytes.size(), 0, add);
    return;
  }
  LineAt line;
  if (FindKey(header.Next, end, key, line)) {
    const std::string_view text(m_bytes.data() + line.Begin, line.TextEnd - line.Begin);
    Splice(line.Begin, line.TextEnd - line.Begin, std::string(*KeyName(text)) + "=" + v, &header);
    return;
  }
  // After the section's last non-blank line, so blank separators stay below it.
  size_t last = end;
  while (last > header.Next && (IsBlank(m_bytes[last - 1]) || m_bytes[last - 1] == '\n')) --last;
  const LineAt after = last > header.Next ? LineContaining(last - 1) : header;
  std::string add = key + "=" + v + m_newline;
  // A key that reads as a header or holds a line end makes lines of its own.
  bool plain = key.find('\n') == std::string::npos && !Trim(key).starts_with('[');
  if (after.Next == after.TextEnd && (after.Next == m_bytes.size()) &&
      (m_bytes.empty() || m_bytes.back() != '\n')) {
    add = m_newline + add;  // the line had no end of its own
    plain = false;
  }
  Splice(after.Next, 0, add, plain ? &header : nullptr);
}

bool IniFile::Save(const std::string& path) const {
  if (!MayWrite()) return false;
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
