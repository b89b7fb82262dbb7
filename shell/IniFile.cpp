/*
 * Edits an INI file as a list of lines, each kept with its own ending, so lines that no write
 * touches go back byte for byte. Load reads the file and FromBytes splits it; Find goes from
 * section line to key line to value, and ReadText and ReadInt build on it. WriteText changes the
 * lines in memory only, and Save puts them on disk. The load state links both ends: Save refuses
 * when the file could not be read.
 */
#include "shell/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "serial/AtomicFile.h"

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

// Folds ASCII letters only; bytes of a multi-byte character have to match exactly.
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
  // Text after the bracket is ignored, and a missing bracket takes the rest of the line: "[Port"
  // names Port too.
  return Trim(
      std::string_view(t).substr(1, close == std::string::npos ? std::string::npos : close - 1));
}

bool IsComment(const std::string& text) {
  std::string t = Trim(text);
  return !t.empty() && t[0] == ';';
}

// The key name of a "key=value" line; nullopt for lines that name no key.
std::optional<std::string> KeyName(const std::string& text) {
  // Headers and comments are ruled out first, since "[a=b]" and ";a=b" contain an equals sign as
  // well.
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
  // The line must hold an equals sign, which FindKey's match guarantees. Only the first one
  // splits, so "a=b=c" has the value "b=c".
  v = v.substr(text.find('=') + 1);
  return Unwrap(v.substr(0, v.find('\0')));
}

// What to store so that reading gives v back: quoted when reading would lose its blanks
// at either end or its own enclosing quotes.
std::string Stored(const std::string& v) { return Unwrap(v) == v ? v : '"' + v + '"'; }

bool ReadAll(int fd, std::string& out) {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0) {
      // A signal interrupted the read before any data came; trying again loses nothing.
      if (errno == EINTR) continue;
      return false;
    }
    out.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

IniFile IniFile::FromBytes(const std::string& bytes) {
  IniFile ini;
  ini.m_state = LoadState::Loaded;
  bool styleKnown = false;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t lf = bytes.find('\n', pos);
    Line line;
    if (lf == std::string::npos) {
      line.text = bytes.substr(pos);
      pos = bytes.size();
    } else {
      // For "a\r\nb" the LF is at 2, so the text is 2 - 0 - 1 = 1 byte long. The lf > pos test
      // keeps an empty line from looking at a byte before its own start.
      bool crlf = lf > pos && bytes[lf - 1] == '\r';
      line.text = bytes.substr(pos, lf - pos - (crlf ? 1 : 0));
      line.end = crlf ? "\r\n" : "\n";
      if (!styleKnown) {
        // The first line ending found becomes the style for lines added later; a file of mixed
        // endings keeps its own on the old lines.
        ini.m_newline = line.end;
        styleKnown = true;
      }
      pos = lf + 1;
    }
    ini.m_lines.push_back(std::move(line));
  }
  return ini;
}

IniFile IniFile::Load(const std::string& path) {
  IniFile missing;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return missing;
    missing.m_state = LoadState::Unreadable;
    return missing;
  }
  // From here on each early return reports Unreadable, so a later Save cannot replace contents
  // that were never seen.
  missing.m_state = LoadState::Unreadable;
  // Only a regular file is read: a FIFO or a device could block or have side effects.
  if (!S_ISREG(st.st_mode)) return missing;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return missing;
  std::string bytes;
  // The path may name another file since the stat, so the opened descriptor is checked again. A
  // read that fails halfway discards what it got.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, bytes);
  ::close(fd);
  if (!ok) return missing;
  return FromBytes(bytes);
}

// The first section of that name wins; a repeated one further down is not searched.
int IniFile::FindSection(const std::string& section) const {
  for (size_t i = 0; i < m_lines.size(); ++i) {
    auto name = SectionName(m_lines[i].text);
    if (name && SameName(*name, section)) return static_cast<int>(i);
  }
  return -1;
}

