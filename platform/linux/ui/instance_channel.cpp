#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include "platform/linux/ui/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/src/ui/tray/instance_names.h"
#include "core/src/process/thread_name.h"
#include "zorvane/core/data_dir.h"

namespace zorvane::ui::instance {
namespace {

// Requests are as long as each other, so one is complete once that many
// bytes came.
constexpr std::string_view kShowMessage = "show\n";
constexpr std::string_view kPingMessage = "ping\n";
constexpr std::string_view kAnswerMessage = "ok\n";
static_assert(kShowMessage.size() == kPingMessage.size());
constexpr std::int64_t kSilentLimitMs = 2000;
constexpr std::size_t kMaxPending = 8;

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string errnoText() { return std::strerror(errno); }

// FNV-1a: a short stable name for a folder; not a secret.
std::string folderKey(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
  return buffer;
}

namespace names = ui::instance_names;

bool isFolder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder must be ours alone: a directory (not a link to one), owned by
// this user, with no access for group or others.
core::Status ownerOnlyFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return core::fail("cannot create " + folder.string() + ": " + errnoText());
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return core::fail("cannot read " + folder.string() + ": " + errnoText());
  if (!S_ISDIR(info.st_mode)) return core::fail(folder.string() + " is not a folder");
  if (info.st_uid != getuid()) return core::fail(folder.string() + " belongs to another user");
  if ((info.st_mode & 077) != 0) return core::fail(folder.string() + " is open to other users");
  return {};
}

bool sameUser(int fd) {
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == getuid();
}

bool fillAddress(const std::filesystem::path& socket, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string& text = socket.native();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

const Paths* held = nullptr;

// True while the name lock still leads to the file open as fd.
bool stillNamed(int fd, const std::filesystem::path& lock) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(lock.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace

int takeLock(const std::filesystem::path& lock, bool& busy) {
  busy = false;
  // A few rounds: each one a file removed by its holder just after we
  // opened it sends us back to the name.
  for (int round = 0; round < 16; ++round) {
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (stillNamed(fd, lock)) return fd;
      ::close(fd);  // removed by its last holder meanwhile: the name leads elsewhere now
      continue;
    }
    if (errno != EWOULDBLOCK) {
      ::close(fd);
      return -1;
    }
    // Held by a running program, or only while a program that ends (or a
    // start clearing stale locks) removes it: then the name soon leads
    // elsewhere.
    bool removed = false;
    for (int wait = 0; wait < 10 && !removed; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      removed = !stillNamed(fd, lock);
    }
    ::close(fd);
    if (!removed) {
      busy = true;
      return -1;
    }
  }
  busy = true;
  return -1;
}

void releaseLock(int fd, const std::filesystem::path& lock) {
  // Removed while held: whoever opened it meanwhile finds, once it has the
  // lock, that the name no longer leads to it.
  if (stillNamed(fd, lock)) ::unlink(lock.c_str());
  ::close(fd);
}

int removeStaleLocks(const std::filesystem::path& folder) {
  int removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t prefix = sizeof names::kLockPrefix - 1;
    const std::size_t suffix = sizeof names::kLockSuffix - 1;
    if (name.size() <= prefix + suffix || name.compare(0, prefix, names::kLockPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, names::kLockSuffix) != 0) {
      continue;
    }
    const std::filesystem::path lock = it->path();
    // Never created here: only a file that is there is looked at.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    // Held by a running program (this one's own included): left alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNamed(fd, lock)) {
      ::close(fd);
      continue;
    }
    // Nobody can take this folder's lock while we hold it, so its socket
    // is nobody's either.
    const std::filesystem::path socket = folder / (name.substr(0, name.size() - suffix) + names::kSocketSuffix);
    ::unlink(socket.c_str());
    ::unlink(lock.c_str());
    ::close(fd);
    ++removed;
  }
  return removed;
}

