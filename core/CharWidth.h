// How many cells a character takes: East Asian Width from a range table generated out of
// Python's unicodedata (tools/charwidth/gen_char_width.py). Ambiguous characters (box
// drawing, circles, the degree sign) are wide where boards draw for a double-byte encoding.
#pragma once

#include <string_view>

#include "core/Encoding.h"

namespace qilfen {

// 0 for a mark that joins the character before, 2 for wide, else 1 (controls are the
// parser's and count 1 here). ambiguousWide: width 2 for East Asian ambiguous characters.
int CharWidth(char32_t ch, bool ambiguousWide);
// Ambiguous characters are wide by default in GB2312, GBK and Big5, narrow in UTF-8.
bool AmbiguousWideByDefault(Encoding encoding);
// The Unicode version the table was generated from.
std::string_view CharWidthUnicodeVersion();

}  // namespace qilfen
