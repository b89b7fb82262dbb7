// Display decoding of HZ passages in one line, in place on a copy of the line's text.
// Each recognised passage's 7-bit pairs get their high bits set (GB2312), and its
// delimiters are left or replaced by the display characters. No character is inserted
// or removed, nothing is allocated, and the text is walked forward once.
#pragma once

namespace qilfen {

struct DelimiterSet {
  unsigned char SystemFront1 = '~';
  unsigned char SystemFront2 = '{';
  unsigned char SystemEnd1 = '~';
  unsigned char SystemEnd2 = '}';
  unsigned char DisplayFront1 = ' ';
  unsigned char DisplayFront2 = ' ';
  unsigned char DisplayEnd1 = ' ';
  unsigned char DisplayEnd2 = ' ';

  bool operator==(const DelimiterSet&) const = default;
};

constexpr int kNoPosition = -1;

// text: NUL-terminated, modified in place. replace: the window's HzInputOff.
void DecodeHzLine(unsigned char* text, const DelimiterSet& set, bool replace);
// Position just after the front delimiter found from start on, or kNoPosition.
int FindFrontDelimiter(unsigned char* text, int start, unsigned char systemFront1,
                       unsigned char systemFront2, unsigned char displayFront1,
                       unsigned char displayFront2, bool replace);
// Position at which the passage starting at p stopped (its end delimiter or the stopper).
int ConvertPassage(unsigned char* text, int p, unsigned char systemEnd1, unsigned char systemEnd2,
                   unsigned char displayEnd1, unsigned char displayEnd2, bool replace);

}  // namespace qilfen
