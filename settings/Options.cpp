/*
 * Carries the program's options between the "Options" section of an ini file and an Options
 * record. LoadOptions sends most keys through a Reader, which parses the text, lets a clamp
 * function or a name parser judge it, and leaves the record's value alone when the text does not
 * fit; the notices collect what was changed or ignored. WriteOptions goes the other way, and first
 * runs LoadOptions on the same file to learn whether there is anything to write. The clamp
 * functions take a long long, so that a number is brought into range before it is narrowed to int.
 */
#include "settings/Options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include "settings/IniFile.h"

namespace qilfen {

namespace {
constexpr const char* kSection = "Options";

std::string Flag(bool on) { return on ? "1" : "0"; }

// A whole decimal number with an optional minus sign, blanks around it allowed; saturates
// far beyond any range so that a long row of digits still counts as large.
std::optional<long long> WholeNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // The sign comes off before the test for empty text, so a lone "-" is no number; "+5" and "- 5"
  // fail in the loop, where '+' and the inner blank are not digits.
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Capping at every digit keeps n at 2^40 or less, so the next n * 10 + 9 is about 1.1e13 and
    // cannot overflow.
    n = std::min<long long>(n * 10 + (c - '0'), 1LL << 40);
  }
  return negative ? -n : n;
}

// Lives for one LoadOptions call: it keeps a reference to the file and the caller's notices
// pointer, so both must outlive it. A missing key leaves the value untouched and adds no notice.
class Reader {
 public:
  Reader(const IniFile& ini, std::vector<std::string>* notices) : m_ini(ini), m_notices(notices) {}

  // The number the key holds, brought into range by clamp; the value stays when the key is
  // missing or does not hold a number.
  template <typename Clamp>
  void Number(const char* key, int& value, Clamp clamp, int low, int high) {
    const auto text = m_ini.Find(kSection, key);
    if (!text) return;
    const auto n = WholeNumber(*text);
    if (!n) {
      Note(key, *text, "not a number, " + std::to_string(value) + " kept");
      return;
    }
    // The comparison is made with the unclamped long long: Font Size=200 gives 72 and a notice,
    // while Font Size=0 comes back as 0 and gives none, although 0 lies outside the 6-72 passed as
    // low and high. Those two serve the notice alone; clamp decides.
    const int clamped = clamp(*n);
    if (clamped != *n) {
      Note(key, *text,
           "out of " + std::to_string(low) + "-" + std::to_string(high) + ", " +
               std::to_string(clamped) + " used");
    }
    value = clamped;
  }

  void Switch(const char* key, bool& value) {
    const auto text = m_ini.Find(kSection, key);
    if (!text) return;
    const auto n = WholeNumber(*text);
    if (!n) {
      Note(key, *text, std::string("not a number, ") + Flag(value) + " kept");
      return;
    }
    // Any number but 0 switches on, so "2" and "-1" count as on without a notice.
    value = *n != 0;
  }

  // parse returns an optional T, empty when it rejects the name. kept is the notice's ending,
  // built by the caller before the call, so it can name the value that stays.
  template <typename T, typename Parse>
  void Named(const char* key, T& value, Parse parse, const std::string& kept) {
    const auto text = m_ini.Find(kSection, key);
    if (!text) return;
    std::string_view name = *text;
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    const auto parsed = parse(name);
    if (!parsed) {
      Note(key, *text, kept);
      return;
    }
    value = *parsed;
  }

  void Notice(const std::string& text) {
    if (m_notices != nullptr) m_notices->push_back(text);
  }

  void Flow(const char* key, FlowControl& value) {
    const auto text = m_ini.Find(kSection, key);
    if (!text) return;
    // The length is tested first, so an empty value never reaches the index and "none" is not
    // taken for its first letter.
    const auto flow = text->size() == 1 ? FlowControlFromLetter((*text)[0]) : std::nullopt;
    if (!flow) {
      Note(key, *text, std::string("not n, h or x, ") + FlowControlLetter(value) + " kept");
      return;
    }
    value = *flow;
  }

  void Text(const char* key, std::string& value) {
    // A key that is present but empty does replace the value, since Find tells empty from missing.
    if (const auto text = m_ini.Find(kSection, key)) value = *text;
  }

 private:
  void Note(const char* key, const std::string& text, const std::string& what) {
    if (m_notices == nullptr) return;
    // A long value is shown by its start: the notice goes to one status-bar line.
    const std::string shown = text.size() > 20 ? text.substr(0, 20) + "..." : text;
    m_notices->push_back(std::string("[Options] ") + key + "=" + shown + ": " + what);
  }

  const IniFile& m_ini;
  std::vector<std::string>* m_notices;
};

}  // namespace

