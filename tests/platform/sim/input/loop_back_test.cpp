// Injection and capture on one desktop: what this program injects goes
// through its own hooks and must pass them untouched, while the user's own
// input is still captured.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/src/input/hook_events.h"
#include "platform/sim/input/hook_port.h"
#include "platform/sim/input/send_input_port.h"

namespace zorvane::platform::sim {
namespace {

// Members are initialised in the order they are declared, so host and sender must stay above the
// capture and injector that are built from them.
class LoopBackThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    // Linking the sender to the host makes every item it inserts pass through the host's hooks,
    // the path under test.
    sender->loopBackTo(host);
    core::CaptureCallbacks cb;
    // Each callback counts and returns true, which swallows the event: the cursor check after the
    // user's move relies on that.
    cb.onKey = [this](const core::KeyEvent&) {
      ++keysCaptured;
      return true;
    };
    cb.onPointer = [this](const core::PointerEvent&) {
      ++pointersCaptured;
      return true;
    };
    ASSERT_TRUE(capture->start(cb));
  }

  std::shared_ptr<SimHookHost> host = std::make_shared<SimHookHost>();
  std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
  std::unique_ptr<core::IInputCapture> capture = makeInputCapture(host);
  std::unique_ptr<core::IInputInjector> injector = makeInputInjector(sender);
  // Atomic, because the callbacks run on whichever thread drives the host.
  std::atomic<int> keysCaptured{0};
  std::atomic<int> pointersCaptured{0};
};

TEST_F(LoopBackThreads, InjectedInputPassesTheHooksAndTheUsersIsCaptured) {
  host->setCursor({500, 500});
  // No callback may fire for these keys or the pointer event below: the hooks let injected input
  // through.
  EXPECT_TRUE(injector->injectKey({7, 0xE4, true}));
  EXPECT_TRUE(injector->injectKey({7, 0x04, true}));
  core::PointerEvent ev;
  ev.dx = 7;
  ev.dy = -4;
  ev.buttons = core::kButtonLeft | core::kButtonX2;
  // Only X2 changed, so only an X2 press is sent; left is held but not pressed again.
  ev.changedButtons = core::kButtonX2;
  ev.wheel = -core::kWheelNotch;
  ev.hwheel = core::kWheelNotch;
  EXPECT_TRUE(injector->injectPointer(ev));
  injector->releaseAll();

  EXPECT_EQ(keysCaptured.load(), 0);
  EXPECT_EQ(pointersCaptured.load(), 0);
  // The injected motion reached the desktop: it was not swallowed.
  EXPECT_EQ(host->cursor(), (core::CursorPoint{507, 496}));
  for (const core::SendInputItem& item : sender->inserted()) {
    // Every inserted item carries the marker, which is how the hooks tell injected input from the
    // user's.
    EXPECT_EQ(item.extraInfo, core::kInjectedInputMarker);
  }

  // The user's own keys and mouse are captured and swallowed.
  EXPECT_TRUE(host->pushKey({core::KeyMessage::KeyDown, 0x41, 0x1E, false, 0}));
  // The user's input is pushed straight into the host rather than sent, so it is counted once
  // each, and the move is swallowed, so the cursor stays put.
  EXPECT_TRUE(host->moveMouse(3, 3));
  EXPECT_EQ(keysCaptured.load(), 1);
  EXPECT_EQ(pointersCaptured.load(), 1);
  EXPECT_EQ(host->cursor(), (core::CursorPoint{507, 496}));  // swallowed: no motion
}

// 300 down and up pairs of the user's must all be captured (600), while the 900 injected items in
// between reach no callback.
TEST_F(LoopBackThreads, InjectionWhileTheUserTypesOnAnotherThread) {
  std::thread user([&] {
    for (int i = 0; i < 300; ++i) {
      EXPECT_TRUE(host->pushKey({core::KeyMessage::KeyDown, 0x41, 0x1E, false, 0}));
      EXPECT_TRUE(host->pushKey({core::KeyMessage::KeyUp, 0x41, 0x1E, false, 0}));
    }
  });
  for (int i = 0; i < 300; ++i) {
    EXPECT_TRUE(injector->injectKey({7, 0x05, true}));
    EXPECT_TRUE(injector->injectKey({7, 0x05, false}));
    core::PointerEvent ev;
    ev.dx = 1;
    EXPECT_TRUE(injector->injectPointer(ev));
  }
  user.join();
  EXPECT_EQ(keysCaptured.load(), 600);
  EXPECT_EQ(pointersCaptured.load(), 0);
}

TEST_F(LoopBackThreads, OnlyTheInsertedPartReachesTheHooks) {
  host->setCursor({100, 100});
  // The next send reports only one of its items inserted.
  sender->planInserted({1});
  core::PointerEvent ev;
  ev.dx = 10;
  ev.buttons = core::kButtonLeft;
  ev.changedButtons = core::kButtonLeft;
  // The move and the left press go in one call of two items; since only the first got in, the
  // cursor moves to 110 and injectPointer reports failure.
  EXPECT_FALSE(injector->injectPointer(ev));
  EXPECT_EQ(host->cursor(), (core::CursorPoint{110, 100}));
  auto calls = sender->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].inputs.size(), 2u);
  EXPECT_EQ(calls[0].inserted, 1u);
}

}  // namespace
}  // namespace zorvane::platform::sim
