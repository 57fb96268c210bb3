#ifdef _WIN32
#error "platform/sim is compiled for Linux only"
#endif

#include "platform/sim/input/input_feed.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "zorvane/core/file_io.h"
#include "zorvane/core/logger.h"

namespace zorvane::platform::sim {
namespace {

// How long the thread sleeps when the file has nothing new; also the
// longest a stop waits for it.
constexpr std::chrono::milliseconds kFeedIdle{10};

// Said in the log and on standard error, where a person running the program
// by hand sees it.
void feedError(const std::string& text) {
  core::log(core::LogLevel::Error, "input", text);
  std::fprintf(stderr, "%s\n", text.c_str());
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

core::Result<std::unique_ptr<SimInputFeed>> SimInputFeed::start(const std::filesystem::path& path, Play play) {
  const std::string name = core::pathToUtf8(path);
  // A feed still locked is followed by a program that runs; one that is not
  // was left by a program that ended without removing it.
  if (const int old = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); old >= 0) {
    const bool held = ::flock(old, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(old);
    if (held) return core::fail("Simulated input: the feed " + name + " is followed by another process");
  }
  // Made under another name and renamed into place, so that the file a
  // writer finds at the path is always the one followed from its first byte.
  const std::string made = path.string() + "." + std::to_string(::getpid()) + ".tmp";
  // O_CLOEXEC: a child process must not inherit the descriptor and its lock.
  const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return core::fail("Simulated input: the feed " + name + " cannot be made: " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(made.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    ::unlink(made.c_str());
    return core::fail("Simulated input: the feed " + name + " cannot be made: " + why);
  }
  std::unique_ptr<SimInputFeed> feed(new SimInputFeed(path, fd, std::move(play)));
  feed->thread_ = std::thread([raw = feed.get()] { raw->follow(); });
  return feed;
}

SimInputFeed::SimInputFeed(std::filesystem::path path, int fd, Play play)
    : path_(std::move(path)), fd_(fd), play_(std::move(play)) {}

SimInputFeed::~SimInputFeed() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Removed only while it is still the file this feed made: a later program
  // may have made its own in its place.
  struct stat ours {};
  struct stat there {};
  if (::fstat(fd_, &ours) == 0 && ::stat(path_.c_str(), &there) == 0 && sameFile(ours, there)) {
    ::unlink(path_.c_str());
  }
  ::close(fd_);
}

void SimInputFeed::follow() {
  std::string pending;      // bytes after the last line break
  bool overlong = false;    // dropping a line that is too long, up to its line break
  off_t offset = 0;         // bytes read so far
  char buffer[4096];
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      offset += n;
      for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        if (c != '\n') {
          if (!overlong) pending.push_back(c);
          if (pending.size() > kMaxLineBytes) {
            overlong = true;
            pending.clear();
          }
          continue;
        }
        ++lineNo_;
        if (overlong) {
          feedError("Simulated input: " + core::pathToUtf8(path_) + " line " + std::to_string(lineNo_) +
                    ": longer than " + std::to_string(kMaxLineBytes) + " bytes; not played");
          overlong = false;
        } else {
          takeLine(pending);
        }
        pending.clear();
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      continue;
    }
    if (n < 0) {
      feedError("Simulated input: the feed " + core::pathToUtf8(path_) + " cannot be read: " + std::strerror(errno));
      return;
    }
    // Nothing new. A file shorter than what was read has been emptied:
    // what is written next starts at its top again.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_size < offset) {
      (void)::lseek(fd_, 0, SEEK_SET);
      offset = 0;
      pending.clear();
      overlong = false;
      lineNo_ = 0;
      continue;
    }
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, kFeedIdle, [this] { return stopping_; });
  }
}

void SimInputFeed::takeLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const core::Result<std::optional<SimInputEvent>> event = parseSimInputLine(line);
  if (!event) {
    feedError("Simulated input: " + core::pathToUtf8(path_) + " line " + std::to_string(lineNo_) + ": " +
              event.error() + "; not played");
    return;
  }
  if (*event) play_(**event);
}

}  // namespace zorvane::platform::sim
