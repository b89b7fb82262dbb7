#include "core/ScreenText.h"

#include <cstring>

#include "core/Gb2312.h"

namespace qilfen {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsBlank(char32_t ch) { return ch == 0 || ch == ' ' || ch == 0x3000; }

// The positions of the delimiters of the passages the decoder recognises, found by the
// same steps DecodeHzLine takes on its own copy.
void MarkDelimiters(unsigned char* work, int n, const DelimiterSet& set, bool replace,
                    std::vector<uint8_t>& marks) {
  int p = FindFrontDelimiter(work, n, 0, set.SystemFront1, set.SystemFront2, set.DisplayFront1,
                             set.DisplayFront2, replace);
  while (p != kNoPosition) {
    marks[p - 2] = marks[p - 1] = 1;
    if (p + 1 >= n) break;
    const int end = ConvertPassage(work, n, p, set.SystemEnd1, set.SystemEnd2, set.DisplayEnd1,
                                   set.DisplayEnd2, false);
    // The passage stopped at its end delimiter (not at a stopper) when the pair spells it.
    const bool closed = end + 1 < n && work[end] != 0 && work[end + 1] != 0 &&
                        work[end] == set.SystemEnd1 && work[end + 1] == set.SystemEnd2;
    if (closed) {
      marks[end] = marks[end + 1] = 1;
      if (replace) {
        work[end] = set.DisplayEnd1;
        work[end + 1] = set.DisplayEnd2;
      }
    }
    p = FindFrontDelimiter(work, n, end, set.SystemFront1, set.SystemFront2, set.DisplayFront1,
                           set.DisplayFront2, replace);
  }
}

}  // namespace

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
  int n = 0;
  while (n < length && text[n] != 0) ++n;
  std::vector<unsigned char> drawn(text, text + n);
  drawn.push_back(0);
  drawn.push_back(0);  // the decoder may look one past the terminator's position
  DecodeHzLine(drawn.data(), n, set, hzInputOff);
  std::vector<unsigned char> work(text, text + n);
  work.push_back(0);
  work.push_back(0);
  std::vector<uint8_t> marks(n + 2, 0);
  MarkDelimiters(work.data(), n, set, hzInputOff, marks);

  std::vector<ShownChar> chars;
  chars.reserve(n);
  for (int column = 0; column < n;) {
    const unsigned char c = drawn[column];
    ShownChar shown{.column = column, .cells = 1, .ch = 0};
    if (marks[column]) {
      // a delimiter: shows nothing here
    } else if (c >= 0xA1 && column + 1 < n && !marks[column + 1] && drawn[column + 1] >= 0xA1) {
      const char32_t ch = Gb2312ToUnicode(c, drawn[column + 1]);
      shown.cells = 2;
      shown.ch = ch != 0 ? ch : kReplacement;
    } else if (c >= 0x20 && c <= 0x7E) {
      shown.ch = c;
    } else if (c != 0) {
      shown.ch = kReplacement;
    }
    chars.push_back(shown);
    column += shown.cells;
  }
  return chars;
}

std::string ShownText(const std::vector<ShownChar>& chars, int fromColumn, int toColumn) {
  std::string out;
  size_t kept = 0;  // the length without trailing blanks
  for (const ShownChar& shown : chars) {
    if (shown.column >= toColumn || shown.column + shown.cells <= fromColumn || shown.ch == 0) {
      continue;
    }
    AppendUtf8(out, shown.ch);
    if (shown.ch != ' ') kept = out.size();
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
    if (column >= chars[i].column && column < chars[i].column + chars[i].cells) at = i;
  }
  if (at < 0 || IsBlank(chars[at].ch)) return {column, column};
  int first = at;
  int last = at;
  while (first > 0 && !IsBlank(chars[first - 1].ch)) --first;
  while (last + 1 < static_cast<int>(chars.size()) && !IsBlank(chars[last + 1].ch)) ++last;
  return {chars[first].column, chars[last].column + chars[last].cells};
}

}  // namespace qilfen
