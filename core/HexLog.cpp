/*
 * Groups incoming bytes into bursts and serves them as numbered rows. Add extends the last burst
 * or opens a new one, counts the rows gained, and lets Trim drop the excess from the front. Row
 * serials run without gaps from burst to burst, which lets Row find its burst by binary search and
 * Find turn a byte position into a serial.
 */
#include "core/HexLog.h"

#include <algorithm>

#include "core/Gb2312.h"

namespace qilfen {
namespace {

// Three bytes are the longest form written, enough for characters up to U+FFFF: U+554A becomes E5
// 95 8A.
void AppendUtf8(char32_t ch, std::string& out) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

}  // namespace

std::string HexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::string PrintableText(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      continue;
    }
    // A lead byte at the very end has no partner and becomes a dot. After a failed pair only one
    // byte is passed, so the second may still lead the next pair.
    if (i + 1 < bytes.size()) {
      const char32_t ch = Gb2312ToUnicode(b, static_cast<unsigned char>(bytes[i + 1]));
      if (ch != 0) {  // two bytes, one character two cells wide
        AppendUtf8(ch, out);
        ++i;
        continue;
      }
    }
    out += '.';
  }
  return out;
}

HexLog::HexLog(int64_t burstGapMs, int maxRows)
    : m_burstGapMs(burstGapMs), m_maxRows(static_cast<size_t>(std::max(maxRows, 1))) {}

void HexLog::Add(HexDirection direction, std::string_view bytes, int64_t timeMs) {
  if (bytes.empty()) return;
  uint64_t& offset = m_offsets[direction == HexDirection::Sent ? 1 : 0];
  // The gap is measured from the burst's latest bytes, not its start, and a gap equal to the limit
  // still joins.
  const bool joins = !m_bursts.empty() && m_bursts.back().Direction == direction &&
                     timeMs - m_bursts.back().LastMs <= m_burstGapMs;
  if (!joins) m_bursts.push_back({direction, timeMs, timeMs, offset, m_endRow, {}, 0});
  Burst& burst = m_bursts.back();
  const uint64_t before = burst.Rows();
  burst.Bytes.append(bytes);
  burst.LastMs = timeMs;
  offset += bytes.size();
  // Joined bytes first fill the last, partly filled row: 10 bytes plus 10 more go from 1 row to 2,
  // so only 1 is added.
  const uint64_t added = burst.Rows() - before;
  m_endRow += added;
  m_rows += added;
  Trim();
}

void HexLog::Clear() {
  m_bursts.clear();
  // The end serial and the stream offsets keep counting, so serials from before the clear are not
  // reused.
  m_rows = 0;
}

void HexLog::Trim() {
  while (m_rows > m_maxRows) {
    Burst& first = m_bursts.front();
    if (first.Rows() <= 1) {
      m_bursts.pop_front();
    } else {
      first.Start += kHexRowBytes;
      first.Offset += kHexRowBytes;
      ++first.FirstRow;
      // Dropped rows are given back now and then, not on each row.
      if (first.Start > first.Bytes.size() / 2) {
        first.Bytes.erase(0, first.Start);
        first.Start = 0;
      }
    }
    --m_rows;
  }
}

uint64_t HexLog::FirstRow() const {
  return m_bursts.empty() ? m_endRow : m_bursts.front().FirstRow;
}

// Steps back from the first burst that begins after serial; null when the row was dropped or does
// not exist yet.
const HexLog::Burst* HexLog::BurstOf(uint64_t serial) const {
  auto it = std::upper_bound(m_bursts.begin(), m_bursts.end(), serial,
                             [](uint64_t s, const Burst& b) { return s < b.FirstRow; });
  if (it == m_bursts.begin()) return nullptr;
  --it;
  return serial < it->FirstRow + it->Rows() ? &*it : nullptr;
}

HexRow HexLog::Row(uint64_t serial) const {
  HexRow row;
  row.Serial = serial;
  const Burst* burst = BurstOf(serial);
  if (burst == nullptr) return row;
  const uint64_t index = serial - burst->FirstRow;
  const size_t start = burst->Start + index * kHexRowBytes;
  row.Direction = burst->Direction;
  row.Offset = burst->Offset + index * kHexRowBytes;
  row.Bytes = burst->Bytes.substr(start, kHexRowBytes);
  // The time stays on the burst's first row kept, so a trimmed burst still shows one.
  if (index == 0) row.TimeMs = burst->TimeMs;
  return row;
}

std::optional<uint64_t> HexLog::Find(std::string_view needle, uint64_t fromRow) const {
  if (needle.empty() || m_bursts.empty()) return std::nullopt;
  // A burst that is kept has at least one row, so the lower bound cannot exceed the upper.
  fromRow = std::clamp(fromRow, FirstRow(), m_endRow - 1);
  std::optional<uint64_t> wrapped;  // the first match before fromRow
  for (const Burst& burst : m_bursts) {
    const std::string_view kept = std::string_view(burst.Bytes).substr(burst.Start);
    // Moves on by one byte, so overlapping matches and those that cross a row boundary are found.
    for (size_t at = kept.find(needle); at != std::string_view::npos;
         at = kept.find(needle, at + 1)) {
      const uint64_t row = burst.FirstRow + at / kHexRowBytes;
      if (row >= fromRow) return row;
      if (!wrapped) wrapped = row;
    }
  }
  return wrapped;
}

}  // namespace qilfen
