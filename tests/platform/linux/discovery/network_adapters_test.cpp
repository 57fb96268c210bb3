#include "core/src/discovery/broadcast_targets.h"
#include "core/src/discovery/network_adapters.h"

#include <gtest/gtest.h>

namespace zorvane::core {
namespace {

// Packs four octets with the first as the top byte; for example, ip(127, 0, 0, 1) is 0x7F000001.
constexpr uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) { return (a << 24) | (b << 16) | (c << 8) | d; }

TEST(ListNetworkAdapters, LinuxReportsTheLoopbackInterface) {
  Result<std::vector<RawAdapter>> list = makeNetworkAdapterPort()->list();
  ASSERT_TRUE(list) << list.error();
  bool sawLoopback = false;
  for (const RawAdapter& a : *list) {
    if (!a.loopback) continue;
    sawLoopback = true;
    EXPECT_EQ(asciiFromWide(a.name), "lo");
    for (const RawIpv4Address& address : a.ipv4) {
      if (address.address == ip(127, 0, 0, 1)) {
        EXPECT_EQ(address.prefixLength, 8);
      }
    }
  }
  EXPECT_TRUE(sawLoopback);
  // Whatever this machine has, the loopback interface never becomes a target.
  for (const BroadcastTarget& t : broadcastTargetsFrom(*list)) EXPECT_NE(t.network >> 24, 127u);
}

}  // namespace
}  // namespace zorvane::core
