// Pointer forwarding: motion coalesced to one message per 4 ms, buttons and
// wheels at once, the remainder flushed by the router's pointer thread (so
// these run under ThreadSanitizer too); and what a controlled computer does
// with received Pointer messages.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/src/input_router/router_messages.h"
#include "tests/support/input_router/router_rig.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using core::RouterState;
using Trace = std::vector<std::string>;
using namespace std::chrono_literals;

// Tests how a capturing router forwards local pointer input to the peer that has focus, and what a
// peer does with Pointer messages it receives. Most tests build a RouterRig, make home Remote by
// offering focus to kPeerA, drive moves, buttons and wheels through home, and step the rig's clock
// so that held motion is flushed. pointerSums totals the Pointer messages the rig recorded after a
// mark, and injectedDx totals what the peer's injector received; comparing the two shows whether
// coalescing lost or duplicated motion. Other tests hand crafted messages straight to the peer's
// onMessage to check speed scaling, clamping at the screen, the return edge, and narrowing of
// wheel and button fields.
struct PointerSums {
  std::size_t messages = 0;
  int64_t dx = 0;
  int64_t dy = 0;
};

// Only Pointer messages at index since or later count. Tags 33 and 34 are the first two fields
// makePointer writes, dx and dy. They are read as unsigned 64-bit and cast back to signed, so a
// sent -1 adds -1, and a missing field adds 0. Each call works on its own vector taken from
// sent().
PointerSums pointerSums(const RouterRig& rig, std::size_t since) {
  PointerSums sums;
  const std::vector<WireMessage> all = rig.sent();
  for (std::size_t i = since; i < all.size(); ++i) {
    if (all[i].message.type != core::MsgType::Pointer) continue;
    ++sums.messages;
    sums.dx += static_cast<int64_t>(all[i].message.getU64(33).value_or(0));
    sums.dy += static_cast<int64_t>(all[i].message.getU64(34).value_or(0));
  }
  return sums;
}

// Sums dx over every pointer event the node's injector received, which is after the peer's speed
// scaling.
int64_t injectedDx(const RouterNode& node) {
  int64_t sum = 0;
  for (const core::PointerEvent& p : node.injector->pointers()) sum += p.dx;
  return sum;
}

TEST(InputRouterPointerThreads, AThousandMotionEventsAMillisecondApartAreCoalesced) {
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.capture = true});
  RouterNode& a = rig.add(kPeerA);
  home.router->offerFocus(kPeerA, "app");
  ASSERT_EQ(home.status().state, RouterState::Remote);
  const core::CursorPoint locked = home.host->cursor();
  const std::size_t mark = rig.mark();

  // A thousand 1 px moves, 1 ms apart. Since motion is coalesced to one message per 4 ms, about
  // 250 messages are expected rather than 1000.
  for (int i = 0; i < 1000; ++i) {
    // true means the router swallowed the event instead of passing it to the local system, which
    // is expected while focus is Remote.
    EXPECT_TRUE(home.move(1, 0));
    rig.clock().advanceMs(1);
  }
  EXPECT_EQ(home.host->cursor(), locked) << "swallowed motion does not move the local cursor";
  // The last few milliseconds of motion are still held; 4 ms more lets the pointer thread send
  // them. That happens on another thread, so the sum is polled.
  rig.clock().advanceMs(4);
  ASSERT_TRUE(waitFor([&] { return pointerSums(rig, mark).dx == 1000; }, 10s))
      << "the remainder is flushed: sent " << pointerSums(rig, mark).dx;

  const PointerSums sums = pointerSums(rig, mark);
  // One message per 4 ms over 1000 ms gives 250, plus 2 of slack; the lower bound of 125 allows at
  // most one message per 8 ms.
  EXPECT_LE(sums.messages, 1000u / 4 + 2);
  EXPECT_GE(sums.messages, 1000u / 8) << "motion is not held back for longer than it has to be";
  EXPECT_EQ(sums.dy, 0);
  EXPECT_EQ(injectedDx(a), 1000);
  // Both counters count Pointer messages, not the 1000 raw moves.
  EXPECT_EQ(home.status().eventsSent, sums.messages);
  EXPECT_EQ(a.status().eventsReceived, sums.messages);
}

TEST(InputRouterPointerThreads, CoalescingOnTheRealClock) {
  // Coalescing follows steady_clock here, so the upper bound below uses the measured elapsed time.
  // Each move is (2,-1), so 300 moves total 600 and -300.
  RouterRig rig(WireMode::Direct, /*manualClock=*/false);
  RouterNode& home = rig.add(kHome, {.capture = true});
  RouterNode& a = rig.add(kPeerA);
  home.router->offerFocus(kPeerA, "app");
  const std::size_t mark = rig.mark();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 300; ++i) {
    home.move(2, -1);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(waitFor([&] { return pointerSums(rig, mark).dx == 600; }, 10s));
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  const PointerSums sums = pointerSums(rig, mark);
  EXPECT_LE(sums.messages, static_cast<std::size_t>(elapsedMs / 4 + 2));
  EXPECT_EQ(sums.dy, -300);
  EXPECT_EQ(injectedDx(a), 600);
}

