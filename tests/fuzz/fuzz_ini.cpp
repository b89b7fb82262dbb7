// The INI layer and the settings file. Input: the file's bytes, optionally followed by the
// marker "\0\xffOPS" and a program of IniFile operations on that file.
//
// Settings: LoadSettingsFile must give text settings of at most 50 bytes without NUL, and for
// each key what the file holds for it (its default when missing); after SaveSettingsFile, a
// load into a record holding other values must give back what was saved, with a text cut
// at a CR inside it (a value is one line);
// saving the same settings again must not change a byte; "Ports" is never touched.
//
// The settings part runs for one input in eight (it goes through files); the comparison
// of every other key and of the earlier writes for one write in four, and at the end.
//
// Operations: reads and writes with fuzzed or stock section and key names. A write is
// checked when its names lie in the domain the format can hold: no CR, LF or NUL and no
// blanks (space, tab, CR) at either end, a section name without ']', a key name without
// '=' that starts with neither '[' nor ';'. Any value can be written; it ends at its first
// CR, LF or NUL. For such a write the key reads back as written (blanks and quotes
// included), every other key reads the same as before, and every earlier write still
// reads back, also after the bytes are parsed again. Parsing a file and writing it out
// again gives the same bytes.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace qilfen;
using namespace qilfen::fuzz;

