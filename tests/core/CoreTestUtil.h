// Small helpers shared by the core tests: lines and spans as plain values, hex strings.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/ScreenBuffer.h"

namespace qilfen::test {

using SpanList = std::vector<std::pair<int, int>>;

inline std::string TextOf(const ScreenLine& line) {
  return std::string(reinterpret_cast<const char*>(line.Text), line.Length());
}

// Pairs come in list order, not sorted here. An end of -1 marks a span that is still open.
inline SpanList SpansOf(const ScreenLine& line) {
  SpanList spans;
  for (const InverseSpan* s = line.Spans.get(); s; s = s->Next.get())
    spans.emplace_back(s->StartColumn, s->EndColumn);
  return spans;
}

inline void SetText(ScreenLine& line, const std::string& text) {
  ScreenBuffer::FreeLine(line);
  // Text beyond kLineCapacity is cut off silently. The copy brings no terminator, so the line's
  // end depends on the calls around it.
  std::memcpy(line.Text, text.data(), std::min<size_t>(text.size(), kLineCapacity));
  line.SyncLength();
}

// "61 62 7e" or "61627e" -> bytes.
inline std::string FromHex(const std::string& hex) {
  std::string out;
  int nibbles = 0;
  unsigned value = 0;
  for (char ch : hex) {
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      // Other characters are skipped even inside a byte: "6 1" still gives 0x61. A lone last digit
      // is dropped, so "616" gives one byte.
      continue;
    }
    value = value << 4 | digit;
    if (++nibbles == 2) {
      out.push_back(static_cast<char>(value));
      nibbles = 0;
      value = 0;
    }
  }
  return out;
}

inline std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: 0xD6 as a negative char would index before digits, while here it
  // gives 13 and 6, "d6".
  for (unsigned char b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

}  // namespace qilfen::test
