/*
 * Matches the header byte by byte, keeping only the matched length between calls.
 */
#include "core/ZmodemStart.h"

namespace qilfen {

ZmodemMatch ZmodemStartScanner::Scan(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (m_matched == kPrefix.size()) {
      m_matched = 0;
      if (c == '0' || c == '1') {
        const std::size_t length = kPrefix.size() + 1;
        // The header is 6 bytes long: ending at i = 9 it gives Start 4 and End 10; at i = 2, Start
        // 0.
        return {c == '0' ? ZmodemPeer::Sender : ZmodemPeer::Receiver,
                i + 1 >= length ? i + 1 - length : 0, i + 1};
      }
    }
    if (c == kPrefix[m_matched]) {
      ++m_matched;
    } else {
      // "***" keeps the last two stars.
      m_matched = c == '*' ? (m_matched == 2 ? 2 : 1) : 0;
    }
  }
  return {};
}

}  // namespace qilfen
