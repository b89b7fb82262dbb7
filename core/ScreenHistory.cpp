/*
 * Stores lines end to end in one byte queue, with a second queue of start offsets and a third of
 * display settings, which gains an entry only when the settings change. Add and SetLimit drop the
 * oldest lines until the limit holds; Line finds a line's bytes and settings and decodes them on
 * each call.
 */
#include "core/ScreenHistory.h"

#include <algorithm>

#include "core/ScreenText.h"

namespace qilfen {

void ScreenHistory::Add(std::string_view text, const DelimiterSet& set, bool hzInputOff) {
  // Counted even when the limit is 0 and nothing is stored.
  const uint64_t number = m_added++;
  if (m_limit <= 0) return;
  if (m_shown.empty() || !(m_shown.back().Set == set) || m_shown.back().HzInputOff != hzInputOff) {
    m_shown.push_back({number, set, hzInputOff});
  }
  m_starts.push_back(m_base + static_cast<uint32_t>(m_bytes.size()));
  m_bytes.insert(m_bytes.end(), text.begin(), text.end());
  while (Size() > m_limit) DropOldest();
}

void ScreenHistory::DropOldest() {
  const uint32_t next =
      m_starts.size() > 1 ? m_starts[1] : m_base + static_cast<uint32_t>(m_bytes.size());
  // Unsigned subtraction gives the right length even after the offsets wrap past 2^32.
  m_bytes.erase(m_bytes.begin(), m_bytes.begin() + (next - m_base));
  m_base = next;
  m_starts.pop_front();
  // With 10 lines added and 4 kept, the oldest is number 6; settings are dropped once their
  // successor starts at or before it.
  const uint64_t oldest = m_added - m_starts.size();
  while (m_shown.size() > 1 && m_shown[1].FromLine <= oldest) m_shown.pop_front();
  if (m_starts.empty()) m_shown.clear();
}

void ScreenHistory::SetLimit(int limit) {
  m_limit = std::max(0, limit);
  while (Size() > m_limit) DropOldest();
}

std::string ScreenHistory::Line(int i) const {
  const size_t at = static_cast<size_t>(i);
  const uint32_t begin = m_starts[at] - m_base;
  const uint32_t end = (at + 1 < m_starts.size() ? m_starts[at + 1] - m_base
                                                 : static_cast<uint32_t>(m_bytes.size()));
  const std::string text(m_bytes.begin() + begin, m_bytes.begin() + end);
  const uint64_t number = m_added - m_starts.size() + at;
  auto shown = std::upper_bound(m_shown.begin(), m_shown.end(), number,
                                [](uint64_t n, const Shown& s) { return n < s.FromLine; });
  --shown;  // the first always applies to the oldest line
  return ShownText(ShownChars(reinterpret_cast<const unsigned char*>(text.data()),
                              static_cast<int>(text.size()), shown->Set, shown->HzInputOff));
}

}  // namespace qilfen
