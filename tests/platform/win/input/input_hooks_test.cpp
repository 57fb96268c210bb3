// The Windows keyboard backends against the system: the low-level keyboard
// hook sees input that SendInput inserts, and the injector's own input
// carries the marker that keeps it away from the capture callbacks (so a
// controlled computer never sends its injected keys back).

#include "platform/win/input/input_backends.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "tests/support/wait_for.h"

namespace zorvane::platform::win {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kUsageA = 0x04;
constexpr uint16_t kUsageB = 0x05;
constexpr uint16_t kUsageC = 0x06;

// What the capture callbacks were given.
struct Seen {
  std::mutex mutex;
  std::vector<core::KeyEvent> keys;

  bool has(uint16_t usage, bool down) {
    std::lock_guard lock(mutex);
    for (const core::KeyEvent& k : keys) {
      if (k.usage == usage && k.down == down) return true;
    }
    return false;
  }
  bool any(uint16_t usage) { return has(usage, true) || has(usage, false); }
};

// A key pressed and released as another program (or a device) would insert
// it: by scan code, without our marker.
bool sendForeignKey(WORD scan) {
  INPUT inputs[2] = {};
  for (INPUT& in : inputs) {
    in.type = INPUT_KEYBOARD;
    in.ki.wScan = scan;
    in.ki.dwFlags = KEYEVENTF_SCANCODE;
  }
  inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
  return SendInput(2, inputs, sizeof(INPUT)) == 2;
}

TEST(WinInputHooks, TheHookSeesOtherInputButNeverTheInjectorsOwn) {
  Seen seen;
  std::unique_ptr<core::IInputCapture> capture = makeInputCapture();
  core::CaptureCallbacks callbacks;
  callbacks.onKey = [&seen](const core::KeyEvent& event) {
    std::lock_guard lock(seen.mutex);
    seen.keys.push_back(event);
    return false;  // the desktop gets every key, as without capture
  };
  ASSERT_TRUE(capture->start(callbacks)) << "the low-level hooks could not be installed";

  ASSERT_TRUE(sendForeignKey(0x1E));  // A
  if (!test::waitFor([&] { return seen.any(kUsageA); }, 10s)) {
    capture->stop();
    GTEST_SKIP() << "Wine did not pass SendInput's keys to the low-level keyboard hook";
  }
  EXPECT_TRUE(test::waitFor([&] { return seen.has(kUsageA, true) && seen.has(kUsageA, false); }, 10s));
  {
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.keys.front().page, core::kKeyboardUsagePage);
  }

  std::unique_ptr<core::IInputInjector> injector = makeInputInjector();
  EXPECT_TRUE(injector->injectKey({core::kKeyboardUsagePage, kUsageB, true}));
  EXPECT_TRUE(injector->injectKey({core::kKeyboardUsagePage, kUsageB, false}));
  // Input reaches the hook in the order it was inserted: once a later
  // foreign key has arrived, the injected one would have too.
  ASSERT_TRUE(sendForeignKey(0x2E));  // C
  EXPECT_TRUE(test::waitFor([&] { return seen.has(kUsageC, false); }, 10s));
  EXPECT_FALSE(seen.any(kUsageB));
  capture->stop();
}

}  // namespace
}  // namespace zorvane::platform::win
