// What the line's ends of line and erase keys become on the way in and out, by flags named
// as serial tools name them (ICRNL, IGNCR, INLCR, INLCRNL, ICRCRLF in; OCRNL, OCRCRLF,
// ONLCRNL, ODELBS, BSDELSWAP out), and local echo. None set: the bytes pass as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qilfen {

struct LineMap {
  bool InCrToLf = false;     // ICRNL
  bool InIgnoreCr = false;   // IGNCR
  bool InLfToCr = false;     // INLCR
  bool InLfToCrLf = false;   // INLCRNL
  bool InCrToCrLf = false;   // ICRCRLF
  bool OutCrToLf = false;    // OCRNL: Enter sends LF
  bool OutCrToCrLf = false;  // OCRCRLF: Enter sends CR LF
  bool OutLfToCrLf = false;  // ONLCRNL
  bool OutDelToBs = false;   // ODELBS
  bool BsDelSwap = false;    // BSDELSWAP: BS and DEL trade places when sent
  bool LocalEcho = false;    // what is typed is shown as if the far end echoed it

  bool operator==(const LineMap&) const = default;
  bool MapsIn() const { return InCrToLf || InIgnoreCr || InLfToCr || InLfToCrLf || InCrToCrLf; }
};

// "ICRNL,OCRCRLF" into map (flags added to those set); the error names the first unknown
// flag.
bool ParseMapFlags(std::string_view flags, LineMap& map, std::string* error = nullptr);
std::string MapFlagsText(const LineMap& map);
// Every flag with its line of help, for the usage text.
std::string MapFlagsHelp();

std::string MapIncoming(const LineMap& map, std::string_view bytes);
std::string MapOutgoing(const LineMap& map, std::string_view bytes);

}  // namespace qilfen
