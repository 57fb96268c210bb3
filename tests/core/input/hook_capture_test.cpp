#include "core/src/input/hook_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/sim/input/hook_port.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {
namespace {

using platform::sim::SimHookHost;

RawKeyHook keyDown(uint32_t scan, bool extended = false, std::uintptr_t extra = 0) {
  return RawKeyHook{KeyMessage::KeyDown, 0, scan, extended, extra};
}

RawMouseHook mouseAt(MouseMessage message, int32_t x, int32_t y, uint32_t data = 0,
                     std::uintptr_t extra = 0) {
  return RawMouseHook{message, x, y, data, extra};
}

// What the callbacks saw, and on which thread. Swallows what it is told to.
struct Recorder {
  std::mutex mutex;
  std::vector<KeyEvent> keys;
  std::vector<PointerEvent> pointers;
  std::vector<std::thread::id> threads;
  std::atomic<bool> swallowKeys{true};
  std::atomic<bool> swallowPointers{true};

  CaptureCallbacks callbacks() {
    CaptureCallbacks cb;
    cb.onKey = [this](const KeyEvent& ev) {
      std::lock_guard lock(mutex);
      keys.push_back(ev);
      threads.push_back(std::this_thread::get_id());
      return swallowKeys.load();
    };
    cb.onPointer = [this](const PointerEvent& ev) {
      std::lock_guard lock(mutex);
      pointers.push_back(ev);
      threads.push_back(std::this_thread::get_id());
      return swallowPointers.load();
    };
    return cb;
  }
  std::vector<KeyEvent> keysSeen() {
    std::lock_guard lock(mutex);
    return keys;
  }
  std::vector<PointerEvent> pointersSeen() {
    std::lock_guard lock(mutex);
    return pointers;
  }
};

class HookCaptureThreads : public ::testing::Test {
 protected:
  std::shared_ptr<SimHookHost> host = std::make_shared<SimHookHost>();
  std::unique_ptr<IInputCapture> capture = platform::sim::makeInputCapture(host);
  Recorder recorder;
};

TEST_F(HookCaptureThreads, CallbacksRunOnTheHookThreadAndDecideSwallowing) {
  ASSERT_TRUE(capture->start(recorder.callbacks()));
  EXPECT_TRUE(host->hooksInstalled());

  EXPECT_TRUE(host->pushKey(keyDown(0x1D, true)));
  recorder.swallowKeys = false;
  EXPECT_FALSE(host->pushKey(RawKeyHook{KeyMessage::SysKeyUp, 0xA4, 0x38, false, 0}));
  EXPECT_TRUE(host->pushMouse(mouseAt(MouseMessage::XDown, 4, 5, 0x00020000)));
  recorder.swallowPointers = false;
  EXPECT_FALSE(host->pushMouse(mouseAt(MouseMessage::Wheel, 4, 5, 0xFF880000)));

  auto keys = recorder.keysSeen();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].usage, 0xE4);
  EXPECT_TRUE(keys[0].down);
  EXPECT_EQ(keys[1].usage, 0xE2);
  EXPECT_FALSE(keys[1].down);
  auto pointers = recorder.pointersSeen();
  ASSERT_EQ(pointers.size(), 2u);
  EXPECT_EQ(pointers[0].buttons, kButtonX2);
  EXPECT_EQ(pointers[0].changedButtons, kButtonX2);
  EXPECT_EQ(pointers[1].buttons, kButtonX2);  // the mask is kept across events
  EXPECT_EQ(pointers[1].wheel, -kWheelNotch);
  EXPECT_TRUE(pointers[1].hasPosition);

  for (std::thread::id id : recorder.threads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, host->hookThread());
  }
}

TEST_F(HookCaptureThreads, InjectedEventsAndUnknownKeysPassWithoutCallbacks) {
  ASSERT_TRUE(capture->start(recorder.callbacks()));
  EXPECT_FALSE(host->pushKey(keyDown(0x1E, false, kInjectedInputMarker)));
  EXPECT_FALSE(host->pushMouse(mouseAt(MouseMessage::LeftDown, 1, 1, 0, kInjectedInputMarker)));
  EXPECT_FALSE(host->moveMouse(10, 10, kInjectedInputMarker));
  EXPECT_FALSE(host->pushKey(keyDown(0x7E)));  // no usage for this scan code
  EXPECT_TRUE(recorder.keysSeen().empty());
  EXPECT_TRUE(recorder.pointersSeen().empty());

  // Any other extra information is someone else's input: captured.
  EXPECT_TRUE(host->pushKey(keyDown(0x1E, false, kInjectedInputMarker + 1)));
  EXPECT_EQ(recorder.keysSeen().size(), 1u);
}

