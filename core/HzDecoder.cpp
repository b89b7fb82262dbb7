#include "core/HzDecoder.h"

#include <cstring>

namespace qilfen {

namespace {

bool IsLatinLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// At least two characters of the text remain at p.
bool TwoLeft(int p, int length) { return p + 1 < length; }

// The characters at p and p + 1 spell first, second. A NUL in the text is never part of a
// delimiter: only the decoder writes one (an empty display character), and a NUL system
// character must stay unfindable.
bool PairAt(const unsigned char* text, int p, int length, unsigned char first,
            unsigned char second) {
  return TwoLeft(p, length) && text[p] != 0 && text[p + 1] != 0 && text[p] == first &&
         text[p + 1] == second;
}

int LengthFrom(const unsigned char* text, int start) {
  return start + static_cast<int>(std::strlen(reinterpret_cast<const char*>(text + start)));
}

}  // namespace

int FindFrontDelimiter(unsigned char* text, int length, int start, unsigned char systemFront1,
                       unsigned char systemFront2, unsigned char displayFront1,
                       unsigned char displayFront2, bool replace) {
  const bool letterDelimiter = IsLatinLetter(systemFront1);
  for (int p = start; TwoLeft(p, length); ++p) {
    if (PairAt(text, p, length, systemFront1, systemFront2)) {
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

int ConvertPassage(unsigned char* text, int length, int p, unsigned char systemEnd1,
                   unsigned char systemEnd2, unsigned char displayEnd1, unsigned char displayEnd2,
                   bool replace) {
  while (!PairAt(text, p, length, systemEnd1, systemEnd2) && TwoLeft(p, length)) {
    unsigned char& a = text[p];
    unsigned char& b = text[p + 1];
    if (a >= 127 || b >= 127) break;
    if (a != ' ' || b != ' ') {
      a += 128;
      b += 128;
    }
    p += 2;
  }
  if (replace && PairAt(text, p, length, systemEnd1, systemEnd2)) {
    text[p] = displayEnd1;
    text[p + 1] = displayEnd2;
  }
  return p;
}

namespace {

// The decoding, with or without marking the delimiters (the view's copy needs no marks).
template <bool Mark>
void Decode(unsigned char* text, int length, const DelimiterSet& set, bool replace,
            bool* delimiters) {
  int p = FindFrontDelimiter(text, length, 0, set.SystemFront1, set.SystemFront2, set.DisplayFront1,
                             set.DisplayFront2, replace);
  while (p != kNoPosition) {
    if constexpr (Mark) delimiters[p - 2] = delimiters[p - 1] = true;
    if (!TwoLeft(p, length)) break;
    if constexpr (Mark) {
      // Whether it stopped at its end delimiter is told before that is replaced.
      p = ConvertPassage(text, length, p, set.SystemEnd1, set.SystemEnd2, set.DisplayEnd1,
                         set.DisplayEnd2, false);
      if (PairAt(text, p, length, set.SystemEnd1, set.SystemEnd2)) {
        delimiters[p] = delimiters[p + 1] = true;
        if (replace) {
          text[p] = set.DisplayEnd1;
          text[p + 1] = set.DisplayEnd2;
        }
      }
    } else {
      p = ConvertPassage(text, length, p, set.SystemEnd1, set.SystemEnd2, set.DisplayEnd1,
                         set.DisplayEnd2, replace);
    }
    p = FindFrontDelimiter(text, length, p, set.SystemFront1, set.SystemFront2, set.DisplayFront1,
                           set.DisplayFront2, replace);
  }
}

}  // namespace

void DecodeHzLine(unsigned char* text, int length, const DelimiterSet& set, bool replace,
                  bool* delimiters) {
  if (delimiters == nullptr) {
    Decode<false>(text, length, set, replace, nullptr);
  } else {
    Decode<true>(text, length, set, replace, delimiters);
  }
}

void DecodeHzLine(unsigned char* text, int length, const DelimiterSet& set, bool replace) {
  Decode<false>(text, length, set, replace, nullptr);
}

void DecodeHzLine(unsigned char* text, const DelimiterSet& set, bool replace) {
  DecodeHzLine(text, LengthFrom(text, 0), set, replace);
}

int FindFrontDelimiter(unsigned char* text, int start, unsigned char systemFront1,
                       unsigned char systemFront2, unsigned char displayFront1,
                       unsigned char displayFront2, bool replace) {
  return FindFrontDelimiter(text, LengthFrom(text, start), start, systemFront1, systemFront2,
                            displayFront1, displayFront2, replace);
}

int ConvertPassage(unsigned char* text, int p, unsigned char systemEnd1, unsigned char systemEnd2,
                   unsigned char displayEnd1, unsigned char displayEnd2, bool replace) {
  return ConvertPassage(text, LengthFrom(text, p), p, systemEnd1, systemEnd2, displayEnd1,
                        displayEnd2, replace);
}

}  // namespace qilfen
