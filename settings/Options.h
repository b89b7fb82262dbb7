// Qilfen's own settings, beside the terminal's: the section "Options" of Qilfen.ini, which
// the terminal's settings never touch. Read with the settings at start, written with them
// at exit; a missing or unreadable key keeps its default.
#pragma once

#include <string>

namespace qilfen {

struct Options {
  char FlowControl = 'n';    // 'n' none, 'h' RTS/CTS, 'x' XON/XOFF
  bool Reconnect = true;     // reopen a vanished device when it comes back
  int FontSize = 0;          // pixel size of the terminal font; 0: the font's own
  int HistoryLines = 10000;  // lines kept after they leave the top of the screen

  bool operator==(const Options&) const = default;
};

class IniFile;

void LoadOptions(const std::string& path, Options& options);
void LoadOptions(const IniFile& ini, Options& options);
// Into a file already loaded: the keys when any differs from what it holds; true if it did.
bool WriteOptions(IniFile& ini, const Options& options);
// Writes only the keys whose value differs from the file's (every other line kept);
// false when the file could not be written.
bool SaveOptions(const std::string& path, const Options& options);

}  // namespace qilfen
