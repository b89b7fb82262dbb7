// What a line of the send bar sends: hex (pairs of hex digits, spaces between them optional)
// or text (literal but for the escapes \\ \r \n \t \xHH), then the end of line chosen.
// Bad input sends nothing and says where it went wrong.
#pragma once

#include <string>
#include <string_view>

namespace qilfen {

enum class LineEnd { None, Cr, Lf, CrLf };

struct SendParse {
  bool Ok = false;
  std::string Bytes;  // the bytes to send, end of line included
  std::string Error;  // why not, when not Ok
};

SendParse ParseSendText(std::string_view input, bool hex, LineEnd end = LineEnd::None);
std::string_view LineEndBytes(LineEnd end);

}  // namespace qilfen
