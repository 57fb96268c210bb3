// Locking the cursor of the simulated capture delivers no input: the router
// locks it while holding its own mutex, from the network thread (an accepted
// offer) and from the hook thread itself (an emergency hotkey unlocks it). A
// lock that waited for the hook thread, or ran the hooks from within, would
// deadlock the router.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/src/input/hook_events.h"
#include "platform/sim/input/hook_port.h"

namespace zorvane::platform::sim {
namespace {

using namespace std::chrono_literals;

TEST(SimCursorLockThreads, LockingNeitherWaitsForTheHookThreadNorDeliversEvents) {
  auto host = std::make_shared<SimHookHost>();
  std::unique_ptr<core::IInputCapture> capture = makeInputCapture(host);
  std::atomic<int> pointers{0};
  std::promise<void> entered;
  std::promise<void> leave;
  std::shared_future<void> leaveSignal = leave.get_future().share();
  std::atomic<bool> blockNext{false};
  std::atomic<int> nestedLocks{0};
  core::CaptureCallbacks cb;
  cb.onKey = [&](const core::KeyEvent&) {
    // From the hook thread itself, as an emergency hotkey does.
    capture->setCursorLocked(true);
    capture->setCursorLocked(false);
    nestedLocks.fetch_add(1);
    return true;
  };
  cb.onPointer = [&](const core::PointerEvent&) {
    pointers.fetch_add(1);
    if (blockNext.exchange(false)) {
      entered.set_value();
      leaveSignal.wait();
    }
    return true;
  };
  ASSERT_TRUE(capture->start(cb));

  // The hook thread is busy inside a callback; locking from another thread
  // must still return at once.
  blockNext = true;
  std::thread mover([&] { host->moveMouse(1, 1); });
  entered.get_future().wait();
  auto locker = std::async(std::launch::async, [&] {
    capture->setCursorLocked(true);
    capture->setCursorLocked(false);
    capture->setCursorLocked(true);
  });
  EXPECT_EQ(locker.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pointers.load(), 1) << "locking delivered an event";
  leave.set_value();
  mover.join();
  EXPECT_TRUE(host->clip().has_value());

  // Locking from inside a callback neither re-enters the hooks nor hangs.
  EXPECT_TRUE(host->pushKey({core::KeyMessage::KeyDown, 0x41, 0x1E, false, 0}));
  EXPECT_EQ(nestedLocks.load(), 1);
  EXPECT_EQ(pointers.load(), 1);
  capture->stop();
  EXPECT_FALSE(host->clip().has_value());
}

}  // namespace
}  // namespace zorvane::platform::sim
