// Qilfen's own settings, beside the terminal's: the section "Options" of Qilfen.ini, which
// the terminal's settings never touch. Read with the settings at start, written with them
// at exit. Each number has one range, the same wherever it is set (file, command line,
// menus): a value outside it is clamped, a value that does not parse keeps the default;
// the load says which.
#pragma once

#include <string>
#include <vector>

#include "settings/FlowControl.h"

namespace qilfen {

// The zoom's range; 0 stands for the font's own size.
inline constexpr int kMinFontSize = 6;
inline constexpr int kMaxFontSize = 72;
inline constexpr int kMaxHistoryLines = 100000;

struct Options {
  FlowControl Flow = FlowControl::None;
  bool Reconnect = true;       // reopen a vanished device when it comes back
  int FontSize = 0;            // pixel size of the terminal font; 0: the font's own
  int HistoryLines = 10000;    // lines kept after they leave the top of the screen
  std::string DownloadFolder;  // received files; empty: the desktop's download folder

  bool operator==(const Options&) const = default;
};

// 0 stays 0 (the font's own); anything else is brought into kMinFontSize..kMaxFontSize.
int ClampFontSize(long long size);
int ClampHistoryLines(long long lines);

class IniFile;

// A key that is missing keeps its value; one that is clamped or ignored adds a line to
// notices (when given) that says so, such as
// "[Options] Font Size=200: out of 6-72, 72 used".
void LoadOptions(const IniFile& ini, Options& options, std::vector<std::string>* notices = nullptr);
// Into a file already loaded: the keys when any differs from what it holds; true if it did.
bool WriteOptions(IniFile& ini, const Options& options);

}  // namespace qilfen
