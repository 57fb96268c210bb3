/*
 * Checks the pure functions that turn a raw adapter list into beacon targets. These are the
 * virtual-adapter name test, wide-to-ASCII conversion of adapter names, the per-address subnet
 * arithmetic in broadcastTargetsFrom, the merged destination list in beaconDestinations and the
 * receive-side passesSubnetFilter. Every input is built by hand with the ip and adapter helpers,
 * so no real interface is read and the results do not depend on the machine.
 */
#include "core/src/discovery/broadcast_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvane::core {
namespace {

// Packs four octets with the first one highest, giving the host-order uint32 form that every
// expectation here uses; ip(192, 168, 1, 20) is 0xC0A80114.
constexpr uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) { return (a << 24) | (b << 16) | (c << 8) | d; }

// The table expects two kinds of matching. Descriptive names may hold a marker anywhere, but a
// marker like "tap" followed by a hyphen does not count. Short interface names must be a known
// prefix alone or followed only by digits, so "tap12" is virtual while "tapx1", "lo0a" and
// "wg0-home" are not. The empty name is not virtual.
TEST(IsVirtualAdapterName, NamesAndDescriptions) {
  struct Case {
    const char* name;
    bool isVirtual;
  };
  const Case cases[] = {
      // Windows friendly names and descriptions.
      {"vEthernet (WSL)", true},
      {"Hyper-V Virtual Ethernet Adapter", true},
      {"VMware Network Adapter VMnet8", true},
      {"VirtualBox Host-Only Ethernet Adapter", true},
      {"Tailscale", true},
      {"ZeroTier One [8056c2e21c000001]", true},
      {"Npcap Loopback Adapter", true},
      {"Teredo Tunneling Pseudo-Interface", true},
      {"NordLynx", true},
      {"TAP-Windows Adapter V9", false},  // after "tap" comes a hyphen
      {"Ethernet", false},
      {"Wi-Fi", false},
      {"Intel(R) Ethernet Connection I219-V", false},
      // Unix interface names: prefix alone or followed by digits only.
      {"utun3", true},
      {"lo0", true},
      {"lo", true},
      {"bridge100", true},
      {"awdl0", true},
      {"llw0", true},
      {"anpi1", true},
      {"ap1", true},
      {"stf0", true},
      {"gif0", true},
      {"wg0", true},
      {"tun", true},
      {"tap12", true},
      {"UTUN7", true},  // letters are compared in lower case
      {"docker0", true},
      {"veth3f2a1b", true},
      {"vboxnet0", true},
      {"apple", false},    // after "ap" come letters
      {"tapx1", false},
      {"bridge-lan", false},
      {"lo0a", false},
      {"wg0-home", false},
      {"en0", false},
      {"eth0", false},
      {"wlan0", false},
      {"zvtest0", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isVirtualAdapterName(c.name), c.isVirtual) << '"' << c.name << '"';
}

// Every UTF-16 code unit above 0x7F becomes one '?', so a character outside the basic plane,
// stored as a surrogate pair, costs two.
TEST(AsciiFromWide, KeepsAsciiAndMarksEveryOtherUnit) {
  EXPECT_EQ(asciiFromWide(u"Ethernet 2"), "Ethernet 2");
  EXPECT_EQ(asciiFromWide(u"Wi\u2011Fi"), "Wi?Fi");
  EXPECT_EQ(asciiFromWide(u"Verbindung \u00fcber LAN"), "Verbindung ?ber LAN");
  EXPECT_EQ(asciiFromWide(u"net\U0001F600"), "net??");  // one '?' per surrogate half
  EXPECT_EQ(asciiFromWide(u""), "");
  // A hidden virtual marker stays recognisable after the conversion.
  EXPECT_TRUE(isVirtualAdapterName(asciiFromWide(u"vEthernet (\u00e9WSL)")));
}

// Builds a RawAdapter that is up, not loopback and without description unless told otherwise, so
// each case spells out only what it varies.
RawAdapter adapter(std::u16string name, std::vector<RawIpv4Address> ipv4, std::u16string description = u"",
                   bool up = true, bool loopback = false) {
  RawAdapter a;
  a.name = std::move(name);
  a.description = std::move(description);
  a.up = up;
  a.loopback = loopback;
  a.ipv4 = std::move(ipv4);
  return a;
}

TEST(BroadcastTargetsFrom, OneAdapterAtATime) {
  struct Case {
    const char* what;
    RawAdapter adapter;
    std::vector<BroadcastTarget> expected;
  };
  const Case cases[] = {
      {"/24", adapter(u"Ethernet", {{ip(192, 168, 1, 20), 24}}),
       {{ip(192, 168, 1, 0), 0xFFFFFF00u, ip(192, 168, 1, 255), false}}},
      {"/16", adapter(u"eth0", {{ip(172, 20, 7, 9), 16}}),
       {{ip(172, 20, 0, 0), 0xFFFF0000u, ip(172, 20, 255, 255), false}}},
      {"/1", adapter(u"eth0", {{ip(10, 1, 2, 3), 1}}), {{0, 0x80000000u, 0x7FFFFFFFu, false}}},
      {"/31", adapter(u"eth0", {{ip(10, 0, 0, 6), 31}}), {{ip(10, 0, 0, 6), 0xFFFFFFFEu, ip(10, 0, 0, 7), false}}},
      {"/32 has no broadcast", adapter(u"eth0", {{ip(192, 168, 1, 20), 32}}), {}},
      {"/0 has no broadcast", adapter(u"eth0", {{ip(192, 168, 1, 20), 0}}), {}},
      {"prefix above 32", adapter(u"eth0", {{ip(192, 168, 1, 20), 40}}), {}},
      {"negative prefix", adapter(u"eth0", {{ip(192, 168, 1, 20), -1}}), {}},
      {"loopback address on a real adapter", adapter(u"eth0", {{ip(127, 0, 0, 5), 8}}), {}},
      {"link-local address", adapter(u"eth0", {{ip(169, 254, 3, 4), 16}}), {}},
      {"adapter down", adapter(u"eth0", {{ip(192, 168, 1, 20), 24}}, u"", false), {}},
      {"loopback adapter", adapter(u"Loopback Pseudo-Interface 1", {{ip(10, 9, 9, 9), 8}}, u"", true, true), {}},
      {"virtual by name, kept and marked", adapter(u"vEthernet (WSL)", {{ip(172, 28, 16, 1), 20}}),
       {{ip(172, 28, 16, 0), 0xFFFFF000u, ip(172, 28, 31, 255), true}}},
      {"virtual by description", adapter(u"Ethernet 3", {{ip(192, 168, 56, 1), 24}}, u"VirtualBox Host-Only Ethernet Adapter"),
       {{ip(192, 168, 56, 0), 0xFFFFFF00u, ip(192, 168, 56, 255), true}}},
      {"several addresses, bad ones skipped",
       adapter(u"eth0", {{ip(169, 254, 1, 1), 16}, {ip(10, 0, 0, 1), 8}, {ip(192, 168, 2, 7), 32}, {ip(192, 168, 3, 7), 24}}),
       {{ip(10, 0, 0, 0), 0xFF000000u, ip(10, 255, 255, 255), false},
        {ip(192, 168, 3, 0), 0xFFFFFF00u, ip(192, 168, 3, 255), false}}},
      {"no addresses", adapter(u"eth0", {}), {}},
  };
  for (const Case& c : cases) {
    // The whole vector is compared, so an extra or missing target fails a case as surely as a
    // wrong field.
    EXPECT_EQ(broadcastTargetsFrom({c.adapter}), c.expected) << c.what;
  }
}

TEST(BeaconDestinations, OneAddressPerSubnetAscendingOrBroadcastFallback) {
  const BroadcastTarget wifi{ip(192, 168, 1, 0), 0xFFFFFF00u, ip(192, 168, 1, 255), false};
  const BroadcastTarget ethernet{ip(192, 168, 1, 0), 0xFFFFFF00u, ip(192, 168, 1, 255), false};
  const BroadcastTarget office{ip(10, 0, 0, 0), 0xFF000000u, ip(10, 255, 255, 255), false};
  const BroadcastTarget hostOnly{ip(192, 168, 56, 0), 0xFFFFFF00u, ip(192, 168, 56, 255), true};
  const BroadcastTarget zeroBroadcast{0, 0xFFFFFFFFu, 0, false};

  // Two adapters on the same subnet: one beacon per cycle, not two.
  auto fromAdapters = broadcastTargetsFrom(
      {adapter(u"Wi-Fi", {{ip(192, 168, 1, 20), 24}}), adapter(u"Ethernet", {{ip(192, 168, 1, 21), 24}})});
  // Both adapters still yield their own target; merging the shared subnet happens only in
  // beaconDestinations.
  EXPECT_EQ(fromAdapters.size(), 2u);
  EXPECT_EQ(beaconDestinations(fromAdapters), std::vector<uint32_t>{ip(192, 168, 1, 255)});

  EXPECT_EQ(beaconDestinations({wifi, ethernet, office, hostOnly}),
            (std::vector<uint32_t>{ip(10, 255, 255, 255), ip(192, 168, 1, 255)}));
  // No usable adapter: the limited broadcast.
  EXPECT_EQ(beaconDestinations({}), std::vector<uint32_t>{0xFFFFFFFFu});
  // The 0xFFFFFFFF fallback also applies when only virtual targets exist, when the only broadcast
  // is zero, or when a /32 address produced no target at all.
  EXPECT_EQ(beaconDestinations({hostOnly}), std::vector<uint32_t>{0xFFFFFFFFu});
  EXPECT_EQ(beaconDestinations({zeroBroadcast}), std::vector<uint32_t>{0xFFFFFFFFu});
  EXPECT_EQ(beaconDestinations(broadcastTargetsFrom({adapter(u"eth0", {{ip(192, 168, 1, 20), 32}})})),
            std::vector<uint32_t>{0xFFFFFFFFu});
}

TEST(PassesSubnetFilter, VirtualOnlySubnetsAreIgnored) {
  const BroadcastTarget lan{ip(192, 168, 1, 0), 0xFFFFFF00u, ip(192, 168, 1, 255), false};
  const BroadcastTarget hostOnly{ip(192, 168, 56, 0), 0xFFFFFF00u, ip(192, 168, 56, 255), true};
  struct Case {
    const char* what;
    std::vector<BroadcastTarget> targets;
    uint32_t sender;
    bool passes;
  };
  // A sender is refused only when its address lies in a subnet known solely from virtual targets
  // while some real target exists. Unknown senders, a list with only virtual or no targets, and a
  // subnet that is also listed as real all pass.
  const Case cases[] = {
      {"sender on the VirtualBox host-only subnet", {lan, hostOnly}, ip(192, 168, 56, 1), false},
      {"sender on the real LAN", {lan, hostOnly}, ip(192, 168, 1, 30), true},
      {"sender on no known subnet", {lan, hostOnly}, ip(10, 1, 1, 1), true},
      {"only virtual adapters known", {hostOnly}, ip(192, 168, 56, 1), true},
      {"nothing known", {}, ip(192, 168, 56, 1), true},
      {"subnet both real and virtual", {lan, {lan.network, lan.mask, lan.broadcast, true}}, ip(192, 168, 1, 9), true},
  };
  for (const Case& c : cases) EXPECT_EQ(passesSubnetFilter(c.targets, c.sender), c.passes) << c.what;
}

}  // namespace
}  // namespace zorvane::core