TEST_F(HookCaptureThreads, EmptyOrThrowingCallbacksLetEventsPass) {
  CaptureCallbacks cb;
  cb.onPointer = [](const PointerEvent&) -> bool { throw std::runtime_error("callback failed"); };
  ASSERT_TRUE(capture->start(cb));
  EXPECT_FALSE(host->pushKey(keyDown(0x1E)));
  EXPECT_FALSE(host->moveMouse(3, 3));
}

TEST_F(HookCaptureThreads, SecondStartKeepsTheFirstCallbacks) {
  ASSERT_TRUE(capture->start(recorder.callbacks()));
  std::atomic<int> secondCalls{0};
  CaptureCallbacks second;
  second.onKey = [&](const KeyEvent&) {
    ++secondCalls;
    return false;
  };
  EXPECT_TRUE(capture->start(second));
  EXPECT_TRUE(host->pushKey(keyDown(0x1E)));
  EXPECT_EQ(secondCalls.load(), 0);
  EXPECT_EQ(recorder.keysSeen().size(), 1u);
}

TEST_F(HookCaptureThreads, FailedInstallIsLoggedAndAStartAfterItWorks) {
  host->failInstall(1428);
  EXPECT_FALSE(capture->start(recorder.callbacks()));
  EXPECT_FALSE(host->hooksInstalled());
  EXPECT_FALSE(host->pushKey(keyDown(0x1E)));
  EXPECT_TRUE(recorder.keysSeen().empty());
  bool logged = false;
  for (const LogEntry& e : Logger::instance().recent(Logger::kRingSize)) {
    if (e.message == "SetWindowsHookEx failed (1428)") {
      logged = true;
      EXPECT_EQ(e.level, LogLevel::Error);
      EXPECT_EQ(e.component, "input");
    }
  }
  EXPECT_TRUE(logged);

  // The failed start ended its hook thread; starting again works.
  EXPECT_EQ(host->hookThread(), std::thread::id());
  host->failInstall(0);
  ASSERT_TRUE(capture->start(recorder.callbacks()));
  EXPECT_TRUE(host->hooksInstalled());
  EXPECT_TRUE(host->pushKey(keyDown(0x1E)));
  EXPECT_EQ(recorder.keysSeen().size(), 1u);
}

// The keyboard hook goes in and the mouse hook is refused: the start fails
// and leaves nothing installed, so no key reaches the callbacks (before, the
// keyboard hook stayed live behind the failed start). A later start that
// gets both hooks works.
TEST_F(HookCaptureThreads, HalfInstalledHooksLeaveNothingInstalled) {
  host->failMouseInstall(1428);
  EXPECT_FALSE(capture->start(recorder.callbacks()));
  EXPECT_FALSE(host->hooksInstalled());
  EXPECT_EQ(host->hookThread(), std::thread::id()) << "the hook thread ended";
  EXPECT_FALSE(host->pushKey(keyDown(0x1E)));
  EXPECT_FALSE(HookCapture::dispatchKey(keyDown(0x1E)));
  EXPECT_TRUE(recorder.keysSeen().empty());

  host->failMouseInstall(0);
  ASSERT_TRUE(capture->start(recorder.callbacks()));
  EXPECT_TRUE(host->pushKey(keyDown(0x1E)));
  EXPECT_TRUE(host->moveMouse(2, 2));
  EXPECT_EQ(recorder.keysSeen().size(), 1u);
}

TEST_F(HookCaptureThreads, StopIsSafeAnyTimeAndEndsCapture) {
  capture->stop();
  capture->stop();
  ASSERT_TRUE(capture->start(recorder.callbacks()));
  capture->stop();
  capture->stop();
  EXPECT_FALSE(host->hooksInstalled());
  EXPECT_EQ(host->hookThread(), std::thread::id());
  EXPECT_FALSE(host->pushKey(keyDown(0x1E)));
  // The hook procedures find no capture once it stopped.
  EXPECT_FALSE(HookCapture::dispatchKey(keyDown(0x1E)));
  EXPECT_TRUE(recorder.keysSeen().empty());

  ASSERT_TRUE(capture->start(recorder.callbacks()));
  EXPECT_TRUE(host->pushKey(keyDown(0x1E)));
}

