// How a scene run names computers in its route map.

#include <gtest/gtest.h>

#include "core/src/agent/scene_routes.h"

namespace zorvane::core {
namespace {

constexpr char kSelf[] = "aaaaaaaa111111112222222233333333";
constexpr char kMac[] = "bbbbbbbb111111112222222233333333";
constexpr char kPc[] = "cccccccc111111112222222233333333";

TEST(SceneRoutes, ComputersBecomePeerIds) {
  const std::pair<const char*, std::string> cases[] = {
      {"local", kSelf},
      {"LOCAL", kSelf},
      {"DESK", kSelf},      // this computer's display name, another case
      {"aaaaaaaa", kSelf},  // a leading part of this computer's id
      {"Studio Mac", kMac},
      {"studio mac", kMac},
      {"bbbbbbbb", kMac},   // the first 8 characters of a peer's id
      {"cccc", kPc},
      {"Printer", "Printer"},  // nobody: left as it is
      {"", ""},
  };
  PeerStatus mac;
  mac.peerId = kMac;
  mac.name = "Studio Mac";
  PeerStatus pc;
  pc.peerId = kPc;
  pc.name = "Office";
  for (const auto& [computer, expected] : cases) {
    display::RouteMap routes;
    display::RouteEntry entry;
    entry.computer = computer;
    entry.monitor_key = "0123456789abcdef";
    routes.entries.push_back(entry);
    const display::RouteMap out = normalizeRouteComputers(routes, kSelf, "Desk", {mac, pc});
    EXPECT_EQ(out.entries.at(0).computer, expected) << computer;
    EXPECT_EQ(out.entries.at(0).monitor_key, "0123456789abcdef");
  }
}

}  // namespace
}  // namespace zorvane::core