TEST(InputRouterPointerThreads, ButtonsAndWheelsGoAtOnceWithTheMotionSoFar) {
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.capture = true});
  RouterNode& a = rig.add(kPeerA);
  home.router->offerFocus(kPeerA, "app");
  const std::size_t mark = rig.mark();

  home.move(3, 0);  // the first message goes at once
  home.move(2, 1);  // held back: less than 4 ms since the last
  home.move(1, 1);
  home.mouse(core::MouseMessage::LeftDown);
  home.move(4, 0);  // the button mask is unchanged and no time has passed: held
  // The wheel delta is -120 as 16-bit two's complement in the high half of the mouse data; the
  // trace shows it read back as -120.
  home.mouse(core::MouseMessage::Wheel, static_cast<uint32_t>(static_cast<uint16_t>(-120)) << 16);
  home.mouse(core::MouseMessage::LeftUp);
  home.mouse(core::MouseMessage::HWheel, 120u << 16);

  // Eight events give five messages. The held (2,1)+(1,1) goes with LeftDown as 3,2, with b and c
  // both showing the left bit. The held (4,0) goes with the wheel. LeftUp and HWheel carry no
  // motion.
  EXPECT_EQ(rig.trace(kHome, kPeerA, mark),
            (Trace{"Pointer 3,0 b=0 c=0 w=0 h=0 e=1", "Pointer 3,2 b=1 c=1 w=0 h=0 e=1",
                   "Pointer 4,0 b=1 c=0 w=-120 h=0 e=1", "Pointer 0,0 b=0 c=1 w=0 h=0 e=1",
                   "Pointer 0,0 b=0 c=0 w=0 h=120 e=1"}));
  const std::vector<core::PointerEvent> injected = a.injector->pointers();
  ASSERT_EQ(injected.size(), 5u);
  EXPECT_EQ(injected[1].buttons, core::kButtonLeft);
  EXPECT_EQ(injected[1].changedButtons, core::kButtonLeft);
  EXPECT_FALSE(injected[1].hasPosition);
  EXPECT_EQ(injected[2].wheel, -120);
  EXPECT_EQ(injected[4].hwheel, 120);
  // LeftDown and then LeftUp leave the peer holding no button.
  EXPECT_EQ(a.injector->heldButtons(), 0);
}

TEST(InputRouterPointerThreads, TheRemainderIsFlushedFourMillisecondsAfterTheLastMessage) {
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.capture = true});
  rig.add(kPeerA);
  home.router->offerFocus(kPeerA, "app");
  const std::size_t mark = rig.mark();
  home.move(1, 0);  // sent at once
  rig.clock().advanceMs(1);
  home.move(5, 0);  // held
  // Only 3 ms (1+2) have passed since the first message, so the held 5 must still wait; the real
  // sleep gives the pointer thread time to show that it does.
  rig.clock().advanceMs(2);
  // 3 ms after the last message: the pointer thread keeps waiting.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(pointerSums(rig, mark).messages, 1u);
  // This step reaches 4 ms, and the held motion is flushed as a second message.
  rig.clock().advanceMs(1);
  ASSERT_TRUE(waitFor([&] { return pointerSums(rig, mark).messages == 2; }, 10s));
  EXPECT_EQ(rig.trace(kHome, kPeerA, mark),
            (Trace{"Pointer 1,0 b=0 c=0 w=0 h=0 e=1", "Pointer 5,0 b=0 c=0 w=0 h=0 e=1"}));

  // Held-back motion that comes back to zero is not sent.
  rig.clock().advanceMs(10);
  // Ten milliseconds on, this move goes at once as the third message. The held +2 and -2 sum to
  // zero, so no fourth message follows.
  home.move(1, 0);  // sent at once
  home.move(2, 0);
  home.move(-2, 0);
  rig.clock().advanceMs(10);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(pointerSums(rig, mark).messages, 3u);
}

TEST(InputRouterPointerThreads, MotionIsNotSwallowedWhileLocalOrOffering) {
  // Held mode keeps messages until deliverHeld, so the offer goes unanswered. move returns false,
  // not swallowed, both before the offer and while it is pending.
  RouterRig rig(WireMode::Held);
  RouterNode& home = rig.add(kHome, {.capture = true});
  rig.add(kPeerA);
  EXPECT_FALSE(home.move(5, 5));
  home.router->offerFocus(kPeerA, "app");
  EXPECT_FALSE(home.move(5, 5));
  EXPECT_EQ(pointerSums(rig, 0).messages, 0u);
  rig.deliverHeld();
  EXPECT_TRUE(home.move(5, 5));
}