// The test for 0 has to precede the clamp, which would turn 0 into 6; 3 and -5 both give 6.
int ClampFontSize(long long size) {
  if (size == 0) return 0;
  return static_cast<int>(std::clamp<long long>(size, kMinFontSize, kMaxFontSize));
}

// The clamp must come before the cast: WholeNumber can return 2^40, which does not fit an int.
int ClampHistoryLines(long long lines) {
  return static_cast<int>(std::clamp<long long>(lines, 0, kMaxHistoryLines));
}

int ClampHexBurstGap(long long ms) {
  return static_cast<int>(std::clamp<long long>(ms, 0, kMaxHexBurstGap));
}

int ClampBreakMs(long long ms) {
  return static_cast<int>(std::clamp<long long>(ms, kMinBreakMs, kMaxBreakMs));
}

int ClampColumns(long long columns) {
  return static_cast<int>(std::clamp<long long>(columns, kMinColumns, kMaxColumns));
}

int ClampRows(long long rows) {
  return static_cast<int>(std::clamp<long long>(rows, kMinRows, kMaxRows));
}

std::optional<TerminalProfile> ParseProfile(std::string_view name) {
  const auto same = [&](std::string_view word) {
    // Equal lengths are required first: std::equal walks name's length through word, and would run
    // past its end for a longer name.
    return name.size() == word.size() &&
           std::equal(name.begin(), name.end(), word.begin(), [](char a, char b) {
             // tolower is defined for unsigned char values and EOF, so a byte above 0x7F must not
             // arrive as a negative char.
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  };
  if (same("classic")) return TerminalProfile::Classic;
  if (same("ansi")) return TerminalProfile::Ansi;
  return std::nullopt;
}

std::string_view ProfileName(TerminalProfile profile) {
  return profile == TerminalProfile::Ansi ? "ANSI" : "Classic";
}

// Takes one item per turn up to the next comma and fails as a whole on the first bad one, so a
// caller never gets a half-filled palette.
std::optional<Palette16> ParsePalette(std::string_view text) {
  Palette16 palette{};
  size_t n = 0;
  while (true) {
    const size_t comma = text.find(',');
    // Without a comma the count is npos, and substr gives the rest of the text as the last item.
    std::string_view item = text.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // The count is tested before the store below, so a seventeenth item is refused instead of
    // written past the array. A trailing comma leaves an empty item, which fails the length test.
    if (n == palette.size() || item.size() != 7 || item[0] != '#') return std::nullopt;
    uint32_t rgb = 0;
    const auto [end, error] = std::from_chars(item.data() + 1, item.data() + 7, rgb, 16);
    // from_chars stops without an error at the first character that is no hex digit: "#12g456"
    // gives 0x12 with end at the 'g', so end has to be compared too.
    if (error != std::errc{} || end != item.data() + 7) return std::nullopt;
    palette[n++] = rgb;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (n != palette.size()) return std::nullopt;
  return palette;
}

std::string PaletteText(const Palette16& palette) {
  std::string text;
  for (const uint32_t rgb : palette) {
    char item[8];
    // The mask holds the number to six digits, so '#', the digits and the NUL fill the 8 bytes
    // exactly; 0xcd becomes "#0000cd", the form ParsePalette accepts.
    std::snprintf(item, sizeof item, "#%06x", static_cast<unsigned>(rgb & 0xFFFFFF));
    if (!text.empty()) text += ',';
    text += item;
  }
  return text;
}

// TextEncoding itself is left as set, so a UTF-8 choice takes effect again once the profile is
// ANSI.
Encoding LineEncoding(const Options& options) {
  if (options.Profile == TerminalProfile::Classic && options.TextEncoding == Encoding::Utf8) {
    return Encoding::Gb2312;
  }
  return options.TextEncoding;
}

void LoadOptions(const IniFile& ini, Options& o, std::vector<std::string>* notices) {
  Reader read(ini, notices);
  read.Flow("Flow Control", o.Flow);
  read.Switch("Reconnect", o.Reconnect);
  read.Number("Font Size", o.FontSize, ClampFontSize, kMinFontSize, kMaxFontSize);
  read.Number("History Lines", o.HistoryLines, ClampHistoryLines, 0, kMaxHistoryLines);
  read.Number("Hex Burst Gap", o.HexBurstGap, ClampHexBurstGap, 0, kMaxHexBurstGap);
  // Taken as it stands, without a check or a notice here.
  if (const auto flags = ini.Find(kSection, "Line Map")) o.LineMapFlags = *flags;
  read.Switch("Local Echo", o.LocalEcho);
  read.Number("Break Ms", o.BreakMs, ClampBreakMs, kMinBreakMs, kMaxBreakMs);
  read.Named("Profile", o.Profile, ParseProfile,
             "not Classic or ANSI, " + std::string(ProfileName(o.Profile)) + " kept");
  read.Named(
      "Encoding", o.TextEncoding, ParseEncoding,
      "not GB2312, GBK, Big5 or UTF-8, " + std::string(EncodingName(o.TextEncoding)) + " kept");
  read.Number("Columns", o.Columns, ClampColumns, kMinColumns, kMaxColumns);
  read.Number("Rows", o.Rows, ClampRows, kMinRows, kMaxRows);
  read.Switch("Backspace Sends BS", o.BackspaceSendsBs);
  read.Named(
      "Ambiguous Wide", o.AmbiguousWide,
      [](std::string_view v) -> std::optional<std::optional<bool>> {
        // Two optionals are nested: the outer one empty means the text was rejected, the inner one
        // is the setting. The explicit std::optional<bool> keeps "0" an accepted value of false.
        if (v == "0" || v == "1") return std::optional<bool>(v == "1");
        return std::nullopt;
      },
      "not 0 or 1, kept");
  read.Named("Palette", o.Palette, ParsePalette, "not 16 colours #rrggbb, the default kept");
  // This has to follow both Profile and Encoding, as it judges the pair. It adds a notice and
  // changes nothing in o.
  if (LineEncoding(o) != o.TextEncoding) {
    read.Notice("[Options] Encoding=UTF-8 needs Profile=ANSI: GB2312 used in Classic");
  }
  read.Switch("Send Modem Init", o.SendModemInit);
  read.Text("Terminal Type", o.TerminalType);
  // The capacity counts a terminator, so at most 4095 bytes are taken; a missing key gives back
  // the folder passed in.
  o.DownloadFolder = ini.ReadText(kSection, "Download Folder", o.DownloadFolder, 4096);
}

std::string TerminalTypeOf(const Options& options) {
  if (!options.TerminalType.empty()) return options.TerminalType;
  return options.Profile == TerminalProfile::Ansi ? "xterm-256color" : "vt100";
}

bool WriteOptions(IniFile& ini, const Options& o) {
  // Starts from the defaults, so a key the file lacks compares as its default. The comparison is
  // of loaded values, not text: a file with Font Size=200 loads as 72, equals an o with 72, and
  // keeps its line.
  Options stored;
  LoadOptions(ini, stored);
  if (stored == o) return false;  // a file without the section stays without it
  // Once anything differs, these eight keys are written whether or not they changed themselves.
  ini.WriteText(kSection, "Flow Control", std::string(1, FlowControlLetter(o.Flow)));
  ini.WriteText(kSection, "Reconnect", Flag(o.Reconnect));
  ini.WriteText(kSection, "Font Size", std::to_string(o.FontSize));
  ini.WriteText(kSection, "History Lines", std::to_string(o.HistoryLines));
  ini.WriteText(kSection, "Hex Burst Gap", std::to_string(o.HexBurstGap));
  ini.WriteText(kSection, "Line Map", o.LineMapFlags);
  ini.WriteText(kSection, "Local Echo", Flag(o.LocalEcho));
  ini.WriteText(kSection, "Break Ms", std::to_string(o.BreakMs));
  // The profile's keys only where set: a Classic file keeps its old section.
  const Options defaults;
  // A key already in the file is written even at its default, or the old line would win at the
  // next load: with Columns=132 in the file and 80 in o, 80 must replace it.
  const auto write = [&](const char* key, bool differs, const std::string& text) {
    if (differs || ini.Find(kSection, key)) ini.WriteText(kSection, key, text);
  };
  write("Profile", o.Profile != defaults.Profile, std::string(ProfileName(o.Profile)));
  write("Encoding", o.TextEncoding != defaults.TextEncoding,
        std::string(EncodingName(o.TextEncoding)));
  write("Columns", o.Columns != defaults.Columns, std::to_string(o.Columns));
  write("Rows", o.Rows != defaults.Rows, std::to_string(o.Rows));
  write("Backspace Sends BS", o.BackspaceSendsBs != defaults.BackspaceSendsBs,
        Flag(o.BackspaceSendsBs));
  write("Ambiguous Wide", o.AmbiguousWide.has_value(), Flag(o.AmbiguousWide.value_or(false)));
  write("Palette", o.Palette != defaults.Palette, PaletteText(o.Palette));
  write("Send Modem Init", o.SendModemInit != defaults.SendModemInit, Flag(o.SendModemInit));
  if (!o.TerminalType.empty()) ini.WriteText(kSection, "Terminal Type", o.TerminalType);
  if (!o.DownloadFolder.empty()) ini.WriteText(kSection, "Download Folder", o.DownloadFolder);
  return true;
}

}  // namespace qilfen
