// Addresses as typed: what each kind of line reads from them, and what is refused.
#include <gtest/gtest.h>

#include "serial/LineAddress.h"

namespace qilfen {
namespace {

using K = LineAddress::Kind;

TEST(LineAddress, TheKindsAndTheirParts) {
  struct Case {
    std::string Text;
    K Type;
    std::string Device, Host;
    uint16_t Port;
    std::string User, Command;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", K::Device, "/dev/ttyUSB0", "", 0, "", ""},
      {"Com3", K::Device, "Com3", "", 0, "", ""},
      {"/dev/serial/by-path/pci-0000:00:1d.0-port0", K::Device,
       "/dev/serial/by-path/pci-0000:00:1d.0-port0", "", 0, "", ""},
      {"com1:", K::Device, "com1:", "", 0, "", ""},
      {"telnet://bbs.example", K::Telnet, "", "bbs.example", 23, "", ""},
      {"TELNET://bbs.example:2323/", K::Telnet, "", "bbs.example", 2323, "", ""},
      {"telnet://[::1]:23", K::Telnet, "", "::1", 23, "", ""},
      {"telnet://[fe80::1%eth0]", K::Telnet, "", "fe80::1%eth0", 23, "", ""},
      {"Rfc2217://127.0.0.1:7000", K::Rfc2217, "", "127.0.0.1", 7000, "", ""},
      {"tcp://host-1.example:65535", K::Tcp, "", "host-1.example", 65535, "", ""},
      {"ssh://pi", K::Ssh, "", "pi", 0, "", ""},
      {"SSH://me@[::1]:2222", K::Ssh, "", "::1", 2222, "me", ""},
      {"exec:picocom -b 115200 /dev/ttyUSB0", K::Exec, "", "", 0, "",
       "picocom -b 115200 /dev/ttyUSB0"},
      {"EXEC:a:b://c", K::Exec, "", "", 0, "", "a:b://c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string error;
    const auto a = ParseLineAddress(c.Text, &error);
    // The fields are read through the result below, so a refusal has to end the test here, and
    // error then says why.
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->Type, c.Type);
    EXPECT_EQ(a->Device, c.Device);
    EXPECT_EQ(a->Host, c.Host);
    EXPECT_EQ(a->Port, c.Port);
    EXPECT_EQ(a->User, c.User);
    EXPECT_EQ(a->Command, c.Command);
  }
}

TEST(LineAddress, RefusedWithTheReason) {
  // Each text is paired with only a part of its message. The port range is tried just past both
  // ends, 0 and 65536, while 65535 is accepted above.
  const std::pair<std::string, std::string> cases[] = {
      {"", "no address"},
      {"rfc2217://127.0.0.1", "no port"},
      {"tcp://host", "no port"},
      {"telnet://host:0", "out of range"},
      {"telnet://host:65536", "out of range"},
      {"telnet://host:23x", "bad port"},
      {"telnet://::1", "brackets"},
      {"telnet://[::1", "\"]\""},
      {"telnet://[::1]x", "after"},
      {"telnet://", "no host"},
      {"telnet://a b", "bad host"},
      {"telnet://-oProxyCommand=x", "begin with \"-\""},
      {"ssh://-oProxyCommand=x", "begin with \"-\""},
      {"ssh://-l@host", "begin with \"-\""},
      {"ssh://@host", "no user"},
      {"ssh://user@-host", "begin with \"-\""},
      {"exec:", "no command"},
      {"exec:   ", "no command"},
      {"gopher://host:70", "unknown kind"},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(ParseLineAddress(text, &error));
    // No reason in the list is empty, so a refusal that leaves error blank fails here too.
    EXPECT_NE(error.find(why), std::string::npos) << error;
  }
}

// The brackets keep the colons of the host apart from the one before the port; a host without
// colons is joined as it is.
TEST(LineAddress, HostAndPortBracketsIpv6) {
  EXPECT_EQ(HostAndPort("::1", 23), "[::1]:23");
  EXPECT_EQ(HostAndPort("127.0.0.1", 7000), "127.0.0.1:7000");
}

}  // namespace
}  // namespace qilfen
