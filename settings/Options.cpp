#include "settings/Options.h"

#include <algorithm>
#include <charconv>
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
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = std::min<long long>(n * 10 + (c - '0'), 1LL << 40);
  }
  return negative ? -n : n;
}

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
    value = *n != 0;
  }

  void Flow(const char* key, FlowControl& value) {
    const auto text = m_ini.Find(kSection, key);
    if (!text) return;
    const auto flow = text->size() == 1 ? FlowControlFromLetter((*text)[0]) : std::nullopt;
    if (!flow) {
      Note(key, *text, std::string("not n, h or x, ") + FlowControlLetter(value) + " kept");
      return;
    }
    value = *flow;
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

int ClampFontSize(long long size) {
  if (size == 0) return 0;
  return static_cast<int>(std::clamp<long long>(size, kMinFontSize, kMaxFontSize));
}

int ClampHistoryLines(long long lines) {
  return static_cast<int>(std::clamp<long long>(lines, 0, kMaxHistoryLines));
}

void LoadOptions(const IniFile& ini, Options& o, std::vector<std::string>* notices) {
  Reader read(ini, notices);
  read.Flow("Flow Control", o.Flow);
  read.Switch("Reconnect", o.Reconnect);
  read.Number("Font Size", o.FontSize, ClampFontSize, kMinFontSize, kMaxFontSize);
  read.Number("History Lines", o.HistoryLines, ClampHistoryLines, 0, kMaxHistoryLines);
  o.DownloadFolder = ini.ReadText(kSection, "Download Folder", o.DownloadFolder, 4096);
}

bool WriteOptions(IniFile& ini, const Options& o) {
  Options stored;
  LoadOptions(ini, stored);
  if (stored == o) return false;  // a file without the section stays without it
  ini.WriteText(kSection, "Flow Control", std::string(1, FlowControlLetter(o.Flow)));
  ini.WriteText(kSection, "Reconnect", Flag(o.Reconnect));
  ini.WriteText(kSection, "Font Size", std::to_string(o.FontSize));
  ini.WriteText(kSection, "History Lines", std::to_string(o.HistoryLines));
  if (!o.DownloadFolder.empty()) ini.WriteText(kSection, "Download Folder", o.DownloadFolder);
  return true;
}

}  // namespace qilfen
