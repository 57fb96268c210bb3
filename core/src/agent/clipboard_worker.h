#pragma once
// The agent's clipboard thread: ClipboardSync::poll every period
// (kClipboardPollPeriod) and whenever the sync asks for it (an item arrived,
// an offer wants an answer, a peer connected or got focus). Reading and
// writing the clipboard can take long (a large item; on Windows the program
// that copied renders the content only when it is asked for it), and the
// network thread, which also carries every link's heartbeats, must never
// wait for that.
//
// The period keeps the grid the agent's other timers keep (tick_grid.h).
// Without a clipboard there is nothing to look at: the thread then sleeps
// until it is woken. Wakes are not queued: one asked for while a poll is
// pending is that poll.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zorvane::core {

// How often the clipboard is looked at while nothing wakes the worker.
inline constexpr std::chrono::milliseconds kClipboardPollPeriod{300};

class ClipboardWorker {
 public:
  ClipboardWorker() = default;
  ~ClipboardWorker() { stop(); }
  ClipboardWorker(const ClipboardWorker&) = delete;
  ClipboardWorker& operator=(const ClipboardWorker&) = delete;

  // Starts the thread, which calls poll after each wake, and every period
  // when periodic.
  void start(std::function<void()> poll, std::chrono::milliseconds period, bool periodic);
  // Any thread; returns at once.
  void wake();
  // Joins the thread after the poll in progress, if any.
  void stop();

 private:
  void run();

  std::function<void()> poll_;
  std::chrono::milliseconds period_ = kClipboardPollPeriod;
  bool periodic_ = true;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  bool woken_ = false;
  bool stopping_ = false;
};

}  // namespace zorvane::core
