// GB2312 (EUC-CN) <-> Unicode for single characters, from a table built once with iconv.
#pragma once

namespace qilfen {

// The Unicode character of the pair lead/trail (0xA1..0xF7 / 0xA1..0xFE), or 0 when the
// pair is outside that range or maps to nothing.
char32_t Gb2312ToUnicode(unsigned char lead, unsigned char trail);
// The GB2312 pair of a Unicode character; false when it has none.
bool UnicodeToGb2312(char32_t ch, unsigned char& lead, unsigned char& trail);

}  // namespace qilfen
