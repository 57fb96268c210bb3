#if defined(_WIN32)
#error "platform/linux is compiled for Linux only"
#endif

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/src/storage/file_io_port.h"
#include "zorvane/core/file_io.h"

namespace zorvane::core {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // close() reports the last write errors on some file systems (NFS).
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view content) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // a write that takes nothing and names no error
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// The system's words for the last failed call.
Failure lastError() { return fail(std::strerror(errno)); }

class PosixFileIo final : public IFileIoPort {
 public:
  Status createFolders(const std::filesystem::path& folder, bool ownerOnly) override {
    // mkdir level by level, top down, so each level gets the mode (the
    // library's create_directories would give 0777 less the umask).
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = folder; !p.empty();) {
      struct stat st {};
      if (::stat(p.c_str(), &st) == 0 || errno != ENOENT) break;
      missing.push_back(p);
      std::filesystem::path parent = p.parent_path();
      if (parent == p) break;
      p = std::move(parent);
    }
    const mode_t mode = ownerOnly ? 0700 : 0777;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      // Another program may make the same level meanwhile.
      if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST) return lastError();
    }
    return success();
  }

  Status writeDurably(const std::filesystem::path& file, std::string_view content, bool ownerOnly) override {
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    if (ownerOnly) {
      // A left-over file may have a looser mode, and whoever opened it while
      // that mode allowed it could read what we write into it. A new inode,
      // created 0600, has never been readable by anyone else.
      if (::unlink(file.c_str()) != 0 && errno != ENOENT) return lastError();
      flags |= O_EXCL;
    }
    Fd fd(::open(file.c_str(), flags, ownerOnly ? 0600 : 0666));
    if (!fd.valid()) return lastError();
    // The umask may only narrow the creation mode; this makes it exact.
    if (ownerOnly && ::fchmod(fd.get(), 0600) != 0) return lastError();
    if (!writeAll(fd.get(), content)) return lastError();
    if (::fsync(fd.get()) != 0) return lastError();
    if (!fd.close()) return lastError();
    return success();
  }

  Status replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
    return success();
  }

  Status placeNew(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return success();
    if (errno != EINVAL && errno != ENOSYS) return lastError();
    // A file system without the no-replace move: a hard link is made only
    // where no name exists, then the temporary name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return lastError();
    (void)::unlink(from.c_str());
    return success();
  }

  void discard(const std::filesystem::path& file) override { (void)::unlink(file.c_str()); }

  void syncFolder(const std::filesystem::path& folder) override {
    // Makes the rename itself durable. Some file systems refuse fsync on a
    // folder; the file's content is already on disk then, so this is ignored.
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) (void)::fsync(fd.get());
  }

  Result<std::string> readWhole(const std::filesystem::path& path, std::size_t maxBytes) override {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return lastError();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return lastError();
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    // Never more than one byte past the limit, which tells that the file is
    // longer. Up to that, sized from the start, one byte over so that the
    // end is seen without growing: growing would leave copies of a secret
    // (identity.key) in freed memory.
    const std::size_t limit = maxBytes + 1;
    const std::size_t stated = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    std::string out;
    out.resize(stated < maxBytes ? stated + 1 : limit);
    std::size_t used = 0;
    while (used < limit) {
      if (used == out.size()) out.resize(std::min(limit, out.size() + 4096));
      ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return lastError();
      if (n == 0) break;
      used += static_cast<std::size_t>(n);
    }
    out.resize(used);
    return out;
  }

  Result<unsigned> restrictToOwner(const std::filesystem::path& file) override {
    // Opened as it is read (through a link); without waiting on a pipe.
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return lastError();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return lastError();
    // Only a file of its own: never a device or anything else a link in its
    // place points to.
    if (!S_ISREG(st.st_mode)) return 0u;
    const unsigned mode = static_cast<unsigned>(st.st_mode & 07777);
    if ((mode & ~0600u) == 0) return 0u;
    if (::fchmod(fd.get(), mode & 0600) != 0) return lastError();
    return mode;
  }
};

}  // namespace

std::unique_ptr<IFileIoPort> makeFileIoPort() { return std::make_unique<PosixFileIo>(); }


std::string pathToUtf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace zorvane::core
