/*
 * Watches one folder through a non-blocking inotify descriptor for files renamed into it and files
 * closed after writing. waitFor first drains the names already read, then polls for more events
 * until its deadline.
 */
#include "tests/support/file_replace_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace zorvane::test {

std::unique_ptr<FileReplaceWatch> FileReplaceWatch::start(const std::filesystem::path& folder, std::string& reason) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    reason = std::string("inotify: ") + std::strerror(errno);
    return nullptr;
  }
  // IN_MOVED_TO catches a file renamed over the name and IN_CLOSE_WRITE one written in place; on
  // failure the descriptor is closed before returning null.
  if (::inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    reason = "inotify cannot watch " + folder.string() + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileReplaceWatch>(new FileReplaceWatch(fd));
}

FileReplaceWatch::~FileReplaceWatch() { ::close(fd_); }

bool FileReplaceWatch::waitFor(const std::string& name, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Names queued before the one sought are dropped; names read after it stay queued for the next
    // wait.
    while (!replaced_.empty()) {
      const bool found = replaced_.front() == name;
      replaced_.pop_front();
      if (found) return true;
    }
    // The time left is computed again on each pass, so an interrupted poll (EINTR) or an empty
    // read retries with what remains instead of the whole timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno != EINTR) return false;
    if (polled <= 0) continue;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) continue;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // The name is padded with zeros to its length.
      if (event->len > 0) replaced_.emplace_back(event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace zorvane::test
