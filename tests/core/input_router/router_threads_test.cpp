// The hook thread, the pointer thread, the network thread and the user
// interface all at one router for 2 s (run under ThreadSanitizer): no race, no
// deadlock, and once everyone has let go nothing is left pressed anywhere.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/input_router/router_rig.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

TEST(InputRouterThreads, HookPointerNetworkAndUserInterfaceThreadsAtOnce) {
  RouterRig rig(WireMode::Threaded, /*manualClock=*/false);
  core::Config homeConfig;
  homeConfig.edges.push_back({"right", kPeerA});
  RouterNode& home = rig.add(kHome, {.capture = true, .config = homeConfig});
  RouterNode& a = rig.add(kPeerA);
  RouterNode& b = rig.add(kPeerB);
  home.setReady({kPeerA, kPeerB});

  // The user interface's loop below decides when all stop.
  std::atomic<bool> stop{false};
  auto running = [&] { return !stop.load(); };

  // This computer's user, through the hooks (the capture's hook thread runs
  // the router's callbacks; the router's pointer thread flushes motion).
  std::thread user([&] {
    std::minstd_rand rng(7);
    const uint16_t keys[] = {kUsageA, kUsageC, kUsageCtrl, kUsageShift, kUsageAlt, kUsageRight, kUsageLeft};
    while (running()) {
      switch (rng() % 8) {
        case 0: home.press(keys[rng() % 7]); break;
        case 1: home.release(keys[rng() % 7]); break;
        case 2:  // next
          home.press(kUsageCtrl);
          home.press(kUsageAlt);
          home.press(kUsageRight);
          home.release(kUsageRight);
          home.release(kUsageAlt);
          home.release(kUsageCtrl);
          break;
        case 3: home.mouse(rng() % 2 ? core::MouseMessage::LeftDown : core::MouseMessage::LeftUp); break;
        case 4: home.mouse(core::MouseMessage::Wheel, 120u << 16); break;
        default: home.move(static_cast<int32_t>(rng() % 41) - 20, static_cast<int32_t>(rng() % 41) - 20); break;
      }
    }
  });

  // Another computer controls this one now and then: its Key and Pointer
  // messages reach this router on the network thread.
  std::thread other([&] {
    std::minstd_rand rng(11);
    while (running()) {
      switch (rng() % 6) {
        case 0: b.router->offerFocus(kHome, "app"); break;
        case 1: b.router->returnFocusToLocal("app"); break;
        case 2: b.router->onKey({7, static_cast<uint16_t>(kUsageA + rng() % 3), rng() % 2 == 0}); break;
        case 3: {
          core::PointerEvent ev;
          ev.buttons = static_cast<uint8_t>(rng() % 2);
          ev.changedButtons = core::kButtonLeft;
          b.router->onPointer(ev);
          break;
        }
        default: {
          core::PointerEvent ev;
          ev.dx = 3;
          ev.dy = -2;
          b.router->onPointer(ev);
          break;
        }
      }
      std::this_thread::sleep_for(200us);
    }
  });

  // The user interface, the scene thread and the agent's timer. At least
  // 2 s of it, and on a loaded machine on until every path checked at the
  // end has had its turn (within the usual patience).
  const auto start = std::chrono::steady_clock::now();
  std::minstd_rand rng(3);
  int rounds = 0;
  auto everyPathRan = [&] {
    return rounds > 100 && home.status().eventsSent > 0 &&
           a.status().eventsReceived + b.status().eventsReceived > 0 && home.status().eventsReceived > 0;
  };
  for (;;) {
    switch (rng() % 9) {
      case 0: home.router->offerFocus(kPeerA, "app"); break;
      case 1: home.router->offerFocus(kPeerB, "scene"); break;
      case 2: home.router->returnFocusToLocal("app"); break;
      case 3: home.router->cycleFocus(rng() % 2 ? 1 : -1); break;
      case 4: home.router->checkOfferTimeout(); break;
      case 5: a.router->giveControlBack("returned from this computer"); break;
      case 6: home.router->giveControlBack("returned from this computer"); break;
      case 7: {
        core::Config c = homeConfig;
        c.pointer_speed = 1.0 + (rng() % 3);
        home.router->updateConfig(c);
        break;
      }
      default: (void)home.router->status(); break;
    }
    ++rounds;
    std::this_thread::sleep_for(1ms);
    const auto now = std::chrono::steady_clock::now();
    if (now - start >= 2s && (everyPathRan() || now - start >= 2s + kOutcomeWait)) break;
  }
  stop = true;
  user.join();
  other.join();

  // Everyone lets go.
  ASSERT_TRUE(rig.waitIdle());
  for (uint16_t usage : {kUsageA, kUsageC, kUsageCtrl, kUsageShift, kUsageAlt, kUsageRight, kUsageLeft}) {
    home.release(usage);
  }
  home.mouse(core::MouseMessage::LeftUp);
  home.router->returnFocusToLocal("done");
  b.router->returnFocusToLocal("done");
  ASSERT_TRUE(rig.waitIdle());
  a.router->giveControlBack("done");
  home.router->giveControlBack("done");
  ASSERT_TRUE(rig.waitIdle());

  for (RouterNode* node : {&home, &a, &b}) {
    SCOPED_TRACE(node->id);
    EXPECT_TRUE(node->injector->pressed().empty());
    EXPECT_EQ(node->injector->heldButtons(), 0);
    EXPECT_TRUE(node->status().controlledBy.empty());
  }
  EXPECT_EQ(home.status().state, core::RouterState::Local);
  EXPECT_GT(rounds, 100);
  EXPECT_GT(home.status().eventsSent, 0u);
  EXPECT_GT(a.status().eventsReceived + b.status().eventsReceived, 0u);
  EXPECT_GT(home.status().eventsReceived, 0u);
}

}  // namespace
}  // namespace zorvane::test
