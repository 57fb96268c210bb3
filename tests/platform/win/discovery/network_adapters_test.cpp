// The adapter list from GetAdaptersAddresses (IP Helper), which beacon
// discovery broadcasts over.

#include "core/src/discovery/network_adapters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvane::core {
namespace {

TEST(WinNetworkAdapters, ListsTheLoopbackAdapterWithItsAddress) {
  const Result<std::vector<RawAdapter>> list = makeNetworkAdapterPort()->list();
  ASSERT_TRUE(list) << list.error();
  ASSERT_FALSE(list->empty());
  bool loopbackSeen = false;
  for (const RawAdapter& adapter : *list) {
    EXPECT_FALSE(adapter.name.empty());
    for (const RawIpv4Address& a : adapter.ipv4) {
      EXPECT_GE(a.prefixLength, 0);
      EXPECT_LE(a.prefixLength, 32);
      EXPECT_NE(a.address, 0u);
    }
    if (!adapter.loopback) continue;
    loopbackSeen = true;
    EXPECT_TRUE(adapter.up);
    bool localhost = false;
    for (const RawIpv4Address& a : adapter.ipv4) {
      if (a.address == 0x7F000001u) {
        localhost = true;
        EXPECT_EQ(a.prefixLength, 8);
      }
    }
    EXPECT_TRUE(localhost) << "the loopback adapter has no 127.0.0.1";
  }
  EXPECT_TRUE(loopbackSeen);
}

}  // namespace
}  // namespace zorvane::core