TEST(InputRouterPointerThreads, ReceivedMotionIsScaledByThePointerSpeed) {
  struct Case {
    double speed;
    int64_t dx;
    int32_t injected;
  };
  // 10×1.5 is 15; -3×1.5 is -4.5, which truncates to -4; speeds of 0 and -1 act as 1; ±2^62
  // saturates to the int32 ends.
  const std::vector<Case> cases = {
      {1.5, 10, 15}, {1.5, -3, -4}, {0.0, 10, 10}, {-1.0, -7, -7}, {1.0, int64_t{1} << 62, 2147483647},
      {1.0, -(int64_t{1} << 62), -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + " at speed " + std::to_string(c.speed));
    core::Config config;
    config.pointer_speed = c.speed;
    RouterRig rig;
    RouterNode& home = rig.add(kHome);
    RouterNode& a = rig.add(kPeerA, {.config = config});
    home.router->offerFocus(kPeerA, "app");
    // Sent straight to the peer, so home's coalescing plays no part; dx and dy get the same value
    // and must come out equal.
    a.router->onMessage(kHome, core::router::makePointer(c.dx, c.dx, 0, 0, 0, 0, 1));
    ASSERT_EQ(a.injector->pointers().size(), 1u);
    EXPECT_EQ(a.injector->pointers()[0].dx, c.injected);
    EXPECT_EQ(a.injector->pointers()[0].dy, c.injected);
  }
}

TEST(InputRouterPointerThreads, HugeDeltasKeepTheVirtualCursorOnTheScreen) {
  // Deltas of 2^62 from a peer, at the ends of the 32-bit range, to and fro:
  // the cursor stays on the screen and the return edge still works after.
  RouterRig rig;
  RouterNode& home = rig.add(kHome, {.config = {}});
  core::Config speedy;
  speedy.pointer_speed = 3.0;
  // The screen bounds sit at both ends of the 32-bit range, and its x bounds are 2000 apart, so
  // clamping is tested at the extremes.
  RouterNode& a = rig.add(kPeerA, {.config = speedy, .screen = {2147481647, -2147483647 - 1, 2147483647, -2147482648}});
  core::Config edges;
  edges.edges.push_back({"left", kPeerA});
  home.router->updateConfig(edges);
  home.router->offerFocus(kPeerA, "screen edge");
  // Home reaches A through its left edge, so the offer names the opposite edge, "right", as A's
  // return edge.
  ASSERT_EQ(rig.trace(kHome, kPeerA), (Trace{"FocusOffer e=1 r=screen edge edge=right"}));
  const int64_t huge = int64_t{1} << 62;
  // Every delta is scaled ×3 and clamped, x toward the left and y at its limit. The left button is
  // held throughout, so all four are injected and none releases focus.
  for (int64_t d : {-huge, -huge, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
    a.router->onMessage(kHome, core::router::makePointer(d, huge, core::kButtonLeft, 0, 0, 0, 1));
  }
  EXPECT_EQ(a.injector->pointers().size(), 4u) << "a held button never leaves through the edge";
  // The cursor sits at the left end; 2000 pixels right is the last column, 2001 is past it.
  a.router->onMessage(kHome, core::router::makePointer(666, 0, 0, 0, 0, 0, 1));  // x3 = 1998
  a.router->onMessage(kHome, core::router::makePointer(0, huge, 0, 0, 0, 0, 1));
  EXPECT_EQ(a.injector->pointers().size(), 6u);
  EXPECT_EQ(rig.trace(kPeerA, kHome), (Trace{"FocusAccept e=1"}));
  // 1×3 more gives 2001, past the last column at 2000. A releases focus with reason edge instead
  // of injecting the event, so the count stays at 6.
  a.router->onMessage(kHome, core::router::makePointer(1, 0, 0, 0, 0, 0, 1));  // x3: 2001
  EXPECT_EQ(rig.trace(kPeerA, kHome), (Trace{"FocusAccept e=1", "FocusRelease e=1 r=edge"}));
  EXPECT_EQ(a.injector->pointers().size(), 6u);
}

TEST(InputRouterPointerThreads, WheelsAndButtonsOfReceivedPointersTakeTheirLowBits) {
  RouterRig rig;
  RouterNode& home = rig.add(kHome);
  RouterNode& a = rig.add(kPeerA);
  home.router->offerFocus(kPeerA, "app");
  core::Message m(core::MsgType::Pointer);
  // Tags 35 and 36 (buttons and changed buttons, in makePointer's order) keep only their low 8
  // bits, so 0x101 and 0x201 both give 1. Tags 37 and 38 keep their low 32 bits as signed, giving
  // -120 and INT32_MIN. With no tags 33 or 34, dx is 0; tag 15 is the epoch.
  m.setU64(35, 0x101).setU64(36, 0x201).setU64(37, 0x1'FFFF'FF88).setU64(38, 0x0000'0000'8000'0000).setU64(15, 1);
  a.router->onMessage(kHome, m);
  ASSERT_EQ(a.injector->pointers().size(), 1u);
  const core::PointerEvent p = a.injector->pointers()[0];
  EXPECT_EQ(p.dx, 0);
  EXPECT_EQ(p.buttons, 1);
  EXPECT_EQ(p.changedButtons, 1);
  EXPECT_EQ(p.wheel, -120);
  EXPECT_EQ(p.hwheel, -2147483647 - 1);
  EXPECT_EQ(a.status().eventsReceived, 1u);
}

}  // namespace
}  // namespace zorvane::test
