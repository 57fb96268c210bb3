// The Windows single-instance guard in this process, with a thread playing
// the running copy: it owns the mutex and, unless it is still starting, has
// the notification-area window, whose messages it takes, or not (its loop
// hangs, or the process is stopped). A later start ends once the copy
// answers; when the copy ends without answering (killed, crashed), the
// mutex is abandoned and the later start takes it; when it neither answers
// nor ends, the start gives up after its limit and says why.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/src/ui/tray/single_instance.h"
#include "app/src/ui/tray/tray_rules.h"
#include "platform/win/ui/win_tray_icon.h"
#include "tests/support/wait_for.h"

namespace zorvane::ui {
namespace {

using namespace std::chrono_literals;

class RunningCopy {
 public:
  enum class Window { None, TakesMessages, TakesNone };

  explicit RunningCopy(Window window) {
    thread_ = std::thread([this, window] {
      guard_ = std::make_unique<SingleInstance>();
      if (window != Window::None) {
        TrayCallbacks callbacks;
        callbacks.onShow = [this] { ++shows; };
        tray_ = makeWinTrayIcon(callbacks, [](DWORD, NOTIFYICONDATAW&) { return true; });
      }
      ready_ = guard_->first;
      started_ = true;
      while (!end_.load()) {
        if (window == Window::TakesMessages) {
          (void)MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
          MSG msg;
          while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        } else {
          Sleep(10);
        }
      }
      // Ends as a killed copy does: its window goes with its thread, and
      // the mutex it owns is left abandoned, not released.
      tray_.reset();
    });
    while (!started_.load()) Sleep(1);
  }
  ~RunningCopy() {
    end();
    guard_.reset();  // closes the handle; the release fails here, as it must
  }
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;

  bool ready() const { return ready_; }
  void end() {
    end_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<int> shows{0};

 private:
  std::unique_ptr<SingleInstance> guard_;
  std::unique_ptr<TrayIcon> tray_;
  std::atomic<bool> started_{false};
  std::atomic<bool> end_{false};
  bool ready_ = false;
  std::thread thread_;
};

TEST(WinSingleInstance, ALaterStartEndsOnceTheRunningCopyAnswers) {
  RunningCopy copy(RunningCopy::Window::TakesMessages);
  ASSERT_TRUE(copy.ready()) << "the copy did not get the mutex";
  struct Case {
    const char* name;
    bool show;
    int shows;
  };
  const Case cases[] = {{"a start", true, 1}, {"a start in the background", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = copy.shows.load();
    SingleInstance later;
    EXPECT_FALSE(later.first);
    std::string why;
    EXPECT_EQ(later.awaitTurn(c.show, SingleInstance::kTurnLimit, why), SingleInstance::Turn::Answered) << why;
    EXPECT_FALSE(later.first);
    EXPECT_EQ(copy.shows.load() - before, c.shows) << "answered before it acted";
  }
}

// The user's case on Windows: the running copy is killed while a later
// start asks it, or is still starting and has no window yet, and ends.
TEST(WinSingleInstance, ALaterStartTakesTheMutexOfACopyThatEndsWithoutAnswering) {
  struct Case {
    const char* name;
    RunningCopy::Window window;
  };
  const Case cases[] = {
      {"no window yet", RunningCopy::Window::None},
      {"a window whose thread takes no message", RunningCopy::Window::TakesNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningCopy copy(c.window);
    ASSERT_TRUE(copy.ready());
    std::atomic<bool> ended{false};
    std::thread ending([&] {
      // Long enough for the start to have asked and be waiting, if it
      // would rather end or give up.
      Sleep(300);
      ended = true;
      copy.end();
    });
    SingleInstance later;
    ASSERT_FALSE(later.first);
    std::string why;
    EXPECT_EQ(later.awaitTurn(true, SingleInstance::kTurnLimit, why), SingleInstance::Turn::Taken) << why;
    EXPECT_TRUE(ended.load()) << "the start did not wait for the copy to end";
    EXPECT_TRUE(later.first);
    ending.join();
    EXPECT_EQ(copy.shows.load(), 0);
  }
}

TEST(WinSingleInstance, ALaterStartBesideACopyThatNeitherAnswersNorEndsSaysWhyAfterTheLimit) {
  struct Case {
    const char* name;
    RunningCopy::Window window;
  };
  const Case cases[] = {
      {"no window", RunningCopy::Window::None},
      {"a window whose thread takes no message", RunningCopy::Window::TakesNone},
  };
  constexpr std::chrono::milliseconds kLimit = 2000ms;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningCopy copy(c.window);
    ASSERT_TRUE(copy.ready());
    SingleInstance later;
    ASSERT_FALSE(later.first);
    std::string why;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(later.awaitTurn(true, kLimit, why), SingleInstance::Turn::Stuck);
    const auto waited = std::chrono::steady_clock::now() - began;
    // The system's tick counts in steps of up to 16 ms.
    EXPECT_GE(waited, kLimit - 20ms) << "gave up before the limit";
    EXPECT_LT(waited, kLimit + test::kOutcomeWait) << "went on long after the limit";
    EXPECT_FALSE(later.first);
    EXPECT_EQ(why,
              "the Zorvane already running in this session neither answered nor ended within 2 s; end it, then "
              "start Zorvane again");
  }
}

}  // namespace
}  // namespace zorvane::ui
