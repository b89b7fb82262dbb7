#include <gtest/gtest.h>

#include <string>

#include "core/ZmodemStart.h"

namespace qilfen {
namespace {

struct Case {
  std::string Stream;
  ZmodemPeer Peer;
  std::size_t Start;  // in the whole stream
};

// Each stream is cut at every place into two batches; the match is the same.
TEST(ZmodemStartTest, FindsTheHeaderWhereverTheBatchesCutIt) {
  const std::string zdle = "\x18";
  const Case cases[] = {
      {"rz\r**" + zdle + "B00000000000000\r\n", ZmodemPeer::Sender, 3},
      {"**" + zdle + "B0100000023be50\r\n", ZmodemPeer::Receiver, 0},
      {"a***" + zdle + "B00", ZmodemPeer::Sender, 2},
      {"**" + zdle + "*B00 **" + zdle + "B01", ZmodemPeer::Receiver, 8},
      {"**" + zdle + "B02 ZDATA", ZmodemPeer::None, 0},
      {"** B00 *" + zdle + "B00", ZmodemPeer::None, 0},
      {"plain text", ZmodemPeer::None, 0},
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.Stream.size(); ++cut) {
      SCOPED_TRACE(testing::Message()
                   << "stream " << testing::PrintToString(c.Stream) << " cut " << cut);
      ZmodemStartScanner scanner;
      const std::string_view first = std::string_view(c.Stream).substr(0, cut);
      const std::string_view second = std::string_view(c.Stream).substr(cut);
      ZmodemMatch m = scanner.Scan(first);
      std::size_t offset = 0;
      if (m.Peer == ZmodemPeer::None) {
        m = scanner.Scan(second);
        offset = cut;
      }
      ASSERT_EQ(m.Peer, c.Peer);
      if (c.Peer == ZmodemPeer::None) continue;
      const std::size_t end = c.Stream.find(zdle + "B0", c.Start) + 4;
      EXPECT_EQ(m.End + offset, end);
      // The header's start, or the batch's start when it began in the first batch.
      EXPECT_EQ(m.Start + offset, std::max(c.Start, offset));
    }
  }
}

}  // namespace
}  // namespace qilfen
