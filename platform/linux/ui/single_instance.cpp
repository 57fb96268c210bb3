#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include "app/src/ui/tray/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/linux/ui/instance_channel.h"
#include "zorvane/core/logger.h"

namespace zorvane::ui {

struct SingleInstance::Guard {
  int fd = -1;  // holds the lock
  instance::Paths paths;
  ~Guard() {
    if (instance::heldPaths() == &paths) instance::setHeldPaths(nullptr);
    if (fd >= 0) instance::releaseLock(fd, paths.lock);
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
  auto guard = std::make_unique<Guard>();
  guard->paths = std::move(*paths);
  // Close-on-exec: a child process (DDC worker, receiver) that outlives
  // this one must not keep the lock.
  bool busy = false;
  guard->fd = instance::takeLock(guard->paths.lock, busy);
  if (guard->fd < 0) {
    first = !busy;
    if (!busy) {
      core::log(core::LogLevel::Warn, "agent", "single instance not enforced: cannot open " + guard->paths.lock.string());
    }
    return;
  }
  first = true;
  instance::setHeldPaths(&guard->paths);
  // The locks of runs that ended without removing theirs (killed, or an
  // earlier version): each data folder ever used would leave one.
  (void)instance::removeStaleLocks(guard->paths.folder);
  guard_ = std::move(guard);
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::close() { guard_.reset(); }

void activateRunningInstance() {
  const core::Result<instance::Paths> paths = instance::defaultPaths();
  if (paths) instance::sendShow(paths->socket);
}

}  // namespace zorvane::ui
