/*
 * Turns the words after the program's name into a CommandLine, or into a one-line reason why they
 * cannot be used. ParseCommandLine looks up each option in the table of OptionRows and calls that
 * row's function, which checks the value and stores it; an empty string back means success, and
 * the first reason ends the parse. UsageText is built from the same table, so its rows decide both
 * what is accepted and what is shown. The functions at the end read only the environment, to place
 * the user's settings file and to tell beforehand whether a display can be reached.
 */
#include "shell/CommandLine.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/LineMap.h"
#include "serial/LineAddress.h"

namespace qilfen {
namespace {

constexpr uint32_t kMaxRate = 6553500;  // the largest code the settings hold, times 100

// A word of the command line as a reason shows it: on one line, control bytes as \xNN,
// cut after 200 bytes.
std::string Shown(const std::string& word) {
  std::string out;
  for (size_t i = 0; i < word.size() && i < 200; ++i) {
    // Unsigned, because bytes from 0x80 up (UTF-8, GBK) would be negative in a signed char and
    // pass the test for control bytes below 0x20.
    const auto c = static_cast<unsigned char>(word[i]);
    if (c < 0x20 || c == 0x7f) {
      // Four characters such as \x0a and the terminating null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  // The limit counts bytes of the word, not of the result: 200 control bytes come out as 800
  // characters.
  return word.size() > 200 ? out + "..." : out;
}

// The path is resolved as text, so the file need not exist and symbolic links are not followed: in
// /home/u, "logs/../a.txt" gives "/home/u/a.txt". The error_code form reports failure without
// throwing; callers take the empty string as that failure.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? std::string() : p.lexically_normal().string();
}

// An address with a scheme (telnet://, rfc2217://, tcp://, ssh://, exec:): kept as given.
bool IsLineAddress(const std::string& value) {
  // A device does not count, so a bare /dev/ttyUSB0 as the first word ends as an unexpected
  // argument and needs --port.
  const auto address = ParseLineAddress(value);
  return address && address->Type != LineAddress::Kind::Device;
}

// Tries the forms in order: an address with a scheme, Com1 to Com4, then a device name or path.
std::string SetPort(CommandLine& line, const std::string& value) {
  if (value.empty()) return "--port needs a device, Com1 to Com4 or an address";
  if (const size_t colon = value.find(':');
      colon != std::string::npos && colon > 1 && value.find('/') > colon) {
    std::string why;
    const auto address = ParseLineAddress(value, &why);
    if (!address) return "--port " + Shown(value) + ": " + why;
    if (address->Type != LineAddress::Kind::Device) {
      line.Device = value;
      return {};
    }
  }
  auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  // Upper and lower case are alike: "COM2" stores '2'. "Com5" is refused here and not tried as
  // /dev/Com5.
  if (value.size() == 4 && lower(value[0]) == 'c' && lower(value[1]) == 'o' &&
      lower(value[2]) == 'm') {
    if (value[3] < '1' || value[3] > '4')
      return "--port " + Shown(value) + ": the ports are Com1 to Com4";
    line.CommPort = value[3];
    return {};
  }
  // A bare name is a device in /dev, as "ttyUSB0".
  line.Device = Absolute(value.find('/') == std::string::npos ? "/dev/" + value : value);
  if (line.Device.empty()) return "--port " + Shown(value) + ": no current folder to find it from";
  return {};
}

std::string SetConnect(CommandLine& line, const std::string& value) {
  if (value.empty()) return "--connect needs the name of a saved connection";
  line.Connection = value;
  return {};
}

std::string SetBaud(CommandLine& line, const std::string& value) {
  std::string bad =
      "--baud " + Shown(value) + ": the rate is a multiple of 100 from 100 to 6553500";
  // At most seven digits, so stoul below cannot overflow and the result fits uint32_t; the digit
  // test also refuses signs, spaces and "1e5".
  if (value.empty() || value.size() > 7) return bad;
  for (char c : value)
    if (!std::isdigit(static_cast<unsigned char>(c))) return bad;
  const uint32_t rate = static_cast<uint32_t>(std::stoul(value));
  // Zero needs its own test, since it is divisible by 100 and a BaudCode of 0 would mean that no
  // rate was given.
  if (rate == 0 || rate % 100 != 0 || rate > kMaxRate) return bad;
  // 115200 is stored as 1152; the largest rate gives 65535, just what a uint16_t holds.
  line.BaudCode = static_cast<uint16_t>(rate / 100);
  return {};
}

std::string SetSettings(CommandLine& line, const std::string& value) {
  if (value.empty()) return "--settings needs a file";
  line.SettingsFile = Absolute(value);
  // Resets what an earlier --user-settings has set, so that the last of the two options decides
  // both the path and the flag.
  line.UserSettings = false;
  if (line.SettingsFile.empty())
    return "--settings " + Shown(value) + ": no current folder to find it from";
  return {};
}

std::string SetUserSettings(CommandLine& line, const std::string&) {
  line.SettingsFile = UserSettingsFile();
  line.UserSettings = true;
  if (line.SettingsFile.empty()) return "--user-settings: neither XDG_CONFIG_HOME nor HOME is set";
  return {};
}

std::string SetLog(CommandLine& line, const std::string& value, bool raw) {
  const char* name = raw ? "--log-raw" : "--log";
  if (value.empty()) return std::string(name) + " needs a file";
  // A filled LogFile is the mark that either log option has been seen, which is why both share
  // this function.
  if (!line.LogFile.empty()) return "only one of --log and --log-raw, once";
  line.LogFile = Absolute(value);
  line.LogRaw = raw;
  if (line.LogFile.empty())
    return std::string(name) + " " + Shown(value) + ": no current folder to find it from";
  return {};
}

std::string SetTextLog(CommandLine& line, const std::string& value) {
  return SetLog(line, value, false);
}
std::string SetRawLog(CommandLine& line, const std::string& value) {
  return SetLog(line, value, true);
}

std::string SetLogTimestamps(CommandLine& line, const std::string&) {
  line.LogTimestamps = true;
  return {};
}

std::string SetHex(CommandLine& line, const std::string&) {
  line.Hex = true;
  return {};
}

std::string SetMap(CommandLine& line, const std::string& flags) {
  // Parsed only to check the flags; the map is dropped and the text is what the command line
  // keeps.
  LineMap map;
  std::string error;
  if (!ParseMapFlags(flags, map, &error)) return error;
  line.Map = flags;
  return {};
}

std::string SetLocalEcho(CommandLine& line, const std::string&) {
  line.LocalEcho = true;
  return {};
}

std::string SetProfile(CommandLine& line, const std::string& value) {
  // An empty optional means an unknown name here; after a good parse it means that the option was
  // not given.
  line.Profile = ParseProfile(value);
  if (!line.Profile) return "--profile " + Shown(value) + ": the profiles are classic and ansi";
  return {};
}

std::string SetEncoding(CommandLine& line, const std::string& value) {
  line.TextEncoding = ParseEncoding(value);
  if (!line.TextEncoding) {
    return "--encoding " + Shown(value) + ": the encodings are GB2312, GBK, Big5 and UTF-8";
  }
  return {};
}

std::string SetHelp(CommandLine& line, const std::string&) {
  line.Help = true;
  return {};
}

std::string SetVersion(CommandLine& line, const std::string&) {
  line.Version = true;
  return {};
}

// ValueName decides whether the parser takes a value at all; Apply gets an empty string for a flag
// and returns a reason, or an empty string when the value is stored.
struct OptionRow {
  const char* Name;
  const char* ValueName;  // null: a flag without a value
  const char* Help;
  std::string (*Apply)(CommandLine&, const std::string& value);
};

// Built once, at the first call. The order of the rows is the order of the usage text.
const std::vector<OptionRow>& OptionRows() {
  static const std::vector<OptionRow> kRows = {
      {"--port", "ADDRESS",
       "this run's port: Com1..Com4, a device (/dev/ttyUSB0) or an address (telnet://HOST, "
       "rfc2217://HOST:PORT, tcp://HOST:PORT, ssh://HOST, exec:COMMAND)",
       SetPort},
      {"--connect", "NAME", "open the saved connection NAME (options given override its own)",
       SetConnect},
      {"--baud", "RATE", "this run's rate, a multiple of 100 up to 6553500", SetBaud},
      {"--settings", "FILE", "read and write the settings in FILE, not ./Qilfen.ini", SetSettings},
      {"--user-settings", nullptr, "the settings in $XDG_CONFIG_HOME/qilfen/Qilfen.ini",
       SetUserSettings},
      {"--log", "FILE", "append what is received to FILE as UTF-8 text, a line per line",
       SetTextLog},
      {"--log-raw", "FILE", "append every byte received to FILE as it came", SetRawLog},
      {"--log-timestamps", nullptr, "start each line of the --log file with the time",
       SetLogTimestamps},
      {"--hex", nullptr, "open the hex view of the bytes received and sent", SetHex},
      {"--map", "FLAGS",
       "ends of line and erase keys, comma-separated: ICRNL IGNCR INLCR INLCRNL ICRCRLF "
       "(received), "
       "OCRNL OCRCRLF ONLCRNL ODELBS BSDELSWAP (sent)",
       SetMap},
      {"--local-echo", nullptr, "show what is typed as it is sent", SetLocalEcho},
      {"--profile", "classic|ansi", "the terminal profile, kept in the settings", SetProfile},
      {"--encoding", "GB2312|GBK|Big5|UTF-8", "the line's encoding, kept in the settings",
       SetEncoding},
      {"--help", nullptr, "show this text and end", SetHelp},
      {"--version", nullptr, "show the version and end", SetVersion},
  };
  return kRows;
}

// Finds out by connecting, and answers true where it cannot tell, so that only a local server that
// is surely absent stops the start.
bool LocalXServerAnswers(const std::string& display) {
  // ":N", ":N.S" or "unix:N": the server's socket in /tmp/.X11-unix.
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return true;  // a remote display: Qt will see
  // ":0.1" leaves "0.1" and then "0": the screen number is not part of the socket's name.
  std::string number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty()) return false;
  const std::string path = "/tmp/.X11-unix/X" + number;
  for (bool abstract : {true, false}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // cannot tell: let Qt try
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // On Linux an abstract name starts after a null byte, which the zeroed addr already has at
    // sun_path[0]; the name is therefore copied one place further on.
    const size_t offset = abstract ? 1 : 0;
    std::memcpy(addr.sun_path + offset, path.data(), path.size());
    // An abstract name is compared by its exact length, so no terminating null is counted, while
    // the path in the file system counts one. For display :0 the path has 17 characters, and both
    // forms add 18 to the offset.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                    path.size() + (abstract ? 0 : 1));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0;
    ::close(fd);
    if (ok) return true;
  }
  return false;
}

// Makes an unset variable the same as an empty one for the callers.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

// On an error Line still holds what the earlier words set, so look at Error first.
CommandLineResult ParseCommandLine(const std::vector<std::string>& args) {
  CommandLineResult result;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string word = args[i];
    std::string value;
    bool inlineValue = false;
    // Only a word starting with "--" is split, and at its first "=", so a bare address with "=" in
    // it stays whole.
    if (const size_t eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = word.substr(eq + 1);
      word = word.substr(0, eq);
      inlineValue = true;
    }
    // A bare address as the first word: "qilfen telnet://bbs.example".
    if (i == 0 && !inlineValue && word.rfind('-', 0) != 0 && IsLineAddress(word)) {
      result.Line.Device = word;
      continue;
    }
    const OptionRow* row = nullptr;
    for (const OptionRow& r : OptionRows())
      if (word == r.Name) row = &r;
    if (!row) {
      result.Error = word.rfind('-', 0) == 0 ? "unknown option " + Shown(word)
                                             : "unexpected argument " + Shown(word);
      return result;
    }
    // inlineValue is kept apart from the value because "--port=" has a value, an empty one, which
    // must not make the next word its value.
    if (row->ValueName && !inlineValue) {
      if (i + 1 >= args.size()) {
        result.Error = word + " needs a value (" + row->ValueName + ")";
        return result;
      }
      // The next word is the value whatever it looks like: "--log --hex" names a file --hex.
      // Advancing i keeps the loop from reading it again as an option.
      value = args[++i];
    } else if (!row->ValueName && inlineValue) {
      result.Error = word + " takes no value";
      return result;
    }
    result.Error = row->Apply(result.Line, value);
    if (!result.Error.empty()) return result;
  }
  // Checked after the loop, because --log may come after --log-timestamps.
  if (result.Line.LogTimestamps && (result.Line.LogFile.empty() || result.Line.LogRaw)) {
    result.Error = "--log-timestamps goes with --log FILE";
  }
  return result;
}

std::string UsageText() {
  const std::string head = "Usage: qilfen";
  std::string usage = head;
  size_t lineStart = 0;
  for (const OptionRow& r : OptionRows()) {
    const std::string word =
        std::string("[") + r.Name + (r.ValueName ? std::string(" ") + r.ValueName : "") + "]";
    // The 1 is the space before the word; a line of exactly 80 characters is still allowed.
    if (usage.size() - lineStart + 1 + word.size() > 80) {
      usage += "\n" + std::string(head.size(), ' ');
      // Steps back over the indent to the line's first character, so that the indent counts
      // towards the 80.
      lineStart = usage.size() - head.size();
    }
    usage += " " + word;
  }
  usage += "\n";
  for (const OptionRow& r : OptionRows()) {
    std::string left =
        std::string("  ") + r.Name + (r.ValueName ? std::string(" ") + r.ValueName : "");
    // The help starts at column 26, or two spaces after a longer entry: the 34 characters of the
    // --encoding entry are padded to 36.
    left.resize(std::max<size_t>(left.size() + 2, 26), ' ');
    usage += left + r.Help + "\n";
  }
  return usage;
}

std::string VersionText() { return "qilfen 1.5\n"; }

std::string UserSettingsFile() {
  std::string base = Env("XDG_CONFIG_HOME");
  if (base.empty() || base[0] != '/') {
    const std::string home = Env("HOME");
    if (home.empty()) return {};
    base = home + "/.config";
  }
  return base + "/qilfen/Qilfen.ini";
}

std::string MissingDisplay() {
  std::string platform = Env("QT_QPA_PLATFORM");
  // The variable may hold a list with options, as "xcb:option;wayland"; only the first entry's
  // name, "xcb", is judged.
  platform = platform.substr(0, platform.find(';'));
  platform = platform.substr(0, platform.find(':'));
  const std::string x = Env("DISPLAY");
  const std::string wayland = Env("WAYLAND_DISPLAY");
  // With no platform named, either kind of display will do.
  const bool wantsX = platform.empty() || platform == "xcb";
  const bool wantsWayland = platform.empty() || platform.rfind("wayland", 0) == 0;
  if (!wantsX && !wantsWayland) return {};  // offscreen, vnc, eglfs...: no display needed
  // A Wayland display is taken on its variable alone, and before X is tried, so no X server is
  // probed when it is enough.
  if (wantsWayland && !wayland.empty()) return {};
  if (wantsX && !x.empty()) {
    if (LocalXServerAnswers(x)) return {};
    return "no display (no X server answers on " + x + ")";
  }
  if (wantsX && wantsWayland) return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  return wantsX ? "no display (DISPLAY is not set)" : "no display (WAYLAND_DISPLAY is not set)";
}

}  // namespace qilfen
