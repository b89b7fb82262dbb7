// Finds the hex header a ZMODEM program sends first ("**", ZDLE, "B0" and the type digit)
// in the received stream, wherever batches cut it: 0 (ZRQINIT) from a sender, 1 (ZRINIT)
// from a receiver that waits. A few compares per byte; no allocation.
#pragma once

#include <cstddef>
#include <string_view>

namespace qilfen {

enum class ZmodemPeer { None, Sender, Receiver };

struct ZmodemMatch {
  ZmodemPeer Peer = ZmodemPeer::None;
  // The header's first byte in the batch; 0 when it began in an earlier batch.
  std::size_t Start = 0;
  // Just after the header's last byte in the batch.
  std::size_t End = 0;
};

class ZmodemStartScanner {
 public:
  static constexpr std::string_view kPrefix =
      "**\x18"
      "B0";
  // The first header completed in bytes, or Peer None.
  ZmodemMatch Scan(std::string_view bytes);
  void Reset() { m_matched = 0; }

 private:
  std::size_t m_matched = 0;  // of kPrefix, carried from the last batch
};

}  // namespace qilfen