TEST_F(HookCaptureThreads, LockedCursorReportsDeltasFromTheLockPoint) {
  recorder.swallowPointers = false;
  ASSERT_TRUE(capture->start(recorder.callbacks()));
  host->setCursor({100, 100});
  EXPECT_FALSE(host->moveMouse(10, 0));  // previous point now (110, 100)

  capture->setCursorLocked(true);
  EXPECT_EQ(host->clip(), (ScreenRect{110, 100, 111, 101}));
  EXPECT_FALSE(host->moveMouse(5, -3));
  EXPECT_FALSE(host->moveMouse(5, -3));
  EXPECT_EQ(host->cursor(), (CursorPoint{110, 100}));  // the clip holds it
  EXPECT_FALSE(host->pushMouse(mouseAt(MouseMessage::LeftDown, 110, 100)));
  capture->setCursorLocked(true);  // no change: the lock point stays
  EXPECT_FALSE(host->moveMouse(-20, 40));

  capture->setCursorLocked(false);
  EXPECT_EQ(host->clip(), std::nullopt);
  EXPECT_FALSE(host->moveMouse(1, 1));  // measured from the last point seen before the lock

  auto p = recorder.pointersSeen();
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(std::make_pair(p[1].dx, p[1].dy), std::make_pair(5, -3));
  EXPECT_EQ(std::make_pair(p[2].dx, p[2].dy), std::make_pair(5, -3));
  EXPECT_EQ(std::make_pair(p[2].x, p[2].y), std::make_pair(115, 97));
  EXPECT_EQ(p[3].buttons, kButtonLeft);
  EXPECT_EQ(std::make_pair(p[4].dx, p[4].dy), std::make_pair(-20, 40));
  EXPECT_EQ(std::make_pair(p[5].dx, p[5].dy), std::make_pair(1, 1));
  EXPECT_EQ(host->cursor(), (CursorPoint{111, 101}));
}

TEST_F(HookCaptureThreads, EveryUnlockedEventMovesThePreviousPoint) {
  recorder.swallowPointers = false;
  ASSERT_TRUE(capture->start(recorder.callbacks()));
  EXPECT_FALSE(host->pushMouse(mouseAt(MouseMessage::LeftDown, 200, 200)));
  EXPECT_FALSE(host->pushMouse(mouseAt(MouseMessage::Wheel, 210, 190, 0x00780000)));
  EXPECT_FALSE(host->pushMouse(mouseAt(MouseMessage::Move, 211, 190)));
  auto p = recorder.pointersSeen();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(std::make_pair(p[2].dx, p[2].dy), std::make_pair(1, 0));
}

TEST_F(HookCaptureThreads, StopReleasesALockedCursor) {
  ASSERT_TRUE(capture->start(recorder.callbacks()));
  capture->setCursorLocked(true);
  ASSERT_TRUE(host->clip().has_value());
  capture->stop();
  EXPECT_EQ(host->clip(), std::nullopt);
  // Locking works again after a restart (the flag was cleared).
  ASSERT_TRUE(capture->start(recorder.callbacks()));
  capture->setCursorLocked(true);
  EXPECT_TRUE(host->clip().has_value());
}

TEST_F(HookCaptureThreads, DestroyingARunningCaptureEndsItsThread) {
  ASSERT_TRUE(capture->start(recorder.callbacks()));
  capture->setCursorLocked(true);
  capture.reset();
  EXPECT_FALSE(host->hooksInstalled());
  EXPECT_EQ(host->clip(), std::nullopt);
  EXPECT_FALSE(HookCapture::dispatchKey(keyDown(0x1E)));
}

TEST_F(HookCaptureThreads, ScreenBoundsArePermissionsAndNameAreTheBackends) {
  host->setVirtualScreen({-1920, -200, 2560, 1440});
  EXPECT_EQ(capture->screenBounds(), (ScreenRect{-1920, -200, 2560, 1440}));
  EXPECT_EQ(capture->backendName(), "sim-ll-hooks");
  EXPECT_EQ(capture->permissions().capturePermission, PermissionState::NotNeeded);
}

// Lock changes from other threads while the hook thread reports motion: the
// hook thread must see whole points and a consistent flag (ThreadSanitizer
// checks the rest).
TEST_F(HookCaptureThreads, CursorLockFromOtherThreadsWhileEventsFlow) {
  std::atomic<int> seen{0};
  CaptureCallbacks cb;
  cb.onPointer = [&](const PointerEvent& ev) {
    // Either locked (relative to the lock point) or not: motion is 1 pixel
    // from the previous point, or the distance from a lock point that is
    // somewhere on the path, never garbage from half a point.
    if (ev.dx > 4000 || ev.dx < -4000) ADD_FAILURE() << ev.dx;
    ++seen;
    return false;
  };
  ASSERT_TRUE(capture->start(cb));
  std::atomic<bool> done{false};
  std::vector<std::thread> lockers;
  for (int t = 0; t < 2; ++t) {
    lockers.emplace_back([&, t] {
      bool on = t == 0;
      while (!done.load()) {
        capture->setCursorLocked(on);
        on = !on;
        (void)capture->screenBounds();
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    host->pushMouse(mouseAt(MouseMessage::Move, i % 1900, (i * 7) % 1000));
  }
  done = true;
  for (auto& t : lockers) t.join();
  EXPECT_EQ(seen.load(), 2000);
  capture->stop();
  EXPECT_EQ(host->clip(), std::nullopt);
}

}  // namespace
}  // namespace zorvane::core