core::Result<Paths> pathsFor(const std::filesystem::path& dataDir) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(dataDir, ec);
  if (ec) absolute = dataDir;
  absolute = absolute.lexically_normal();
  // "/a/data/" and "/a/data" are one folder.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  const std::string key = folderKey(absolute.string());
  const auto inFolder = [&key](const std::filesystem::path& folder) {
    return Paths{folder, folder / (names::kLockPrefix + key + names::kLockSuffix),
                 folder / (names::kLockPrefix + key + names::kSocketSuffix)};
  };
  sockaddr_un probe{};
  // The session's runtime folder, when it is there and its socket path fits
  // an address. A start whose XDG_RUNTIME_DIR names a folder that does not
  // exist (a session that made none, a value inherited from another) or a
  // long one, and any later start in the same environment, all turn to the
  // folder under /tmp instead, so the rule still holds between them. A
  // runtime folder that is there but not safe is refused, not passed over.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && isFolder(runtime)) {
    Paths paths = inFolder(std::filesystem::path(runtime) / names::kRuntimeFolder);
    if (fillAddress(paths.socket, probe)) {
      if (core::Status ok = ownerOnlyFolder(paths.folder); !ok) return core::fail(ok.error());
      return paths;
    }
  }
  // Short whatever the data folder's path is (the key stands for it).
  Paths paths = inFolder(std::filesystem::path("/tmp") / (names::kTmpFolderPrefix + std::to_string(getuid())));
  if (core::Status ok = ownerOnlyFolder(paths.folder); !ok) return core::fail(ok.error());
  if (!fillAddress(paths.socket, probe)) return core::fail("the socket path " + paths.socket.string() + " is too long");
  return paths;
}

core::Result<Paths> defaultPaths() { return pathsFor(core::defaultDataDir()); }

const Paths* heldPaths() { return held; }
void setHeldPaths(const Paths* paths) { held = paths; }

Request::Request(const std::filesystem::path& socket, Ask ask) {
  sockaddr_un address{};
  if (!fillAddress(socket, address)) return;
  // Non-blocking: a connect to a listener whose queue is full (a stopped
  // holder takes nothing from it) fails at once instead of waiting.
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  const std::string_view text = ask == Ask::Show ? kShowMessage : kPingMessage;
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || !sameUser(fd_) ||
      ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
    close();
  }
}

Request::~Request() { close(); }

void Request::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Answer Request::await(std::chrono::milliseconds wait) {
  if (fd_ < 0) return Answer::Never;
  const std::int64_t until = steadyMs() + wait.count();
  for (;;) {
    char buffer[8];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got > 0) {
      received_.append(buffer, static_cast<std::size_t>(got));
      if (received_.size() >= kAnswerMessage.size()) {
        if (received_.compare(0, kAnswerMessage.size(), kAnswerMessage) == 0) return Answer::Given;
        close();
        return Answer::Never;
      }
      continue;
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      close();
      return Answer::Never;
    }
    const std::int64_t left = until - steadyMs();
    if (left <= 0) return Answer::NotYet;
    pollfd watched{fd_, POLLIN, 0};
    (void)::poll(&watched, 1, static_cast<int>(left));
  }
}

core::Result<std::unique_ptr<ShowListener>> ShowListener::open(const std::filesystem::path& socket,
                                                               std::function<void()> onRequest) {
  sockaddr_un address{};
  if (!fillAddress(socket, address)) return core::fail("the socket path " + socket.string() + " is too long");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return core::fail("cannot create a local socket: " + errnoText());
  // Left by a run that ended without removing it; only the lock holder gets here.
  ::unlink(socket.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    const std::string why = errnoText();
    ::close(fd);
    return core::fail("cannot listen on " + socket.string() + ": " + why);
  }
  const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd < 0) {
    const std::string why = errnoText();
    ::close(fd);
    ::unlink(socket.c_str());
    return core::fail("cannot make an event for the listener: " + why);
  }
  return std::unique_ptr<ShowListener>(new ShowListener(fd, stopFd, socket, std::move(onRequest)));
}

