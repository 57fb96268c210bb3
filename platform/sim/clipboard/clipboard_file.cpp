#if defined(_WIN32)
#error "platform/sim is compiled for Linux only"
#endif

#include "platform/sim/clipboard/clipboard_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>
#include <utility>

#include "zorvane/core/file_io.h"
#include "zorvane/core/logger.h"

namespace zorvane::platform::sim {
namespace {

// File times come from a clock that moves in steps of up to 10 ms: two
// writes of one size within a step leave the same mark. A file whose time is
// this close to now is compared by its bytes as well.
constexpr int64_t kCoarseTimeNs = 100'000'000;

int64_t modifiedNsOf(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

bool writtenJustNow(int64_t modifiedNs) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  return nowNs - modifiedNs < kCoarseTimeNs;
}

std::size_t digestOf(const std::string& bytes) { return std::hash<std::string>{}(bytes); }

struct MarkedBytes {
  std::string bytes;
  struct stat st {};
};

// The whole file and, taken after the read on the same descriptor, the
// version it came from.
core::Result<MarkedBytes> readMarked(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::fail(std::strerror(errno));
  MarkedBytes out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      return core::fail(why);
    }
    if (n == 0) break;
    out.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  const bool marked = ::fstat(fd, &out.st) == 0;
  ::close(fd);
  if (!marked) return core::fail("cannot be examined");
  return out;
}

void clipboardFileLog(const std::string& text) {
  core::log(core::LogLevel::Error, "clipboard", text);
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

core::Result<SimClipboardFile::Opened> SimClipboardFile::open(const std::filesystem::path& path) {
  core::Result<MarkedBytes> read = readMarked(path);
  if (!read) return core::fail("cannot be read");
  core::Result<SimClipboardState> state = parseSimClipboardState(read->bytes);
  if (!state) return core::fail(state.error());
  const Mark mark{read->st.st_dev, read->st.st_ino, read->st.st_size, modifiedNsOf(read->st)};
  Opened opened;
  opened.state = std::move(*state);
  opened.file.reset(new SimClipboardFile(path, mark, digestOf(read->bytes), writtenJustNow(mark.modifiedNs)));
  return opened;
}

SimClipboardFile::SimClipboardFile(std::filesystem::path path, Mark seen, std::size_t digest, bool recent)
    : path_(std::move(path)), seen_(seen), seenDigest_(digest), recheck_(recent) {}

void SimClipboardFile::remember(const Mark& mark, std::size_t digest) {
  seen_ = mark;
  seenDigest_ = digest;
  recheck_ = writtenJustNow(mark.modifiedNs);
}

std::optional<SimClipboardState> SimClipboardFile::takeChange() {
  struct stat st {};
  // Gone (a writer between its removal and its rename, say): the clipboard
  // keeps what it has.
  if (::stat(path_.c_str(), &st) != 0) return std::nullopt;
  const Mark now{st.st_dev, st.st_ino, st.st_size, modifiedNsOf(st)};
  if (now == seen_ && !recheck_) {
    if (!invalid_.empty() && !invalidLogged_) {
      invalidLogged_ = true;
      clipboardFileLog("Simulated clipboard " + core::pathToUtf8(path_) + ": " + invalid_ +
                       "; the clipboard keeps what it had");
    }
    return std::nullopt;
  }
  core::Result<MarkedBytes> read = readMarked(path_);
  if (!read) return std::nullopt;
  const Mark mark{read->st.st_dev, read->st.st_ino, read->st.st_size, modifiedNsOf(read->st)};
  const std::size_t digest = digestOf(read->bytes);
  const bool unchanged = mark == seen_ && digest == seenDigest_;
  remember(mark, digest);
  if (unchanged) return std::nullopt;
  core::Result<SimClipboardState> state = parseSimClipboardState(read->bytes);
  if (!state) {
    // Most likely a writer half-way through: its next write changes the
    // mark again. Said in the log only once it has stayed this way.
    invalid_ = state.error();
    invalidLogged_ = false;
    recheck_ = true;
    return std::nullopt;
  }
  invalid_.clear();
  return std::move(*state);
}

bool SimClipboardFile::copiedSinceLook() const {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return false;
  if (Mark{st.st_dev, st.st_ino, st.st_size, modifiedNsOf(st)} == seen_ && !recheck_) return false;
  core::Result<MarkedBytes> read = readMarked(path_);
  if (!read) return false;
  const Mark mark{read->st.st_dev, read->st.st_ino, read->st.st_size, modifiedNsOf(read->st)};
  if (mark == seen_ && digestOf(read->bytes) == seenDigest_) return false;
  return parseSimClipboardState(read->bytes).ok();
}

bool SimClipboardFile::writeBack(const SimClipboardState& state) {
  const std::string text = simClipboardJson(state);
  const std::string name = core::pathToUtf8(path_);
  // Beside the file, under a name of this process, so the rename is atomic
  // and a writer's own temporary file is never touched.
  const std::string made = path_.string() + "." + std::to_string(::getpid()) + ".tmp";
  struct stat old {};
  const mode_t mode = ::stat(path_.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0600;
  std::string error;
  const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  struct stat st {};
  if (fd < 0) {
    error = std::strerror(errno);
  } else {
    std::size_t done = 0;
    while (done < text.size() && error.empty()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? std::strerror(errno) : "short write";
      } else {
        done += static_cast<std::size_t>(n);
      }
    }
    // The mark is taken before the rename: a rename changes no part of it.
    if (error.empty() && (::fchmod(fd, mode) != 0 || ::fstat(fd, &st) != 0)) error = std::strerror(errno);
    ::close(fd);
    if (error.empty() && state.writeDelayMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(state.writeDelayMs));
    }
    // Looked at last, right before the rename: a copy written to the file
    // while this was made is newer, and must not be lost under it.
    if (error.empty() && copiedSinceLook()) {
      ::unlink(made.c_str());
      return false;
    }
    if (error.empty() && ::rename(made.c_str(), path_.c_str()) != 0) error = std::strerror(errno);
    if (!error.empty()) ::unlink(made.c_str());
  }
  if (!error.empty()) {
    if (error != writeError_) {
      writeError_ = error;
      clipboardFileLog("Simulated clipboard " + name + ": cannot be written: " + error);
    }
    return true;
  }
  writeError_.clear();
  invalid_.clear();
  remember(Mark{st.st_dev, st.st_ino, st.st_size, modifiedNsOf(st)}, digestOf(text));
  return true;
}

}  // namespace zorvane::platform::sim
