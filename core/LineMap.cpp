/*
 * Rewrites line ends and erase keys in both directions, and converts between flags and their
 * comma-separated names. One table ties each name to the member it sets; parsing, listing and help
 * all walk it, so they share spelling and order. The mapping functions keep nothing between calls
 * and judge each byte alone, so a CR LF pair is mapped as two separate bytes.
 */
#include "core/LineMap.h"

namespace qilfen {
namespace {

struct Flag {
  const char* Name;
  bool LineMap::*Field;
  const char* Help;
};

// LocalEcho has no row here, so ParseMapFlags leaves it as it was and MapFlagsText does not report
// it.
constexpr Flag kFlags[] = {
    {"ICRNL", &LineMap::InCrToLf, "received CR as LF"},
    {"IGNCR", &LineMap::InIgnoreCr, "received CR dropped"},
    {"INLCR", &LineMap::InLfToCr, "received LF as CR"},
    {"INLCRNL", &LineMap::InLfToCrLf, "received LF as CR LF"},
    {"ICRCRLF", &LineMap::InCrToCrLf, "received CR as CR LF"},
    {"OCRNL", &LineMap::OutCrToLf, "CR (Enter) sent as LF"},
    {"OCRCRLF", &LineMap::OutCrToCrLf, "CR (Enter) sent as CR LF"},
    {"ONLCRNL", &LineMap::OutLfToCrLf, "LF sent as CR LF"},
    {"ODELBS", &LineMap::OutDelToBs, "DEL sent as BS"},
    {"BSDELSWAP", &LineMap::BsDelSwap, "BS sent as DEL and DEL as BS"},
};

}  // namespace

bool ParseMapFlags(std::string_view flags, LineMap& map, std::string* error) {
  // Flags collect in a copy, so a failure leaves map untouched: "ICRNL,FOO" sets nothing.
  LineMap parsed = map;
  while (!flags.empty()) {
    const size_t comma = flags.find(',');
    const std::string_view name = flags.substr(0, comma);
    // The last name needs its own case: npos + 1 wraps to 0, and substr would return the same text
    // forever.
    flags = comma == std::string_view::npos ? std::string_view() : flags.substr(comma + 1);
    if (name.empty()) continue;
    bool known = false;
    for (const Flag& f : kFlags) {
      if (name == f.Name) {
        parsed.*f.Field = true;
        known = true;
      }
    }
    if (!known) {
      if (error != nullptr) *error = "unknown map flag " + std::string(name);
      return false;
    }
  }
  map = parsed;
  return true;
}

std::string MapFlagsText(const LineMap& map) {
  std::string text;
  for (const Flag& f : kFlags) {
    if (!(map.*f.Field)) continue;
    if (!text.empty()) text += ',';
    text += f.Name;
  }
  return text;
}

std::string MapFlagsHelp() {
  std::string text;
  for (const Flag& f : kFlags) text += std::string(f.Name) + ": " + f.Help + "\n";
  return text;
}

std::string MapIncoming(const LineMap& map, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (c == '\r') {
      // Where several CR flags are set, dropping wins, then CR LF, then LF.
      if (map.InIgnoreCr) continue;
      if (map.InCrToCrLf) {
        out += "\r\n";
      } else {
        out += map.InCrToLf ? '\n' : '\r';
      }
    } else if (c == '\n') {
      if (map.InLfToCrLf) {
        out += "\r\n";
      } else {
        out += map.InLfToCr ? '\r' : '\n';
      }
    } else {
      out += c;
    }
  }
  return out;
}

std::string MapOutgoing(const LineMap& map, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (c == '\r') {
      if (map.OutCrToCrLf) {
        out += "\r\n";
      } else {
        out += map.OutCrToLf ? '\n' : '\r';
      }
    } else if (c == '\n') {
      // With OCRCRLF also set, CR LF goes out as CR LF CR LF.
      out += map.OutLfToCrLf ? std::string_view("\r\n") : std::string_view("\n");
    } else if (c == '\b' && map.BsDelSwap) {
      out += '\x7f';
    } else if (c == '\x7f' && (map.BsDelSwap || map.OutDelToBs)) {
      out += '\b';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace qilfen
