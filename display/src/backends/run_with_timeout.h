#pragma once
// Runs one blocking call on its own detached thread and waits for it at most
// a time limit. DDC/CI calls cannot be cancelled: a monitor that stops
// answering (or a dock that swallows the I2C traffic) can block a call for
// ever, so the caller gives up at the limit and the thread is left to finish
// whenever the system lets it. The call object must therefore own copies of
// everything it touches (never a reference to its caller), and whatever the
// call returns after the caller gave up is dropped.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace zorvane::display {

// Starts fn on a new thread that nobody joins. May throw (std::system_error
// when the process cannot make another thread): runWithTimeout turns that
// into a value.
using ThreadLauncher = std::function<void(std::function<void()> fn)>;

// A detached std::thread.
ThreadLauncher detachedThreadLauncher();

enum class TimedRunStatus {
  done,          // the call returned within the limit; value holds its result
  timedOut,      // the limit passed first; the call goes on without a waiter
  threadFailed,  // no thread could be started; the call never ran
};

template <class Out>
struct TimedRun {
  TimedRunStatus status = TimedRunStatus::timedOut;
  std::optional<Out> value;
  std::string threadError;  // what the launcher reported, for threadFailed
};

namespace detail {
// Threads started by runWithTimeout that have not yet finished, including
// those whose caller gave up. Decremented as the thread's very last step,
// after it has dropped everything it owned.
extern std::atomic<int> liveTimedCalls;
}  // namespace detail

// How many call threads are still running (tests wait for 0 before the
// process's globals go away).
int liveTimedCallThreads();

template <class Out, class F>
TimedRun<Out> runWithTimeout(F&& call, std::chrono::milliseconds limit, const ThreadLauncher& launch) {
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Out> value;
    bool done = false;
  };
  struct Job {
    std::shared_ptr<State> state;
    std::decay_t<F> call;
  };

  auto state = std::make_shared<State>();
  auto job = std::make_shared<Job>(Job{state, std::forward<F>(call)});
  TimedRun<Out> run;

  detail::liveTimedCalls.fetch_add(1);
  try {
    launch([job]() mutable {
      // Take the job out of the function object, so that everything the call
      // owns is released here, before the thread counts itself out.
      std::shared_ptr<Job> mine = std::move(job);
      Out out = mine->call();
      {
        std::lock_guard lock(mine->state->mutex);
        mine->state->value = std::move(out);
        mine->state->done = true;
      }
      mine->state->cv.notify_all();
      mine.reset();
      detail::liveTimedCalls.fetch_sub(1);
    });
  } catch (const std::system_error& e) {
    detail::liveTimedCalls.fetch_sub(1);
    run.status = TimedRunStatus::threadFailed;
    run.threadError = e.what();
    return run;
  } catch (const std::bad_alloc&) {
    detail::liveTimedCalls.fetch_sub(1);
    run.status = TimedRunStatus::threadFailed;
    run.threadError = "out of memory";
    return run;
  }
  job.reset();

  // Saturate instead of overflowing for a limit beyond the clock's range.
  const auto now = std::chrono::steady_clock::now();
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::time_point::max() - now);
  const auto wait = limit.count() < 0 ? std::chrono::milliseconds(0) : limit;
  const auto deadline = wait >= room ? std::chrono::steady_clock::time_point::max() : now + wait;
  std::unique_lock lock(state->mutex);
  state->cv.wait_until(lock, deadline, [&] { return state->done; });
  if (state->done && state->value) {
    run.status = TimedRunStatus::done;
    run.value = std::move(state->value);
  }
  return run;
}

}  // namespace zorvane::display
