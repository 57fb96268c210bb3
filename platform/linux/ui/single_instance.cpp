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
  int fd = -1;
  instance::Paths paths;
  ~Guard() {
    if (instance::heldPaths() == &paths) instance::setHeldPaths(nullptr);
    if (fd >= 0) ::close(fd);  // drops the lock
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
  guard->fd = ::open(guard->paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (guard->fd < 0) {
    core::log(core::LogLevel::Warn, "agent", "single instance not enforced: cannot open " + guard->paths.lock.string());
    first = true;
    return;
  }
  if (::flock(guard->fd, LOCK_EX | LOCK_NB) == 0) {
    first = true;
    instance::setHeldPaths(&guard->paths);
  } else {
    first = errno != EWOULDBLOCK;
  }
  guard_ = std::move(guard);
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::close() { guard_.reset(); }

void activateRunningInstance() {
  const core::Result<instance::Paths> paths = instance::defaultPaths();
  if (paths) instance::sendShow(paths->socket);
}

}  // namespace zorvane::ui
