// A second built-in board for the ANSI profile: a colour menu in GBK or Big5 (the caller
// picks), with a title bar, a frame in DEC line drawing, 16 and 256 colours, and a
// Chinese character whose two halves are sent in different colours (SGR between the
// bytes of the pair). Keys: 1 GBK, 2 Big5, q goodbye (the board hangs up).
#pragma once

#include <string>
#include <string_view>

#include "tools/modem/CalledParty.h"

namespace qilfen::modem {

class ColourBoard : public CalledParty {
 public:
  ColourBoard();
  void Receive(std::string_view bytes) override;

  // UTF-8 text in the board's encoding ("GBK" or "BIG5"), through iconv.
  static std::string Encoded(std::string_view utf8, const char* encoding);

 private:
  void Show(const char* encoding);
};

}  // namespace qilfen::modem