int IniFile::SectionEnd(int sectionLine) const {
  size_t i = static_cast<size_t>(sectionLine) + 1;
  while (i < m_lines.size() && !SectionName(m_lines[i].text)) ++i;
  return static_cast<int>(i);
}

int IniFile::FindKey(int sectionLine, const std::string& key) const {
  int end = SectionEnd(sectionLine);
  for (int i = sectionLine + 1; i < end; ++i) {
    auto name = KeyName(m_lines[i].text);
    if (name && SameName(*name, key)) return i;
  }
  return -1;
}

std::optional<std::string> IniFile::Find(const std::string& section, const std::string& key) const {
  int s = FindSection(section);
  if (s < 0) return std::nullopt;
  int k = FindKey(s, key);
  if (k < 0) return std::nullopt;
  return ValueOf(m_lines[k].text);
}

std::string IniFile::ReadText(const std::string& section, const std::string& key,
                              const std::string& defaultValue, int capacity) const {
  if (capacity <= 0) return {};
  std::string value = Find(section, key).value_or(defaultValue);
  value = value.substr(0, value.find('\0'));
  // The capacity counts a terminating zero, so 5 keeps at most 4 bytes. The cut is by bytes and
  // also applies to the default.
  if (value.size() > static_cast<size_t>(capacity - 1)) value.resize(capacity - 1);
  return value;
}

uint32_t IniFile::ReadInt(const std::string& section, const std::string& key,
                          uint32_t defaultValue) const {
  auto value = Find(section, key);
  if (!value) return defaultValue;
  uint64_t n = 0;
  // Reads leading digits only: "12ab" gives 12, while "-5" or an empty value gives 0, not the
  // default. Checking the limit after each digit also keeps the 64-bit sum from overflowing.
  for (char c : *value) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(n);
}

void IniFile::WriteText(const std::string& section, const std::string& key,
                        const std::string& value) {
  // A line break would start a new line in the file, so the value ends at the first CR, LF or NUL.
  // The explicit length 3 is what gets the NUL into the set.
  std::string v = Stored(value.substr(0, value.find_first_of(std::string("\r\n\0", 3))));
  int s = FindSection(section);
  if (s < 0) {
    if (!m_lines.empty()) {
      // Without an ending on the last line, the new header would be joined to its text.
      if (m_lines.back().end.empty()) m_lines.back().end = m_newline;
      if (!Trim(m_lines.back().text).empty()) m_lines.push_back({"", m_newline});
    }
    m_lines.push_back({"[" + section + "]", m_newline});
    m_lines.push_back({key + "=" + v, m_newline});
    return;
  }
  int k = FindKey(s, key);
  if (k >= 0) {
    // Keeps the key's spelling from the file, but drops blanks around the equals sign.
    m_lines[k].text = *KeyName(m_lines[k].text) + "=" + v;
    return;
  }
  // After the section's last non-blank line, so blank separators stay below it.
  int at = s + 1;
  // With the header at 4, a key at 5, a blank at 6 and the next header at 7, at becomes 6 and the
  // new key goes in before the blank.
  const int end = SectionEnd(s);
  for (int i = s + 1; i < end; ++i)
    if (!Trim(m_lines[i].text).empty()) at = i + 1;
  if (m_lines[at - 1].end.empty()) m_lines[at - 1].end = m_newline;
  m_lines.insert(m_lines.begin() + at, Line{key + "=" + v, m_newline});
}

std::string IniFile::Bytes() const {
  std::string out;
  for (const Line& l : m_lines) out += l.text + l.end;
  return out;
}

bool IniFile::Save(const std::string& path) const {
  // Lines written after a failed load hold only the new keys; saving them would wipe out the rest
  // of the file.
  if (m_state == LoadState::Unreadable) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // A device or directory is never replaced by a regular file.
    if (!S_ISREG(st.st_mode) || AtomicFile::IsReadOnly(path)) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  AtomicFile file(path);
  return file.Write(Bytes()) && file.Commit();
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
