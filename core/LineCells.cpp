/*
 * Turns a received line into display cells: HZ passages are decoded in a copy, so the caller's
 * text stays unchanged, and CellAt then steps through that copy by one or two columns.
 */
#include "core/LineCells.h"

#include <memory>
#include <string>
#include <string_view>

namespace qilfen {

char32_t DoubleByteToUnicode(Encoding encoding, unsigned char lead, unsigned char trail) {
  if (encoding == Encoding::Gb2312) return Gb2312ToUnicode(lead, trail);
  if (encoding == Encoding::Utf8 || lead < 0x81 || lead == 0xFF) return 0;
  // A new decoder for each pair, so no bytes held from an earlier one can join it.
  Decoder decoder(encoding);
  std::u32string out;
  const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  decoder.Decode(std::string_view(pair, 2), out);
  // A pair is one character; a lead the decoder still holds (four bytes) is none.
  if (out.size() != 1 || decoder.Pending() || out[0] == kReplacementCharacter) return 0;
  return out[0];
}

std::vector<LineCell> LineCells(const unsigned char* text, int length, const DelimiterSet& set,
                                bool hzInputOff, Encoding encoding) {
  int n = 0;
  while (n < length && text[n] != 0) ++n;
  std::vector<unsigned char> decoded(text, text + n);
  const std::unique_ptr<bool[]> delimiters(new bool[n + 1]());
  DecodeHzLine(decoded.data(), n, set, hzInputOff, delimiters.get());
  std::vector<LineCell> cells;
  cells.reserve(n);
  for (int column = 0; column < n;) {
    LineCell cell = CellAt(decoded.data(), n, column, encoding);
    // A character over two cells counts as a delimiter only when both its bytes were marked.
    cell.Delimiter = delimiters[column] && (cell.Cells == 1 || delimiters[column + 1]);
    cells.push_back(cell);
    column += cell.Cells;
  }
  return cells;
}

}  // namespace qilfen
