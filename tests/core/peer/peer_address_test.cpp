// The private-address rule, the split of stored last addresses and the host
// text actually resolved for a dial.

#include <gtest/gtest.h>

#include <string>

#include "core/src/peer/dial_target.h"
#include "zorvane/core/peer_manager.h"

namespace zorvane::core {
namespace {

TEST(PrivateAddress, RangesAndNonAddresses) {
  struct Case {
    const char* text;
    bool isPrivate;
  };
  // The cases sit at range edges: 172.15 and 172.32 fall just outside 172.16/12, fec0 falls just
  // past the fe80 to febf link-local range, and fc00 and fd are private. A mapped IPv4 address is
  // judged by its embedded address. Anything that is not a bare address (a port, brackets, a
  // trailing space, a hostname, a leading zero) is expected to be non-private.
  const Case cases[] = {
      {"10.0.0.1", true},          {"10.255.255.255", true},    {"127.0.0.1", true},
      {"127.8.9.10", true},        {"172.16.0.1", true},        {"172.31.255.255", true},
      {"172.15.255.255", false},   {"172.32.0.1", false},       {"192.168.1.7", true},
      {"192.169.0.1", false},      {"169.254.1.1", true},       {"169.253.1.1", false},
      {"100.64.0.1", false},       {"8.8.8.8", false},          {"192.0.2.2", false},
      {"::1", true},               {"fe80::1", true},           {"fe80::1%3", true},
      {"febf::1", true},           {"fec0::1", false},          {"fd12::1", true},
      {"fc00::1", true},           {"fe00::1", false},          {"2001:db8::1", false},
      {"::ffff:192.168.1.7", true}, {"::ffff:8.8.8.8", false},  {"::ffff:127.0.0.1", true},
      {"::", false},               {"", false},                 {"localhost", false},
      {"printer.lan", false},      {"10.0.0.1:47803", false},   {"10.0.0", false},
      {"256.1.1.1", false},        {"10.1", false},             {"010.0.0.1", false},
      {"[fe80::1]:80", false},     {"[::1]", false},            {"10.0.0.1 ", false},
  };
  for (const Case& c : cases) {
    // The text is streamed so that a failure names its case.
    EXPECT_EQ(isPrivateAddress(c.text), c.isPrivate) << c.text;
  }
}

TEST(LastAddress, SplitsAtTheLastColonAndSkipsUnusableAddresses) {
  // The split is at the last colon, so an IPv6 host with its zone, like fe80::1%12, stays whole.
  auto v6 = splitLastAddress("fe80::1%12:47803");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "fe80::1%12");
  EXPECT_EQ(v6->port, 47803);

  auto mapped = splitLastAddress("::ffff:192.168.1.20:47803");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->host, "::ffff:192.168.1.20");

  // The port text is expected to be read leniently, so a space, a plus sign and trailing junk
  // still give 47803.
  auto spaced = splitLastAddress("10.0.0.5: +47803x");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->port, 47803);

  // Truncated to 16 bits, as the port field is.
  auto wide = splitLastAddress("10.0.0.5:65537");
  ASSERT_TRUE(wide);
  // 65537 modulo 65536 gives 1, while 65536 wraps to 0, which is unusable, as the loop below
  // expects.
  EXPECT_EQ(wide->port, 1);

  for (const char* unusable : {"printer", "", "10.0.0.5:0", "10.0.0.5:abc", "10.0.0.5:", "10.0.0.5:65536"}) {
    EXPECT_FALSE(splitLastAddress(unusable)) << unusable;
  }
}

TEST(DialHost, MappedIpv4IsDialledAsPlainIpv4) {
  // Only the ::ffff: prefix is expected to be stripped; native IPv6 and hostnames pass through
  // unchanged.
  EXPECT_EQ(dialHost("::ffff:192.168.1.20"), "192.168.1.20");
  EXPECT_EQ(dialHost("::ffff:127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(dialHost("192.168.1.20"), "192.168.1.20");
  EXPECT_EQ(dialHost("fe80::1%12"), "fe80::1%12");
  EXPECT_EQ(dialHost("fd12::1"), "fd12::1");
  EXPECT_EQ(dialHost("printer.lan"), "printer.lan");
}

TEST(LinkAddress, IPv4MappedShowsAsIPv4WithThePortGiven) {
  const struct {
    const char* ip;
    uint16_t port;
    const char* shown;
  } cases[] = {
      {"::ffff:10.77.0.2", 47803, "10.77.0.2:47803"},
      {"10.77.0.1", 47803, "10.77.0.1:47803"},
      {"::ffff:127.0.0.1", 1, "127.0.0.1:1"},
      {"fe80::1%3", 47803, "fe80::1%3:47803"},
      {"::1", 47813, "::1:47813"},
  };
  // Port 1 and port 47813 show that the given port is used as is.
  for (const auto& c : cases) EXPECT_EQ(linkAddress(c.ip, c.port), c.shown) << c.ip;

  const struct {
    const char* stored;
    const char* shown;
  } stored[] = {
      {"::ffff:192.168.1.50:47803", "192.168.1.50:47803"},
      {"192.168.1.50:47803", "192.168.1.50:47803"},
      {"fe80::1%12:47803", "fe80::1%12:47803"},
      {"printer", "printer"},
      {"10.0.0.5:0", "10.0.0.5:0"},
      {"::ffff:10.0.0.5:0", "10.0.0.5:0"},
      {"::ffff:10.0.0.5", "::ffff:10.0.0.5"},
      {"", ""},
  };
  for (const auto& c : stored) EXPECT_EQ(shownLastAddress(c.stored), c.shown) << c.stored;
}

}  // namespace
}  // namespace zorvane::core