ShowListener::ShowListener(int fd, int stopFd, std::filesystem::path socket, std::function<void()> onRequest)
    : fd_(fd), stopFd_(stopFd), socket_(std::move(socket)), onRequest_(std::move(onRequest)) {
  thread_ = std::thread([this] { serve(); });
}

ShowListener::~ShowListener() {
  const std::uint64_t one = 1;
  (void)!::write(stopFd_, &one, sizeof one);
  thread_.join();
  for (Pending& p : pending_) ::close(p.fd);
  for (Taken& t : taken_) ::close(t.fd);
  ::close(fd_);
  ::close(stopFd_);
  ::unlink(socket_.c_str());
}

int ShowListener::poll(const std::function<void()>& show) {
  std::vector<Taken> taken;
  {
    std::lock_guard lock(takenMutex_);
    taken.swap(taken_);
  }
  int shows = 0;
  for (const Taken& t : taken) {
    if (t.ask != Ask::Show) continue;
    if (show) show();
    ++shows;
  }
  // Answered only now, from the loop that acted: an answer tells a later
  // start that this program runs, not just that its socket does. A start
  // that stopped waiting is not waited for either.
  for (const Taken& t : taken) {
    (void)::send(t.fd, kAnswerMessage.data(), kAnswerMessage.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(t.fd);
  }
  return shows;
}

void ShowListener::serve() {
  core::process::nameThisThread("zv-show-listen");
  std::vector<pollfd> watched;
  for (;;) {
    watched.clear();
    watched.push_back({stopFd_, POLLIN, 0});
    watched.push_back({fd_, POLLIN, 0});
    // Asleep until something arrives; with a connection still to say its
    // request, no longer than it may stay silent.
    int timeout = -1;
    const std::int64_t now = steadyMs();
    for (const Pending& p : pending_) {
      watched.push_back({p.fd, POLLIN, 0});
      const std::int64_t left = std::max<std::int64_t>(0, p.since + kSilentLimitMs + 1 - now);
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }
    if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) return;
    if (watched[0].revents != 0) return;
    if (take() && onRequest_) onRequest_();
  }
}

bool ShowListener::take() {
  for (;;) {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) break;
    if (!sameUser(client) || pending_.size() >= kMaxPending) {
      ::close(client);
      continue;
    }
    pending_.push_back({client, {}, steadyMs()});
  }
  bool complete = false;
  const std::int64_t now = steadyMs();
  const std::size_t length = kShowMessage.size();
  const auto startsWith = [](const std::string& text, std::string_view request) {
    return request.compare(0, std::min(text.size(), request.size()), text, 0, request.size()) == 0;
  };
  for (std::size_t i = 0; i < pending_.size();) {
    Pending& p = pending_[i];
    char buffer[16];
    bool done = false;
    for (;;) {
      const ssize_t got = ::recv(p.fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        p.received.append(buffer, static_cast<std::size_t>(got));
        if (p.received.size() >= length) break;
        continue;
      }
      // End of stream, or an error other than "nothing yet": give up on it.
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) done = true;
      break;
    }
    const bool show = startsWith(p.received, kShowMessage);
    const bool ping = startsWith(p.received, kPingMessage);
    if (p.received.size() >= length && (show || ping)) {
      // Whole: kept open for the loop's answer; what came after it is not read.
      std::lock_guard lock(takenMutex_);
      if (taken_.size() < kMaxPending) {
        taken_.push_back({p.fd, show ? Ask::Show : Ask::Ping});
        complete = true;
      } else {
        ::close(p.fd);
      }
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if ((!show && !ping) || now - p.since > kSilentLimitMs) done = true;
    if (done) {
      ::close(p.fd);
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return complete;
}

}  // namespace zorvane::ui::instance
