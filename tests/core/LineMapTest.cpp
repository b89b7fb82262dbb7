/*
 * Checks how a LineMap translates line ends and delete codes in text going in and out. One stream
 * holding a lone CR, a lone LF, a CR LF pair, BS and DEL runs through each flag in both
 * directions, so a flag that leaks into the other direction shows as a changed stream. A second
 * test covers flag lists and failed parsing.
 */
#include <gtest/gtest.h>

#include "core/LineMap.h"

namespace qilfen::test {
namespace {

TEST(LineMapTest, EachFlagInAndOut) {
  const std::string stream = "a\rb\nc\r\nd\x08\x7f";
  struct Case {
    const char* Flags;
    std::string In;
    std::string Out;
  } cases[] = {
      {"", stream, stream},
      {"ICRNL", "a\nb\nc\n\nd\x08\x7f", stream},
      {"IGNCR", "ab\nc\nd\x08\x7f", stream},
      {"INLCR", "a\rb\rc\r\rd\x08\x7f", stream},
      {"INLCRNL", "a\rb\r\nc\r\r\nd\x08\x7f", stream},
      {"ICRCRLF", "a\r\nb\nc\r\n\nd\x08\x7f", stream},
      {"OCRNL", stream, "a\nb\nc\n\nd\x08\x7f"},
      {"OCRCRLF", stream, "a\r\nb\nc\r\n\nd\x08\x7f"},
      {"ONLCRNL", stream, "a\rb\r\nc\r\r\nd\x08\x7f"},
      {"ODELBS", stream, "a\rb\nc\r\nd\x08\x08"},
      {"BSDELSWAP", stream, "a\rb\nc\r\nd\x7f\x08"},
  };
  for (const Case& c : cases) {
    LineMap map;
    ASSERT_TRUE(ParseMapFlags(c.Flags, map)) << c.Flags;
    EXPECT_EQ(MapFlagsText(map), c.Flags);
    EXPECT_EQ(MapIncoming(map, stream), c.In) << c.Flags;
    EXPECT_EQ(MapOutgoing(map, stream), c.Out) << c.Flags;
  }
}

TEST(LineMapTest, FlagListsCombineAndAnUnknownFlagChangesNothing) {
  LineMap map;
  ASSERT_TRUE(ParseMapFlags("INLCRNL,,OCRCRLF", map));
  EXPECT_TRUE(map.InLfToCrLf && map.OutCrToCrLf);
  std::string error;
  // ICRNL alone would be accepted, but flags are case sensitive and one bad name must leave the
  // whole map as it was.
  EXPECT_FALSE(ParseMapFlags("ICRNL,icrnl", map, &error));
  EXPECT_EQ(error, "unknown map flag icrnl");
  EXPECT_FALSE(map.InCrToLf);
}

}  // namespace
}  // namespace qilfen::test
