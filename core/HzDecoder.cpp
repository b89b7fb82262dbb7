#include "core/HzDecoder.h"

namespace qilfen {

namespace {

bool IsLatinLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// True when the characters at p and p + 1 are both part of the text and spell first, second.
// The second is read only when the first is not the terminator, so nothing past the text's
// first NUL is ever read.
bool PairAt(const unsigned char* text, int p, unsigned char first, unsigned char second) {
  return text[p] != 0 && text[p + 1] != 0 && text[p] == first && text[p + 1] == second;
}

// At least two characters remain at p.
bool TwoLeft(const unsigned char* text, int p) { return text[p] != 0 && text[p + 1] != 0; }

}  // namespace

int FindFrontDelimiter(unsigned char* text, int start, unsigned char systemFront1,
                       unsigned char systemFront2, unsigned char displayFront1,
                       unsigned char displayFront2, bool replace) {
  const bool letterDelimiter = IsLatinLetter(systemFront1);
  for (int p = start; TwoLeft(text, p); ++p) {
    if (text[p] == systemFront1 && text[p + 1] == systemFront2) {
      // A doubled first character keeps the pair from opening a passage.
      if (p == start || text[p - 1] != systemFront1) {
        if (replace) {
          text[p] = displayFront1;
          text[p + 1] = displayFront2;
        }
        return p + 2;
      }
      continue;
    }
    // A delimiter that begins with a letter counts only after nothing but spaces.
    if (letterDelimiter && text[p] != ' ') return kNoPosition;
  }
  return kNoPosition;
}

int ConvertPassage(unsigned char* text, int p, unsigned char systemEnd1, unsigned char systemEnd2,
                   unsigned char displayEnd1, unsigned char displayEnd2, bool replace) {
  while (!PairAt(text, p, systemEnd1, systemEnd2) && TwoLeft(text, p)) {
    unsigned char& a = text[p];
    unsigned char& b = text[p + 1];
    if (a >= 127 || b >= 127) break;
    if (a != ' ' || b != ' ') {
      a += 128;
      b += 128;
    }
    p += 2;
  }
  if (replace && PairAt(text, p, systemEnd1, systemEnd2)) {
    text[p] = displayEnd1;
    text[p + 1] = displayEnd2;
  }
  return p;
}

void DecodeHzLine(unsigned char* text, const DelimiterSet& set, bool replace) {
  int p = FindFrontDelimiter(text, 0, set.SystemFront1, set.SystemFront2, set.DisplayFront1,
                             set.DisplayFront2, replace);
  while (p != kNoPosition && TwoLeft(text, p)) {
    p = ConvertPassage(text, p, set.SystemEnd1, set.SystemEnd2, set.DisplayEnd1, set.DisplayEnd2,
                       replace);
    p = FindFrontDelimiter(text, p, set.SystemFront1, set.SystemFront2, set.DisplayFront1,
                           set.DisplayFront2, replace);
  }
}

}  // namespace qilfen
