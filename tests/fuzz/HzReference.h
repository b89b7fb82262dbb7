// A second, deliberately plain HZ line decoder for the fuzz targets to compare with
// DecodeHzLine. It is written from the rules in terms of the remaining length at a
// position (the characters up to the line's end), recounted wherever the rules use it,
// rather than the pointer tests of the real decoder. A NUL the decoder writes (an empty
// display character) ends nothing and never spells a delimiter.
#pragma once

#include <algorithm>
#include <string>

#include "core/HzDecoder.h"

namespace qilfen::fuzz {

class HzReference {
 public:
  // text: the line's bytes up to the terminator (it may hold no NUL).
  HzReference(const std::string& text, const DelimiterSet& set, bool replace)
      : m_t(text + '\0'), m_set(set), m_replace(replace) {}

  std::string Decode() {
    int p = Find(0);
    while (p >= 0 && Remaining(p) >= 2) {
      p = Convert(p);
      p = Find(p);
    }
    return m_t.substr(0, m_t.size() - 1);
  }

 private:
  unsigned char At(int p) const { return static_cast<unsigned char>(m_t[p]); }
  void Set(int p, unsigned char c) { m_t[p] = static_cast<char>(c); }

  int Remaining(int p) const { return std::max(0, static_cast<int>(m_t.size()) - 1 - p); }

  bool Spells(int p, unsigned char first, unsigned char second) const {
    return Remaining(p) >= 2 && At(p) != 0 && At(p + 1) != 0 && At(p) == first &&
           At(p + 1) == second;
  }

  static bool Letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

  // Both characters lie inside the text and spell the end delimiter.
  bool EndAt(int p) const { return Spells(p, m_set.SystemEnd1, m_set.SystemEnd2); }

  int Find(int start) {
    const int length = Remaining(start);
    if (length < 2) return -1;
    for (int i = 0; i <= length - 2; ++i) {
      const int p = start + i;
      if (Spells(p, m_set.SystemFront1, m_set.SystemFront2)) {
        if (i == 0 || At(p - 1) != m_set.SystemFront1) {
          if (m_replace) {
            Set(p, m_set.DisplayFront1);
            Set(p + 1, m_set.DisplayFront2);
          }
          return p + 2;
        }
        continue;
      }
      if (Letter(m_set.SystemFront1) && At(p) != ' ') return -1;
    }
    return -1;
  }

  int Convert(int p) {
    for (;;) {
      if (EndAt(p)) break;
      if (Remaining(p) < 2) break;
      if (At(p) >= 127 || At(p + 1) >= 127) break;
      if (!(At(p) == ' ' && At(p + 1) == ' ')) {
        Set(p, At(p) + 128);
        Set(p + 1, At(p + 1) + 128);
      }
      p += 2;
    }
    if (EndAt(p) && m_replace) {
      Set(p, m_set.DisplayEnd1);
      Set(p + 1, m_set.DisplayEnd2);
    }
    return p;
  }

  std::string m_t;
  DelimiterSet m_set;
  bool m_replace;
};

inline DelimiterSet DelimitersFrom(const std::string& eight) {
  DelimiterSet set;
  unsigned char* members[] = {&set.SystemFront1, &set.SystemFront2,  &set.SystemEnd1,
                              &set.SystemEnd2,   &set.DisplayFront1, &set.DisplayFront2,
                              &set.DisplayEnd1,  &set.DisplayEnd2};
  for (size_t i = 0; i < 8 && i < eight.size(); ++i)
    *members[i] = static_cast<unsigned char>(eight[i]);
  return set;
}

}  // namespace qilfen::fuzz
