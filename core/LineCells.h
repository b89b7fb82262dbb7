// What one line shows, cell by cell. CellAt is the one rule for a decoded line (HZ passages
// already turned into GB2312 pairs): a pair that GB2312 maps is one character over two
// cells; any other byte is one cell: a printable ASCII character, a blank for NUL (an empty
// display character), and one replacement mark for every other byte, so a pair that maps
// to nothing shows two marks. The painter draws these cells and the text functions (copy,
// text log, UTF-8 save, history) read them, so what is copied is what is drawn; the text
// only leaves out the cells that are nothing but delimiters.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Encoding.h"
#include "core/Gb2312.h"
#include "core/HzDecoder.h"

namespace qilfen {

constexpr char32_t kReplacementMark = 0xFFFD;

struct LineCell {
  int Column = 0;
  int Cells = 1;           // 1, or 2 for a GB2312 character
  char32_t Ch = 0;         // 0: a blank cell; kReplacementMark: a byte without a character
  bool Delimiter = false;  // every cell it covers held a delimiter of a recognised passage
};

// The character of a GBK or Big5 pair (two bytes, no four-byte GB18030 sequence); 0: none.
char32_t DoubleByteToUnicode(Encoding encoding, unsigned char lead, unsigned char trail);

// The cell that starts at column of the decoded text's first length bytes (inline and no
// allocation: the painter calls it for every cell it draws). In GBK and Big5 a pair is
// one of theirs; GB2312 takes the table directly.
inline LineCell CellAt(const unsigned char* decoded, int length, int column,
                       Encoding encoding = Encoding::Gb2312) {
  LineCell cell{.Column = column, .Cells = 1, .Ch = 0, .Delimiter = false};
  const unsigned char c = decoded[column];
  if (encoding != Encoding::Gb2312 && c >= 0x81 && c != 0xFF && column + 1 < length) {
    const char32_t ch = DoubleByteToUnicode(encoding, c, decoded[column + 1]);
    if (ch != 0) {
      cell.Cells = 2;
      cell.Ch = ch;
      return cell;
    }
  } else if (c >= 0xA1 && column + 1 < length) {
    const char32_t ch = Gb2312ToUnicode(c, decoded[column + 1]);
    if (ch != 0) {
      cell.Cells = 2;
      cell.Ch = ch;
      return cell;
    }
  }
  if (c != 0) cell.Ch = c >= 0x20 && c <= 0x7E ? c : kReplacementMark;
  return cell;
}

// Every cell of a line as received (its first length bytes; a NUL ends it), decoded as the
// view draws it in the given input mode.
std::vector<LineCell> LineCells(const unsigned char* text, int length, const DelimiterSet& set,
                                bool hzInputOff, Encoding encoding = Encoding::Gb2312);

}  // namespace qilfen
