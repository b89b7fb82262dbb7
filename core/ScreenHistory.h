// The history: the lines that left the top of the screen, the newest limit of them, kept
// as received and turned into Unicode text only when read, each with the delimiters and
// input mode the screen showed it with when it left.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "core/HzDecoder.h"

namespace qilfen {

class ScreenHistory {
 public:
  explicit ScreenHistory(int limit) : m_limit(limit) {}
  // A line's bytes as the screen held them, shown with these delimiters and input mode.
  void Add(std::string_view text, const DelimiterSet& set = {}, bool hzInputOff = true);
  void SetLimit(int limit);
  int Limit() const { return m_limit; }
  int Size() const { return static_cast<int>(m_starts.size()); }
  // Line i (0: the oldest kept) as UTF-8.
  std::string Line(int i) const;
  // Lines ever added: tells a reader how many are new since it last looked.
  uint64_t Added() const { return m_added; }

 private:
  // Most lines of a flood are never read: they are kept as received, end to end in one
  // store, and converted when read. m_starts[i] is where line i begins, counted (modulo
  // 2^32) from the first byte ever kept, as m_base counts the store's first byte.
  struct Shown {
    uint64_t FromLine;  // the number (counted as Added) of the first line shown so
    DelimiterSet Set;
    bool HzInputOff;
  };
  void DropOldest();
  int m_limit;
  std::deque<char> m_bytes;
  std::deque<uint32_t> m_starts;
  uint32_t m_base = 0;
  std::deque<Shown> m_shown;  // oldest first; the first applies to the oldest line kept
  uint64_t m_added = 0;
};

}  // namespace qilfen
