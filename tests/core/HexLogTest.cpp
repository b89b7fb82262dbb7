#include <gtest/gtest.h>

#include <vector>

#include "core/HexLog.h"

namespace qilfen::test {
namespace {

struct ShownRow {
  HexDirection Direction;
  uint64_t Offset;
  std::string Hex;
  std::string Text;
  std::optional<int64_t> TimeMs;
  bool operator==(const ShownRow&) const = default;
};

std::vector<ShownRow> Shown(const HexLog& log) {
  std::vector<ShownRow> rows;
  for (uint64_t s = log.FirstRow(); s < log.EndRow(); ++s) {
    const HexRow row = log.Row(s);
    rows.push_back(
        {row.Direction, row.Offset, HexText(row.Bytes), PrintableText(row.Bytes), row.TimeMs});
  }
  return rows;
}

constexpr auto kIn = HexDirection::Received;
constexpr auto kOut = HexDirection::Sent;

TEST(HexLogTest, RowsOfAStreamWithBursts) {
  HexLog log(100);
  log.Add(kIn, "U-Boot 2024.01\r\n", 1000);                // exactly one row
  log.Add(kIn, std::string("\x7e\x01\x00\xff", 4), 1050);  // within the gap: same burst
  log.Add(kIn, "\xd6\xd0\xce\xc4ok", 1300);                // after the gap: a burst of its own
  log.Add(kOut, "AT\r", 1310);                             // sent: its own burst and offsets
  log.Add(kIn, "\r\nOK\r\n", 1320);                        // back to received: offsets go on
  const std::vector<ShownRow> expected = {
      {kIn, 0, "55 2d 42 6f 6f 74 20 32 30 32 34 2e 30 31 0d 0a", "U-Boot 2024.01..", 1000},
      {kIn, 16, "7e 01 00 ff", "~...", std::nullopt},
      {kIn, 20, "d6 d0 ce c4 6f 6b", "中文ok", 1300},
      {kOut, 0, "41 54 0d", "AT.", 1310},
      {kIn, 26, "0d 0a 4f 4b 0d 0a", "..OK..", 1320},
  };
  EXPECT_EQ(Shown(log), expected);
}

TEST(HexLogTest, PairsSplitAcrossRowsOrInvalidAreDots) {
  // A pair cut by the row's end shows as dots on both rows; a lead without a valid trail too.
  EXPECT_EQ(PrintableText("abcdefghijklmno\xd6"), "abcdefghijklmno.");
  EXPECT_EQ(PrintableText("\xd6\x41\xa1"), ".A.");
  HexLog log;
  log.Add(kIn, "0123456789abcde\xd6\xd0", 0);
  EXPECT_EQ(PrintableText(log.Row(0).Bytes), "0123456789abcde.");
  EXPECT_EQ(PrintableText(log.Row(1).Bytes), ".");
}

TEST(HexLogTest, LastRowGrowsThenOldestRowsGoAtTheLimit) {
  HexLog log(100, 3);
  log.Add(kIn, "0123456789", 0);
  log.Add(kIn, "abcdef", 10);  // fills the first row, no new one
  EXPECT_EQ(log.EndRow(), 1u);
  EXPECT_EQ(log.Row(0).Bytes, "0123456789abcdef");
  log.Add(kIn, std::string(40, 'x'), 20);  // three more rows: the oldest goes
  EXPECT_EQ(log.FirstRow(), 1u);
  EXPECT_EQ(log.EndRow(), 4u);
  const HexRow first = log.Row(1);
  EXPECT_EQ(first.Offset, 16u);
  EXPECT_EQ(first.TimeMs, 0);  // the trimmed burst keeps its time on its first row kept
  log.Add(kIn, "y", 1000);     // a new burst; the first burst loses another row
  EXPECT_EQ(log.FirstRow(), 2u);
  EXPECT_EQ(log.Row(4).Offset, 56u);
  EXPECT_EQ(log.Row(4).TimeMs, 1000);
  EXPECT_TRUE(log.Row(1).Bytes.empty());  // gone
}

TEST(HexLogTest, FindFromARowWrapsOnce) {
  HexLog log;
  log.Add(kIn, "OK\r\n0123456789ab-OK-", 0);
  log.Add(kOut, "OK", 500);
  EXPECT_EQ(log.Find("OK", 0), 0u);
  EXPECT_EQ(log.Find("OK", 1), 1u);
  EXPECT_EQ(log.Find("OK", 2), 2u);     // the sent burst
  EXPECT_EQ(log.Find("\r\n0", 1), 0u);  // wrapped
  EXPECT_EQ(log.Find("NO", 0), std::nullopt);
  EXPECT_EQ(log.Find("OKO", 0), std::nullopt);  // no match across bursts
}

}  // namespace
}  // namespace qilfen::test
