// Qilfen's own settings, beside the terminal's: the section "Options" of Qilfen.ini, which
// the terminal's settings never touch. Read with the settings at start, written with them
// at exit. Each number has one range, the same wherever it is set (file, command line,
// menus): a value outside it is clamped, a value that does not parse keeps the default;
// the load says which.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Encoding.h"
#include "settings/FlowControl.h"

namespace qilfen {

// The zoom's range; 0 stands for the font's own size.
inline constexpr int kMinFontSize = 6;
inline constexpr int kMaxFontSize = 72;
inline constexpr int kMaxHistoryLines = 100000;

enum class TerminalProfile { Classic, Ansi };
// Any case: "Classic", "ANSI".
std::optional<TerminalProfile> ParseProfile(std::string_view name);
std::string_view ProfileName(TerminalProfile profile);

// The ANSI screen's size.
inline constexpr int kMinColumns = 20;
inline constexpr int kMaxColumns = 200;
inline constexpr int kMinRows = 10;
inline constexpr int kMaxRows = 100;

// The 16 colours of the ANSI profile as 0xRRGGBB: xterm's, with the blues lighter so that
// they read on the black background (entry 0).
using Palette16 = std::array<uint32_t, 16>;
inline constexpr Palette16 kDefaultPalette = {
    0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x3b6cf0, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
    0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x6c8cff, 0xff00ff, 0x00ffff, 0xffffff};
// "#rrggbb,..." sixteen times, and back.
std::optional<Palette16> ParsePalette(std::string_view text);
std::string PaletteText(const Palette16& palette);

struct Options {
  FlowControl Flow = FlowControl::None;
  bool Reconnect = true;     // reopen a vanished device when it comes back
  int FontSize = 0;          // pixel size of the terminal font; 0: the font's own
  int HistoryLines = 10000;  // lines kept after they leave the top of the screen
  int HexBurstGap = 100;     // ms of quiet that start a new burst in the hex view
  std::string LineMapFlags;  // "ICRNL,OCRCRLF": the line's end-of-line maps; empty: none
  bool LocalEcho = false;
  int BreakMs = 250;  // how long Send Break holds the line
  TerminalProfile Profile = TerminalProfile::Classic;
  Encoding TextEncoding = Encoding::Gb2312;  // UTF-8 only in the ANSI profile
  int Columns = 80;                          // the ANSI screen
  int Rows = 24;
  bool BackspaceSendsBs = false;  // ANSI: Backspace sends 0x08 instead of DEL
  // ANSI: ambiguous-width characters in two cells; unset: the encoding's way (two in
  // GB2312, GBK and Big5, one in UTF-8).
  std::optional<bool> AmbiguousWide;
  Palette16 Palette = kDefaultPalette;
  bool SendModemInit = true;   // the modem's initial sequence goes to the line at start
  std::string TerminalType;    // told to network and program lines; empty: the profile's own
  std::string DownloadFolder;  // received files; empty: the desktop's download folder

  bool operator==(const Options&) const = default;
};

// 0 stays 0 (the font's own); anything else is brought into kMinFontSize..kMaxFontSize.
int ClampFontSize(long long size);
int ClampHistoryLines(long long lines);
inline constexpr int kMaxHexBurstGap = 60000;
int ClampHexBurstGap(long long ms);
inline constexpr int kMinBreakMs = 10;
inline constexpr int kMaxBreakMs = 5000;
int ClampBreakMs(long long ms);

int ClampColumns(long long columns);
int ClampRows(long long rows);
// The encoding the line uses: UTF-8 needs the ANSI profile, Classic falls back to GB2312.
Encoding LineEncoding(const Options& options);
// The terminal type network and program lines are told: TerminalType, else the profile's
// own ("vt100" in Classic, "xterm-256color" in ANSI).
std::string TerminalTypeOf(const Options& options);

class IniFile;

// A key that is missing keeps its value; one that is clamped or ignored adds a line to
// notices (when given) that says so, such as
// "[Options] Font Size=200: out of 6-72, 72 used".
void LoadOptions(const IniFile& ini, Options& options, std::vector<std::string>* notices = nullptr);
// Into a file already loaded: the keys when any differs from what it holds; true if it did.
bool WriteOptions(IniFile& ini, const Options& options);

}  // namespace qilfen
