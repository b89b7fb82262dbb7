/*
 * Turns received bytes into UTF-8 in two stages: ShownChars lists the drawn characters with their
 * columns, and ShownText picks those in a column range and encodes them. WordAt searches the same
 * list, so the columns it returns can be used as a range for ShownText. No state is kept between
 * calls.
 */
#include "core/ScreenText.h"

#include "core/LineCells.h"

namespace qilfen {

namespace {

// Zero stands for a delimiter or an empty cell, so either one ends a word just as a space or the
// wide space U+3000 does.
bool IsBlank(char32_t ch) { return ch == 0 || ch == ' ' || ch == 0x3000; }

}  // namespace

// The lead byte carries the top bits and each later byte six more: U+4E2D becomes E4 B8 AD.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | ch >> 6);
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | ch >> 12);
    out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ch >> 18);
    out += static_cast<char>(0x80 | (ch >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

std::vector<ShownChar> ShownChars(const unsigned char* text, int length, const DelimiterSet& set,
                                  bool hzInputOff) {
  std::vector<ShownChar> chars;
  for (const LineCell& cell : LineCells(text, length, set, hzInputOff)) {
    // A delimiter keeps its entry and its cells but shows 0, so the list still accounts for the
    // columns it covers.
    chars.push_back(
        {.Column = cell.Column, .Cells = cell.Cells, .Ch = cell.Delimiter ? 0 : cell.Ch});
  }
  return chars;
}

std::string ShownText(const std::vector<ShownChar>& chars, int fromColumn, int toColumn) {
  std::string out;
  size_t kept = 0;  // the length without trailing blanks
  for (const ShownChar& shown : chars) {
    // A partial overlap is enough: a two-cell character at column 4 is included when the range
    // starts at 5.
    if (shown.Column >= toColumn || shown.Column + shown.Cells <= fromColumn || shown.Ch == 0) {
      continue;
    }
    AppendUtf8(out, shown.Ch);
    // Spaces are appended at once but counted only when something follows them, so the final
    // resize cuts just the trailing ones.
    if (shown.Ch != ' ') kept = out.size();
  }
  out.resize(kept);
  return out;
}

std::string ShownText(const ScreenLine& line, const DelimiterSet& set, bool hzInputOff) {
  return ShownText(ShownChars(line.Text, line.Length(), set, hzInputOff));
}

std::string ShownScreen(const ScreenBuffer& buffer, const DelimiterSet& set, bool hzInputOff) {
  std::string out;
  for (int i = 0; i < buffer.Count(); ++i) {
    out += ShownText(buffer.At(i), set, hzInputOff);
    out += '\n';
  }
  return out;
}

std::pair<int, int> WordAt(const std::vector<ShownChar>& chars, int column) {
  int at = -1;
  for (int i = 0; i < static_cast<int>(chars.size()); ++i) {
    // Either cell of a wide character finds it; a column past the last character finds none and
    // gives an empty range.
    if (column >= chars[i].Column && column < chars[i].Column + chars[i].Cells) at = i;
  }
  if (at < 0 || IsBlank(chars[at].Ch)) return {column, column};
  int first = at;
  int last = at;
  while (first > 0 && !IsBlank(chars[first - 1].Ch)) --first;
  while (last + 1 < static_cast<int>(chars.size()) && !IsBlank(chars[last + 1].Ch)) ++last;
  return {chars[first].Column, chars[last].Column + chars[last].Cells};
}

}  // namespace qilfen
