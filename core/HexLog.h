// The bytes of a line as rows of a hex dump: offset, sixteen bytes in hex, the printable
// text (GB2312 characters where both bytes of a pair are in the row). Received and sent
// bytes are kept in arrival order, each direction counting its own offsets; a burst is the
// bytes of one direction with no gap longer than the burst gap between them, and its first
// row carries its time. The oldest rows go when more than the limit are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace qilfen {

enum class HexDirection { Received, Sent };

inline constexpr int kHexRowBytes = 16;
inline constexpr int kDefaultHexRows = 65536;  // 1 MiB of bytes at most

struct HexRow {
  uint64_t Serial = 0;  // the row's place among all rows ever added
  HexDirection Direction = HexDirection::Received;
  uint64_t Offset = 0;  // of the row's first byte in its direction's stream
  std::string Bytes;
  std::optional<int64_t> TimeMs;  // the burst's time, on its first row
};

// "48 65 6c" for the bytes, lower case, one space between pairs.
std::string HexText(std::string_view bytes);
// Printable ASCII as itself, whole GB2312 pairs as their character, anything else '.'
// (UTF-8).
std::string PrintableText(std::string_view bytes);

class HexLog {
 public:
  explicit HexLog(int64_t burstGapMs = 100, int maxRows = kDefaultHexRows);

  void Add(HexDirection direction, std::string_view bytes, int64_t timeMs);
  void Clear();
  void SetBurstGap(int64_t burstGapMs) { m_burstGapMs = burstGapMs; }

  // Rows kept are the serials FirstRow() .. EndRow()-1; the last may still grow.
  uint64_t FirstRow() const;
  uint64_t EndRow() const { return m_endRow; }
  HexRow Row(uint64_t serial) const;

  // The first row at or after fromRow (wrapping once) holding the start of needle, which
  // lies within one burst; none when it is nowhere.
  std::optional<uint64_t> Find(std::string_view needle, uint64_t fromRow) const;

 private:
  struct Burst {
    HexDirection Direction;
    int64_t TimeMs;
    int64_t LastMs;
    uint64_t Offset;    // of Bytes[Start]
    uint64_t FirstRow;  // serial of the row that begins at Bytes[Start]
    std::string Bytes;
    size_t Start = 0;  // bytes before it are dropped rows
    uint64_t Rows() const { return (Bytes.size() - Start + kHexRowBytes - 1) / kHexRowBytes; }
  };
  const Burst* BurstOf(uint64_t serial) const;
  void Trim();

  int64_t m_burstGapMs;
  size_t m_maxRows;
  std::deque<Burst> m_bursts;
  uint64_t m_endRow = 0;
  uint64_t m_rows = 0;  // kept
  uint64_t m_offsets[2] = {0, 0};
};

}  // namespace qilfen
