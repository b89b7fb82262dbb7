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

// The first length characters of text are the line (a screen line holds no NUL). The
// decoder may write NUL there (an empty display character): it does not end the text, so
// later passages are still decoded, and the view draws such a cell as a blank one.
// replace: the window's HzInputOff.
void DecodeHzLine(unsigned char* text, int length, const DelimiterSet& set, bool replace);
// The same, and where the delimiters of the recognised passages were: delimiters[i] is set
// for each of their characters (the others are left as they were; length entries).
void DecodeHzLine(unsigned char* text, int length, const DelimiterSet& set, bool replace,
                  bool* delimiters);
// The same on a NUL-terminated text whose length is that of the string.
void DecodeHzLine(unsigned char* text, const DelimiterSet& set, bool replace);

// The two steps of the decoding, on the text's first length characters.
// Position just after the front delimiter found from start on, or kNoPosition.
int FindFrontDelimiter(unsigned char* text, int length, int start, unsigned char systemFront1,
                       unsigned char systemFront2, unsigned char displayFront1,
                       unsigned char displayFront2, bool replace);
// Position at which the passage starting at p stopped (its end delimiter or the stopper).
int ConvertPassage(unsigned char* text, int length, int p, unsigned char systemEnd1,
                   unsigned char systemEnd2, unsigned char displayEnd1, unsigned char displayEnd2,
                   bool replace);
// The same two on a NUL-terminated text, up to its first NUL from the position on.
int FindFrontDelimiter(unsigned char* text, int start, unsigned char systemFront1,
                       unsigned char systemFront2, unsigned char displayFront1,
                       unsigned char displayFront2, bool replace);
int ConvertPassage(unsigned char* text, int p, unsigned char systemEnd1, unsigned char systemEnd2,
                   unsigned char displayEnd1, unsigned char displayEnd2, bool replace);

}  // namespace qilfen
