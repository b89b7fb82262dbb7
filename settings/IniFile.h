// A small INI reader/writer with the semantics of the Windows private-profile functions.
//
// The file is kept as its raw bytes in one buffer (no character-set conversion, no copy per
// line), so memory stays at about the file's size and a load is one read; a lookup scans
// the buffer (memchr for '[' and '=', each line looked at once), so it is linear in the
// file. A write changes exactly one line (or adds a section or key) and leaves every other
// byte as it was, line ends included. Names match without regard to ASCII case; the first
// section of a name, and the first key of a name in it, win. A line without '=' names no
// key. Values are trimmed of blanks and of one pair of enclosing quotes, and end at the
// first NUL. A file is saved only when it is a regular file that may be written, or does
// not exist yet (see AtomicFile for how); failures are silent. A leading UTF-8 byte-order
// mark is kept but is not part of the first line. A file larger than kMaxFileSize is not
// read (TooLarge) and never written, so that a stray huge file is neither held in memory
// nor copied at exit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qilfen {

class IniFile {
 public:
  enum class LoadState { Missing, Loaded, Unreadable, TooLarge };
  static constexpr size_t kMaxFileSize = size_t{128} << 20;  // 128 MiB
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

  IniFile() = default;
  // Reads the file at path. A missing file gives an empty one; anything that cannot be
  // read as a file (a directory, no permission) is Unreadable, one over kMaxFileSize is
  // TooLarge; neither is ever written.
  static IniFile Load(const std::string& path);
  static IniFile FromBytes(const std::string& bytes);

  LoadState State() const { return m_state; }
  // A file that was read, or is missing: only such a file is ever written.
  bool MayWrite() const { return m_state == LoadState::Loaded || m_state == LoadState::Missing; }

  // The key's value when the section has it (even when empty).
  std::optional<std::string> Find(const std::string& section, const std::string& key) const;
  // The same as a view into the file's bytes, valid until the next write.
  std::optional<std::string_view> FindView(const std::string& section,
                                           const std::string& key) const;
  // The value, or the default when the key is missing; cut to capacity - 1 bytes.
  std::string ReadText(const std::string& section, const std::string& key,
                       const std::string& defaultValue, int capacity) const;
  // The unsigned number the value's leading digits form (0 when it has none, saturating at
  // UINT32_MAX); the default when the key is missing.
  uint32_t ReadInt(const std::string& section, const std::string& key, uint32_t defaultValue) const;
  // Sets the key, creating the section or the key where missing. A value ends at its first
  // CR, LF or NUL, so that it cannot add lines to the file; one with blanks at either end,
  // or enclosed in quotes, is stored in quotes so that it reads back as it was.
  void WriteText(const std::string& section, const std::string& key, const std::string& value);

  // The file's bytes as they would be written.
  const std::string& Bytes() const { return m_bytes; }
  // Replaces the file at path atomically; false (and nothing changed) when it cannot.
  bool Save(const std::string& path) const;

 private:
  struct LineAt {
    size_t Begin = 0;    // first byte of the line
    size_t TextEnd = 0;  // past its text (before CR LF or LF)
    size_t Next = 0;     // past its line end
  };
  LineAt LineFrom(size_t begin) const;
  LineAt LineContaining(size_t pos) const;
  // The first section of the name: its header line and where it ends; false when there is
  // none.
  bool FindSection(const std::string& section, LineAt& header, size_t& end) const;
  bool ScanSection(const std::string& section, LineAt& header) const;
  // Where the section that starts after header ends (the next section's header or the end).
  size_t SectionEnd(const LineAt& header) const;
  bool FindKey(size_t from, size_t to, const std::string& key, LineAt& line) const;
  // within: the header of the one section the change stays inside, when it adds no line
  // that could be a header; nullptr for any other change.
  void Splice(size_t at, size_t length, const std::string& text, const LineAt* within = nullptr);
  void TakeLayout();  // the byte-order mark and the line end of the bytes just read

  std::string m_bytes;
  std::string m_newline = "\r\n";
  size_t m_start = 0;  // past a byte-order mark
  struct CachedSection {
    std::string Name;
    bool Found = false;
    LineAt Header;
    size_t End = 0;
  };
  static constexpr size_t kCachedSections = 16;
  mutable std::vector<CachedSection> m_sections;  // cleared by every change of the bytes
  LoadState m_state = LoadState::Missing;
};

// The three private-profile operations, each on the file at path.
std::string ReadProfileText(const std::string& section, const std::string& key,
                            const std::string& defaultValue, int capacity, const std::string& path);
uint32_t ReadProfileInt(const std::string& section, const std::string& key, uint32_t defaultValue,
                        const std::string& path);
void WriteProfileText(const std::string& section, const std::string& key, const std::string& value,
                      const std::string& path);

}  // namespace qilfen
