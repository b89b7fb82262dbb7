/*
 * Turns one character into one or two byte codes, with Count telling how many entries are valid.
 */
#include "core/TypedCodes.h"

#include "core/Gb2312.h"

namespace qilfen {

TypedCodes CodesOfChar(char32_t ch) {
  TypedCodes out;
  if (ch < 0x80) {
    out.Codes[0] = static_cast<unsigned char>(ch);
    out.Count = 1;
  } else if (UnicodeToGb2312(ch, out.Codes[0], out.Codes[1])) {
    out.Count = 2;
  }
  return out;
}

}  // namespace qilfen
