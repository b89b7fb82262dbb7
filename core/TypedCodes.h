// The 8-bit character codes that a Unicode character is typed as, the input the keyboard
// encoder takes: ASCII as its own code, any other character as its GB2312 pair. A line
// carries ASCII and GB2312 only, so a character without a pair (Latin-1 ones such as
// U+00A9 included: a lone 8-bit byte would garble the next pair at the far end) has no
// codes and is not sent. Typing and paste both go through here.
#pragma once

namespace qilfen {

struct TypedCodes {
  unsigned char Codes[2] = {};
  int Count = 0;  // 0: no form on the line
};

TypedCodes CodesOfChar(char32_t ch);

}  // namespace qilfen
