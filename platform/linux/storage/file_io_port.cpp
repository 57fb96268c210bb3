#if defined(_WIN32)
#error "platform/linux is compiled for Linux only"
#endif

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

class PosixFileIo final : public IFileIoPort {
 public:
  void createFolders(const std::filesystem::path& folder, bool ownerOnly) override {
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
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) ::mkdir(it->c_str(), mode);
  }

  bool writeDurably(const std::filesystem::path& file, std::string_view content,
                    bool ownerOnly) override {
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    if (ownerOnly) {
      // A left-over file may have a looser mode, and whoever opened it while
      // that mode allowed it could read what we write into it. A new inode,
      // created 0600, has never been readable by anyone else.
      if (::unlink(file.c_str()) != 0 && errno != ENOENT) return false;
      flags |= O_EXCL;
    }
    Fd fd(::open(file.c_str(), flags, ownerOnly ? 0600 : 0666));
    if (!fd.valid()) return false;
    // The umask may only narrow the creation mode; this makes it exact.
    if (ownerOnly && ::fchmod(fd.get(), 0600) != 0) return false;
    if (!writeAll(fd.get(), content)) return false;
    if (::fsync(fd.get()) != 0) return false;
    return fd.close();
  }

  bool replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0;
  }

  bool placeNew(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace move: a hard link is made only
    // where no name exists, then the temporary name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    (void)::unlink(from.c_str());
    return true;
  }

  void discard(const std::filesystem::path& file) override { (void)::unlink(file.c_str()); }

  void syncFolder(const std::filesystem::path& folder) override {
    // Makes the rename itself durable. Some file systems refuse fsync on a
    // folder; the file's content is already on disk then, so this is ignored.
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) (void)::fsync(fd.get());
  }

  std::optional<std::string> readWhole(const std::filesystem::path& path) override {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    // Sized from the start, one byte over so that the end is seen without
    // growing: growing would leave copies of a secret (identity.key) in freed
    // memory.
    std::string out;
    out.resize((st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0) + 1);
    std::size_t used = 0;
    for (;;) {
      if (used == out.size()) out.resize(out.size() + 4096);
      ssize_t n = ::read(fd.get(), out.data() + used, out.size() - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      used += static_cast<std::size_t>(n);
    }
    out.resize(used);
    return out;
  }
};

}  // namespace

std::unique_ptr<IFileIoPort> makeFileIoPort() { return std::make_unique<PosixFileIo>(); }


std::string pathToUtf8(const std::filesystem::path& path) { return path.native(); }

}  // namespace zorvane::core
