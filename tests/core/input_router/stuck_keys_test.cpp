// No stuck key under any fault: after each, the controlled computer holds
// nothing down and the controlling computer forwards nothing more.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/src/input_router/router_messages.h"
#include "tests/support/input_router/router_rig.h"

namespace zorvane::test {
namespace {

using core::RouterState;
using namespace std::chrono_literals;

struct Fault {
  const char* name;
  std::function<void(RouterRig&, RouterNode& home)> inflict;
};

TEST(InputRouterStuckKeys, NothingStaysPressedAfterAFault) {
  const std::vector<Fault> faults = {
      {"link loss mid-chord", [](RouterRig& rig, RouterNode&) { rig.cut(kHome, kPeerA); }},
      {"controller replaced",
       [](RouterRig& rig, RouterNode&) { rig.node(kPeerC).router->offerFocus(kPeerA, "app"); }},
      {"focus offer timed out while keys are down",
       [](RouterRig& rig, RouterNode& home) {
         // Moving on to a computer that never answers: A is released at the
         // switch, and the offer lapses with the keys still down here.
         home.router->offerFocus("9999dddd-unreachable", "app");
         rig.clock().advanceMs(1100);
         home.router->checkOfferTimeout();
         ASSERT_EQ(home.status().reason, "peer did not accept focus within 1 s");
       }},
      {"emergency hotkey while remote",
       [](RouterRig&, RouterNode& home) {
         home.press(kUsageShift);
         home.press(kUsageAlt);
         EXPECT_TRUE(home.press(kUsageEsc));
         ASSERT_EQ(home.status().reason, "emergency hotkey");
       }},
      {"controlled computer gives control back",
       [](RouterRig& rig, RouterNode&) { EXPECT_TRUE(rig.node(kPeerA).router->giveControlBack("app")); }},
      {"return edge mid-chord",
       [](RouterRig& rig, RouterNode& home) {
         // The button is let go on the way (the drag ended), then the cursor
         // leaves through A's return edge.
         home.mouse(core::MouseMessage::LeftUp);
         for (int i = 0; i < 20 && home.status().state == RouterState::Remote; ++i) {
           rig.clock().advanceMs(5);
           home.move(-200, 0);
         }
         ASSERT_EQ(home.status().reason, "released by target (edge)");
       }},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    RouterRig rig;
    core::Config config;
    config.edges.push_back({"right", kPeerA});
    RouterNode& home = rig.add(kHome, {.capture = true, .config = config});
    RouterNode& a = rig.add(kPeerA);
    rig.add(kPeerC);
    home.router->offerFocus(kPeerA, "screen edge");
    ASSERT_EQ(home.status().state, RouterState::Remote);
    // Mid-chord: Ctrl+C down and a drag under way.
    EXPECT_TRUE(home.press(kUsageCtrl));
    EXPECT_TRUE(home.press(kUsageC));
    EXPECT_TRUE(home.mouse(core::MouseMessage::LeftDown));
    ASSERT_EQ(a.injector->pressed(), (std::set<uint16_t>{kUsageC, kUsageCtrl}));
    ASSERT_EQ(a.injector->heldButtons(), core::kButtonLeft);

    fault.inflict(rig, home);

    EXPECT_TRUE(a.injector->pressed().empty());
    EXPECT_EQ(a.injector->heldButtons(), 0);
    EXPECT_EQ(home.status().state, RouterState::Local);
    EXPECT_FALSE(home.host->clip().has_value()) << "the local cursor is free again";
    // The user goes on typing and moving here: nothing of it leaves.
    const std::size_t mark = rig.mark();
    EXPECT_FALSE(home.press(kUsageA));
    EXPECT_FALSE(home.release(kUsageA));
    EXPECT_FALSE(home.release(kUsageC));
    EXPECT_FALSE(home.release(kUsageCtrl));
    EXPECT_FALSE(home.move(7, 7));
    home.mouse(core::MouseMessage::LeftUp);
    rig.clock().advanceMs(10);
    std::this_thread::sleep_for(20ms);  // give a stray pointer flush its chance
    EXPECT_EQ(rig.inputSentBy(kHome, mark), 0u);
    EXPECT_TRUE(a.injector->pressed().empty());
  }
}

// A key that passed the controller check is injected on the network thread
// while the user interface gives control back: the give-back's release-all may
// come first, so the injection must not leave the key held by nobody.
TEST(InputRouterStuckKeysThreads, AKeyInjectedWhileControlEndsIsReleased) {
  RouterRig rig;
  RouterNode& home = rig.add(kHome);
  RouterNode& a = rig.add(kPeerA);
  home.router->offerFocus(kPeerA, "app");
  a.injector->closeGate();
  std::thread network([&] { a.router->onMessage(kHome, core::router::makeKey(7, kUsageCtrl, true, 1)); });
  ASSERT_TRUE(a.injector->waitUntilHeldAtGate(10s));
  EXPECT_TRUE(a.router->giveControlBack("app"));
  a.injector->openGate();
  network.join();
  EXPECT_TRUE(a.injector->pressed().empty());
  EXPECT_EQ(a.injector->keys().size(), 1u);
}

}  // namespace
}  // namespace zorvane::test
