// The agent's clipboard thread: polls on its period (only where there is a
// clipboard to look at) and whenever it is woken, one poll at a time, and
// stops after the poll in progress.

#include "core/src/agent/clipboard_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/wait_for.h"

namespace zorvane::core {
namespace {

using namespace std::chrono_literals;

TEST(ClipboardWorkerThreads, PollsOnItsPeriodAndWhenWokenOneAtATime) {
  std::atomic<int> polls{0};
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  ClipboardWorker worker;
  worker.start(
      [&] {
        if (inside.fetch_add(1) != 0) overlapped = true;
        std::this_thread::sleep_for(1ms);
        inside.fetch_sub(1);
        polls.fetch_add(1);
      },
      100ms, true);
  EXPECT_TRUE(test::waitFor([&] { return polls.load() >= 3; }, 10s)) << "no polls on the period";
  // Woken from several threads at once.
  const int before = polls.load();
  std::vector<std::thread> wakers;
  for (int t = 0; t < 4; ++t) {
    wakers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) worker.wake();
    });
  }
  for (std::thread& t : wakers) t.join();
  EXPECT_TRUE(test::waitFor([&] { return polls.load() > before; }, 10s));
  worker.stop();
  const int stopped = polls.load();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(polls.load(), stopped) << "a poll after stop";
  EXPECT_FALSE(overlapped);
}

TEST(ClipboardWorkerThreads, WithoutAClipboardItPollsOnlyWhenWoken) {
  std::atomic<int> polls{0};
  ClipboardWorker worker;
  worker.start([&] { polls.fetch_add(1); }, 50ms, false);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(polls.load(), 0);
  worker.wake();
  EXPECT_TRUE(test::waitFor([&] { return polls.load() == 1; }, 10s));
  worker.stop();
}

}  // namespace
}  // namespace zorvane::core
