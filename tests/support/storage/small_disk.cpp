#include "tests/support/storage/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zorvane::test {
namespace {

// Room for a data folder's files and a few saves of them.
constexpr char kOptions[] = "size=512k,mode=0700";
constexpr unsigned long kFlags = MS_NOSUID | MS_NODEV;

std::string lastError() { return std::strerror(errno); }

}  // namespace

SmallDisk::SmallDisk() : mountPoint_(dir_ / "disk"), logs_(dir_ / "logs") {
  std::filesystem::create_directories(mountPoint_);
  std::filesystem::create_directories(logs_);
  if (::geteuid() != 0) {
    why_ = "a small disk of its own needs root to mount";
    return;
  }
  if (::mount("zv-small-disk", mountPoint_.c_str(), "tmpfs", kFlags, kOptions) != 0) {
    why_ = "cannot mount a small tmpfs: " + lastError();
    return;
  }
  mounted_ = true;
  const std::filesystem::path logsInside = mountPoint_ / "logs";
  std::filesystem::create_directories(logsInside);
  if (::mount(logs_.c_str(), logsInside.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    why_ = "cannot bind the logs folder: " + lastError();
    return;
  }
  logsBound_ = true;
}

SmallDisk::~SmallDisk() {
  // Detached at once even while a file in it is still open; the temporary
  // folder's removal then finds empty mount points.
  if (logsBound_) (void)::umount2((mountPoint_ / "logs").c_str(), MNT_DETACH);
  if (mounted_) (void)::umount2(mountPoint_.c_str(), MNT_DETACH);
}

bool SmallDisk::fill() {
  const std::filesystem::path filler = mountPoint_ / ".filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<char> chunk(65536, 'f');
  // Ever smaller writes, down to one byte, until none fits.
  for (std::size_t size = chunk.size(); size > 0;) {
    const ssize_t n = ::write(fd, chunk.data(), size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) size /= 2;
  }
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

void SmallDisk::free() { (void)::unlink((mountPoint_ / ".filler").c_str()); }

bool SmallDisk::setReadOnly(bool readOnly) {
  const unsigned long flags = MS_REMOUNT | kFlags | (readOnly ? MS_RDONLY : 0);
  if (::mount("zv-small-disk", mountPoint_.c_str(), "tmpfs", flags, kOptions) == 0) return true;
  why_ = std::string("cannot remount the small disk ") + (readOnly ? "read-only: " : "writable: ") + lastError();
  return false;
}

}  // namespace zorvane::test