namespace {

const std::string kMarker("\0\xffOPS", 5);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Fold(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool PlainName(const std::string& name) {
  if (name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
  return name.empty() || (!IsBlank(name.front()) && !IsBlank(name.back()));
}

bool SectionInDomain(const std::string& s) { return PlainName(s) && s.find(']') == s.npos; }

bool KeyInDomain(const std::string& k) {
  return PlainName(k) && k.find('=') == k.npos && (k.empty() || (k[0] != '[' && k[0] != ';'));
}

std::string CutAtLineEnd(const std::string& v) {
  return v.substr(0, v.find_first_of(std::string("\r\n\0", 3)));
}

const char* const kStock[] = {"Terminal Setting", "Dialing", "Ports", "Comm Port", "Baud",
                              "PhoneNumber",      "Com1",    "a",     "",          "x y"};

std::string StockName(uint8_t sel) {
  std::string name = kStock[sel % (sizeof kStock / sizeof kStock[0])];
  if (sel & 0x40) {
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

std::string Name(ByteReader& in) {
  const uint8_t sel = in.Byte();
  if (sel & 0x80) return StockName(sel);
  return in.Bytes(sel % 24);
}

struct Written {
  std::string Section, Key, Value;  // Value as reading gives it
};

using Key = std::pair<std::string, std::string>;

class IniProgram {
 public:
  explicit IniProgram(const std::string& file) : m_ini(IniFile::FromBytes(file)) {
    FUZZ_CHECK(m_ini.Bytes() == file, "parsing changed the bytes\n  in  %s\n  out %s",
               Hex(file).c_str(), Hex(m_ini.Bytes()).c_str());
    for (const char* s : {"Terminal Setting", "Dialing", "Ports", "a", ""}) m_sections.push_back(s);
    for (const char* k : {"Comm Port", "Baud", "PhoneNumber", "Com1", "a", "", "x y"})
      m_keys.push_back(k);
  }

  void Run(ByteReader& in) {
    for (int step = 0; step < 64 && !in.Empty(); ++step) {
      const uint8_t op = in.Byte();
      const std::string section = Name(in);
      const std::string key = Name(in);
      if (m_trace)
        std::fprintf(stderr, "op %d [%s] %s\n", op % 3, Hex(section).c_str(), Hex(key).c_str());
      if (op % 3 == 0) {
        Write(section, key, in.Bytes(in.Byte() % 64));
      } else {
        Read(section, key, in.Byte(), op % 3 == 2);
      }
    }
    CheckWritten(m_ini, "after the last write");
    const std::string bytes = m_ini.Bytes();
    if (m_trace) std::fprintf(stderr, "file %s\n", Hex(bytes).c_str());
    const IniFile again = IniFile::FromBytes(bytes);
    FUZZ_CHECK(again.Bytes() == bytes, "written bytes do not parse back to themselves");
    // A name with a line end in it has split lines that are whole in memory.
    if (!m_linesSplit) CheckWritten(again, "after parsing the written bytes");
  }

 private:
  void Read(const std::string& section, const std::string& key, uint8_t arg, bool asInt) {
    const std::optional<std::string_view> found = m_ini.FindView(section, key);
    const std::string def =
        "d\xe9"
        "f" +
        std::to_string(arg);
    if (asInt) {
      const uint32_t n = m_ini.ReadInt(section, key, arg);
      if (!found) {
        FUZZ_CHECK(n == arg, "missing key read as %u, not its default %u", n, arg);
      } else {
        uint64_t want = 0;
        for (char c : *found) {
          if (c < '0' || c > '9') break;
          want = std::min<uint64_t>(want * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
        }
        FUZZ_CHECK(n == want, "\"%s\" read as %u, want %llu", std::string(*found).c_str(), n,
                   static_cast<unsigned long long>(want));
      }
      return;
    }
    const int capacity = arg % 64;
    const std::string text = m_ini.ReadText(section, key, def, capacity);
    std::string want = found ? std::string(*found) : def;
    want = want.substr(0, want.find('\0'));
    want = want.substr(0, capacity > 0 ? capacity - 1 : 0);
    FUZZ_CHECK(text == want, "read %s with capacity %d, want %s", Hex(text).c_str(), capacity,
               Hex(want).c_str());
  }

  void Write(const std::string& section, const std::string& key, const std::string& value) {
    const bool checked = SectionInDomain(section) && KeyInDomain(key);
    // Every other key is compared before and after at one write in four (each costs a
    // lookup of every remembered name).
    const bool others = checked && m_writes++ % 4 == 0;  // and every earlier write
    // Every remembered pair, in the order of the loops below (the names are distinct
    // without regard to case, so each pair is one key).
    std::vector<std::optional<std::string>> before;
    if (checked) {
      Remember(m_sections, section);
      Remember(m_keys, key);
    }
    if (others) {
      before.reserve(m_sections.size() * m_keys.size());
      for (const auto& s : m_sections)
        for (const auto& k : m_keys) before.push_back(m_ini.Find(s, k));
    }
    m_ini.WriteText(section, key, value);
    if (!checked) {
      // Names the format cannot hold may add or split lines: no longer predictable.
      m_written.clear();
      m_linesSplit = true;
      return;
    }
    const Key self{Fold(section), Fold(key)};
    const std::optional<std::string> now = m_ini.Find(section, key);
    FUZZ_CHECK(now.has_value(), "key just written is missing");
    FUZZ_CHECK(*now == CutAtLineEnd(value), "wrote %s, read %s", Hex(value).c_str(),
               Hex(*now).c_str());
    size_t pair = 0;
    for (const auto& s : m_sections) {
      if (!others) break;
      const bool sameSection = Fold(s) == self.first;
      for (const auto& k : m_keys) {
        const std::optional<std::string>& was = before[pair++];
        if (sameSection && Fold(k) == self.second) continue;
        FUZZ_CHECK(m_ini.FindView(s, k) == was, "writing [%s] %s changed [%s] %s",
                   Hex(section).c_str(), Hex(key).c_str(), Hex(s).c_str(), Hex(k).c_str());
      }
    }
    std::erase_if(m_written, [&](const Written& w) {
      return Key{Fold(w.Section), Fold(w.Key)} == self;
    });
    m_written.push_back({section, key, CutAtLineEnd(value)});
    if (others) CheckWritten(m_ini, "after a write");
  }

  // Names whose values every write compares before and after; a few of each.
  static void Remember(std::vector<std::string>& names, const std::string& name) {
    for (const auto& n : names)
      if (Fold(n) == Fold(name)) return;
    if (names.size() < 10) names.push_back(name);
  }

  void CheckWritten(const IniFile& ini, const char* when) const {
    for (const Written& w : m_written) {
      const std::optional<std::string_view> v = ini.FindView(w.Section, w.Key);
      FUZZ_CHECK(v && *v == w.Value, "%s: [%s] %s reads %s, was written %s", when,
                 Hex(w.Section).c_str(), Hex(w.Key).c_str(),
                 v ? Hex(std::string(*v)).c_str() : "nothing", Hex(w.Value).c_str());
    }
  }

  IniFile m_ini;
  const bool m_trace = std::getenv("QILFEN_FUZZ_TRACE") != nullptr;  // for reading a crash
  std::vector<Written> m_written;
  bool m_linesSplit = false;
  unsigned m_writes = 0;
  std::vector<std::string> m_sections, m_keys;
};

// The settings as a load gives them back after a save of these.
TerminalSettings AfterRoundTrip(const TerminalSettings& s) {
  TerminalSettings r = s;
  auto one = [](char c) {
    const std::string v = CutAtLineEnd(c ? std::string(1, c) : std::string());
    return v.empty() ? '\0' : v[0];
  };
  r.CommPort = one(s.CommPort);
  r.Parity = one(s.Parity);
  r.StopBits = one(s.StopBits);
  r.DataBits = one(s.DataBits);
  r.BaudCode = s.BaudCode;
  r.ModemInitialSequence = CutAtLineEnd(s.ModemInitialSequence);
  r.DialStart = CutAtLineEnd(s.DialStart);
  r.PhoneNumber = CutAtLineEnd(s.PhoneNumber);
  return r;
}

// Values unlikely in a file, so that a key the save failed to write shows.
TerminalSettings Poisoned() {
  TerminalSettings s;
  s.CommPort = s.Parity = s.StopBits = s.DataBits = '\x7f';
  s.BaudCode = 65432;
  s.ModemInitialSequence = s.DialStart = s.PhoneNumber = "\x7f poison \x7f";
  return s;
}

std::string Describe(const TerminalSettings& s) {
  return Hex(std::string{s.CommPort, s.Parity, s.StopBits, s.DataBits}) + " baud " +
         std::to_string(s.BaudCode) + " init [" + Hex(s.ModemInitialSequence) + "] dial [" +
         Hex(s.DialStart) + "] number [" + Hex(s.PhoneNumber) + "]";
}

void CheckTexts(const TerminalSettings& s) {
  for (const std::string* t : {&s.ModemInitialSequence, &s.DialStart, &s.PhoneNumber}) {
    FUZZ_CHECK(t->size() <= static_cast<size_t>(kTextSettingCapacity), "text of %zu bytes",
               t->size());
    FUZZ_CHECK(t->find('\0') == std::string::npos, "text with NUL: %s", Hex(*t).c_str());
  }
}

// The settings a load of the file gives, key by key from what the file holds: a missing
// key keeps its default, a present one gives its first character, its number or its first
// 50 bytes.
TerminalSettings ExpectedLoad(const std::string& file) {
  const IniFile ini = IniFile::FromBytes(file);
  TerminalSettings s;
  auto one = [&](const char* key, char& field) {
    if (auto v = ini.Find("Terminal Setting", key)) field = v->empty() ? '\0' : (*v)[0];
  };
  auto text = [&](const char* section, const char* key, std::string& field) {
    if (auto v = ini.Find(section, key)) field = v->substr(0, kTextSettingCapacity);
  };
  one("Comm Port", s.CommPort);
  if (auto v = ini.Find("Terminal Setting", "Baud")) {
    uint64_t n = 0;
    for (size_t i = 0; i < v->size() && (*v)[i] >= '0' && (*v)[i] <= '9'; ++i)
      n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>((*v)[i] - '0'), 65535);
    s.BaudCode = static_cast<uint16_t>(n);
  }
  one("Parity", s.Parity);
  one("Stop Bits", s.StopBits);
  one("Data Bits", s.DataBits);
  text("Terminal Setting", "Modem Initial Sequence", s.ModemInitialSequence);
  text("Dialing", "DialStart", s.DialStart);
  text("Dialing", "PhoneNumber", s.PhoneNumber);
  return s;
}

void RunSettings(const std::string& file) {
  const std::string path = ScratchDir() + "/Qilfen.ini";
  WriteWholeFile(path, file);

  const SettingsLoad load = LoadSettingsFile(path);
  const TerminalSettings& loaded = load.Kept.Terminal;
  CheckTexts(loaded);
  const TerminalSettings expected = ExpectedLoad(file);
  FUZZ_CHECK(loaded == expected, "load\n  got  %s\n  want %s", Describe(loaded).c_str(),
             Describe(expected).c_str());
  FUZZ_CHECK(load.Kept.Ports == ReadPortPaths(IniFile::FromBytes(file)), "ports read wrong");

  SaveSettingsFile(path, load.Kept);
  const std::string saved = ReadWholeFile(path);
  const IniFile savedIni = IniFile::FromBytes(saved);
  TerminalSettings reloaded = Poisoned();
  LoadSettings(savedIni, reloaded);
  const TerminalSettings want = AfterRoundTrip(loaded);
  FUZZ_CHECK(reloaded == want, "round trip\n  loaded   %s\n  reloaded %s\n  want     %s",
             Describe(loaded).c_str(), Describe(reloaded).c_str(), Describe(want).c_str());
  FUZZ_CHECK(ReadPortPaths(savedIni) == load.Kept.Ports, "saving the settings changed the ports");

  SaveSettingsFile(path, load.Kept);
  const std::string again = ReadWholeFile(path);
  FUZZ_CHECK(again == saved, "saving twice changed the file\n  once  %s\n  twice %s",
             Hex(saved).c_str(), Hex(again).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t mark = input.find(kMarker);
  const std::string file = input.substr(0, mark);

  // The settings file on disk for one input in eight: its saves and loads are slow.
  if ((size + (size ? data[size - 1] : 0)) % 8 == 0) RunSettings(file);

  IniProgram program(file);
  if (mark != std::string::npos) {
    const std::string ops = input.substr(mark + kMarker.size());
    ByteReader in(reinterpret_cast<const uint8_t*>(ops.data()), ops.size());
    program.Run(in);
  } else {
    ByteReader none(data, 0);
    program.Run(none);
  }
  return 0;
}
