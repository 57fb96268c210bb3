#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include "app/src/ui/tray/single_instance.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "platform/linux/ui/instance_channel.h"
#include "zorvane/core/data_dir.h"
#include "zorvane/core/logger.h"

namespace zorvane::ui {
namespace {

enum class Took { Held, Busy, Unenforced };

// Between two looks at the lock while waiting for an answer.
constexpr std::chrono::milliseconds kStep{100};

}  // namespace

struct SingleInstance::Guard {
  int fd = -1;  // holds the lock
  instance::Paths paths;
  ~Guard() {
    if (instance::heldPaths() == &paths) instance::setHeldPaths(nullptr);
    if (fd >= 0) instance::releaseLock(fd, paths.lock);
  }

  Took take() {
    // Close-on-exec: a child process (DDC worker, receiver) that outlives
    // this one must not keep the lock.
    bool busy = false;
    fd = instance::takeLock(paths.lock, busy);
    if (fd < 0) {
      if (busy) return Took::Busy;
      core::log(core::LogLevel::Warn, "agent", "single instance not enforced: cannot open " + paths.lock.string());
      return Took::Unenforced;
    }
    instance::setHeldPaths(&paths);
    // The locks of runs that ended without removing theirs (killed, or an
    // earlier version): each data folder ever used would leave one.
    (void)instance::removeStaleLocks(paths.folder);
    return Took::Held;
  }
};

SingleInstance::SingleInstance() {
  core::Result<instance::Paths> paths = instance::defaultPaths();
  if (!paths) {
    // Without a safe place for the lock there is no rule to enforce; the
    // peer port still keeps a second agent from starting.
    core::log(core::LogLevel::Warn, "agent", "single instance not enforced: " + paths.error());
    first = true;
    return;
  }
  guard_ = std::make_unique<Guard>();
  guard_->paths = std::move(*paths);
  first = guard_->take() != Took::Busy;
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::close() { guard_.reset(); }

SingleInstance::Turn SingleInstance::awaitTurn(bool show, std::chrono::milliseconds limit, std::string& why) {
  if (!guard_) {
    first = true;  // no rule to enforce
    return Turn::Taken;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  const instance::Ask ask = show ? instance::Ask::Show : instance::Ask::Ping;
  std::unique_ptr<instance::Request> request;
  for (;;) {
    // A holder that was killed lets go once the system has closed its
    // descriptors; its socket may take requests until then.
    if (guard_->take() != Took::Busy) {
      first = true;
      return Turn::Taken;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    const auto step = std::min<std::chrono::milliseconds>(
        kStep, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1));
    // One request at a time, asked again only once the last one can no
    // longer be answered, so a slow holder shows its window once.
    if (!request || !request->sent()) request = std::make_unique<instance::Request>(guard_->paths.socket, ask);
    if (request->sent()) {
      if (request->await(step) == instance::Answer::Given) return Turn::Answered;
    } else {
      // Nobody listens yet (the holder is still starting) or any more.
      std::this_thread::sleep_for(step);
    }
  }
  why = "the Zorvane already running with data in " + core::defaultDataDir().string() +
        " neither answered nor ended within " + std::to_string((limit.count() + 999) / 1000) +
        " s; end it, then start Zorvane again";
  return Turn::Stuck;
}

}  // namespace zorvane::ui
