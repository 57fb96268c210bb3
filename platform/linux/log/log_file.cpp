/*
 * Opens the log for appending and writes lines through a POSIX descriptor that the writer owns and
 * closes when destroyed.
 */
#if defined(_WIN32)
#error "platform/linux is compiled for Linux only"
#endif

#include "core/src/log/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zorvane::core {
namespace {

class PosixLogFile final : public ILogFile {
 public:
  explicit PosixLogFile(int fd) : fd_(fd) {}
  ~PosixLogFile() override { ::close(fd_); }
  PosixLogFile(const PosixLogFile&) = delete;
  PosixLogFile& operator=(const PosixLogFile&) = delete;

  void append(std::string_view line) override {
    const char* p = line.data();
    std::size_t left = line.size();
    // write may take only part of the line, so the loop goes on from where it stopped; a zero or
    // failed write drops the rest.
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // write errors are not reported
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
};

}  // namespace

// O_APPEND puts every write at the current end of file; O_CLOEXEC keeps the descriptor out of
// spawned children.
std::unique_ptr<ILogFile> openLogFile(const std::filesystem::path& path) {
  // The log names peers and addresses: readable by its owner only.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // Any open failure gives null, with no reason.
  if (fd < 0) return nullptr;
  return std::make_unique<PosixLogFile>(fd);
}

}  // namespace zorvane::core
