#if defined(_WIN32)
#error "platform/linux is compiled for Linux only"
#endif

// The process port over posix_spawn: nothing of ours runs in the child between
// fork and exec, every descriptor we create is close-on-exec from birth, and
// the child gets exactly three descriptors (its two pipe ends and the null
// device for standard error). A child that must end with us is the one
// exception: posix_spawn cannot ask the kernel for that, so it is forked and
// makes the request itself before exec, with calls safe in the child of a
// threaded program only.

#include "core/src/process/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <utility>

extern char** environ;

namespace zorvane::core::process {
namespace {

std::string errnoText(const char* call, int error) {
  return std::string(call) + " failed: " + ::strerror(error);
}

// A write to a pipe whose reader has gone must fail with EPIPE, not kill the
// process: the worker and the application both outlive their partner.
void ignoreBrokenPipes() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

class FdInput final : public IByteInput {
 public:
  explicit FdInput(Fd fd) : fd_(std::move(fd)) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    while (true) {
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

 private:
  Fd fd_;
};

class FdOutput final : public IByteOutput {
 public:
  explicit FdOutput(Fd fd) : fd_(std::move(fd)) {}
  std::ptrdiff_t write(const char* buffer, std::size_t size) override {
    while (true) {
      const ssize_t n = ::write(fd_.get(), buffer, size);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

 private:
  Fd fd_;
};

class LinuxChild final : public IChildProcess {
 public:
  LinuxChild(pid_t pid, std::unique_ptr<FdOutput> input, std::unique_ptr<FdInput> output)
      : pid_(pid), input_(std::move(input)), output_(std::move(output)) {}

  ~LinuxChild() override {
    input_.reset();
    output_.reset();
    if (!wait(std::chrono::milliseconds(0))) {
      terminate();
      std::lock_guard lock(reapMutex_);
      if (!ended_) reapLocked(0);
    }
  }

  int64_t id() const override { return pid_; }
  IByteOutput* input() override { return input_.get(); }
  IByteInput* output() override { return output_.get(); }
  void closeInput() override { input_.reset(); }
  void closeOutput() override { output_.reset(); }

  bool alive() override { return !wait(std::chrono::milliseconds(0)).has_value(); }

  std::optional<ExitStatus> wait(std::chrono::milliseconds limit) override {
    // No pidfd here: a short poll keeps this usable on any kernel, and the
    // waits that matter (a worker leaving after QUIT) end within a few polls.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::microseconds(200);
    while (true) {
      {
        std::lock_guard lock(reapMutex_);
        if (ended_) return status_;
        if (reapLocked(WNOHANG)) return status_;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
  }

  void terminate() override {
    // Under the reap lock: once the child is reaped its pid may belong to
    // another process, which must never receive this signal.
    std::lock_guard lock(reapMutex_);
    if (!ended_) ::kill(pid_, SIGKILL);
  }

 private:
  // True when the child has ended and is reaped.
  bool reapLocked(int flags) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, flags);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    ended_ = true;
    if (r < 0) {
      // Someone else reaped it (a SIGCHLD handler set to ignore, say): it is
      // gone, with no status to tell.
      status_ = ExitStatus{-1, true};
    } else if (WIFSIGNALED(status)) {
      status_ = ExitStatus{WTERMSIG(status), true};
    } else {
      status_ = ExitStatus{WEXITSTATUS(status), false};
    }
    return true;
  }

  const pid_t pid_;
  std::unique_ptr<FdOutput> input_;
  std::unique_ptr<FdInput> output_;
  std::mutex reapMutex_;
  bool ended_ = false;
  ExitStatus status_;
};

class SpawnActions {
 public:
  SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }
  bool ok() const { return ok_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }
  bool ok() const { return ok_; }

 private:
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

// The started child with our ends of its pipes.
std::unique_ptr<IChildProcess> adopt(pid_t pid, Fd childIn, Fd childOut, Fd ourIn, Fd ourOut, bool pipes) {
  // The child holds its own copies now; ours would keep the pipes open past
  // its end.
  childIn.reset();
  childOut.reset();
  std::unique_ptr<FdOutput> input;
  std::unique_ptr<FdInput> output;
  if (pipes) {
    input = std::make_unique<FdOutput>(std::move(ourIn));
    output = std::make_unique<FdInput>(std::move(ourOut));
  }
  return std::make_unique<LinuxChild>(pid, std::move(input), std::move(output));
}

// fork and exec for a child that gets `signal` when the calling thread ends,
// with the same descriptors and signal state posix_spawn gives the others
// (childIn and childOut: its pipe ends, or -1 for the null device). 0 and
// the child's pid, or the errno of what failed.
int forkWithDeathSignal(const char* program, char* const* argv, int childIn, int childOut, int signal, pid_t& pid) {
  // The child's report of a failed exec; closed by a good one.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (pid == 0) {
    int error = 0;
    if (::prctl(PR_SET_PDEATHSIG, signal) != 0) {
      error = errno;
    } else if (::getppid() != parent) {
      // We ended before the request took hold: nobody is left to tell.
      ::_exit(127);
    }
    if (error == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null < 0 || ::dup2(childIn >= 0 ? childIn : null, 0) < 0 || ::dup2(childOut >= 0 ? childOut : null, 1) < 0 ||
          ::dup2(null, 2) < 0) {
        error = errno;
      }
    }
    if (error == 0) {
      // Every other descriptor goes; the report's closes with exec.
      if (report[1] > 3) ::close_range(3, static_cast<unsigned>(report[1] - 1), 0);
      ::close_range(static_cast<unsigned>(report[1] + 1), ~0u, 0);
      struct sigaction defaults {};
      defaults.sa_handler = SIG_DFL;
      sigemptyset(&defaults.sa_mask);
      ::sigaction(SIGPIPE, &defaults, nullptr);
      sigset_t empty;
      sigemptyset(&empty);
      ::sigprocmask(SIG_SETMASK, &empty, nullptr);
      ::execve(program, argv, environ);
      error = errno;
    }
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n != static_cast<ssize_t>(sizeof error)) return 0;  // exec closed the report
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return error != 0 ? error : ECHILD;
}

}  // namespace

Result<std::unique_ptr<IChildProcess>> spawnChild(const SpawnRequest& request) {
  ignoreBrokenPipes();
  if (request.systemError) *request.systemError = 0;
  if (request.program.empty()) {
    if (request.systemError) *request.systemError = ENOENT;
    return fail("no program to start");
  }

  Fd childIn, childOut, ourIn, ourOut;  // ourIn: we write to it
  if (request.pipes) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return fail(errnoText("pipe2", errno));
    childIn = Fd(in[0]);
    ourIn = Fd(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) return fail(errnoText("pipe2", errno));
    ourOut = Fd(out[0]);
    childOut = Fd(out[1]);
  }

  std::vector<std::string> argvText;
  argvText.reserve(request.arguments.size() + 1);
  argvText.push_back(request.program);
  argvText.insert(argvText.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = 0;
  if (request.parentDeathSignal != 0) {
    rc = forkWithDeathSignal(request.program.c_str(), argv.data(), request.pipes ? childIn.get() : -1,
                             request.pipes ? childOut.get() : -1, request.parentDeathSignal, pid);
    if (rc != 0) {
      if (request.systemError) *request.systemError = rc;
      return fail(errnoText("fork and exec", rc));
    }
    return adopt(pid, std::move(childIn), std::move(childOut), std::move(ourIn), std::move(ourOut), request.pipes);
  }

  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return fail("posix_spawn set-up failed");
  if (request.pipes) {
    // dup2 clears close-on-exec on the copy, so exactly these survive exec.
    rc |= ::posix_spawn_file_actions_adddup2(actions.get(), childIn.get(), 0);
    rc |= ::posix_spawn_file_actions_adddup2(actions.get(), childOut.get(), 1);
  } else {
    rc |= ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    rc |= ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  }
  rc |= ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  // Descriptors that others in this process opened without close-on-exec
  // stay out of the child all the same.
  rc |= ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  // We ignore SIGPIPE; the child starts with the default dispositions and an
  // empty signal mask, as a program started from a shell would.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  rc |= ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  rc |= ::posix_spawnattr_setsigmask(attributes.get(), &empty);
  rc |= ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc != 0) return fail("posix_spawn set-up failed");

  rc = ::posix_spawn(&pid, request.program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (rc != 0) {
    if (request.systemError) *request.systemError = rc;
    return fail(errnoText("posix_spawn", rc));
  }

  return adopt(pid, std::move(childIn), std::move(childOut), std::move(ourIn), std::move(ourOut), request.pipes);
}

Result<std::string> ownExecutablePath() {
  // readlink gives no length up front and cuts silently: grow until the link
  // fits with room to spare, so a full buffer is never taken for the path.
  std::string buffer(256, '\0');
  while (buffer.size() <= (1u << 20)) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return fail(errnoText("readlink /proc/self/exe", errno));
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
  return fail("readlink /proc/self/exe: the path is too long");
}

std::string_view executableSuffix() { return {}; }

Result<StandardStreams> openStandardStreams() {
  ignoreBrokenPipes();
  if (::fcntl(0, F_GETFD) < 0) return fail("standard input is not open");
  if (::fcntl(1, F_GETFD) < 0) return fail("standard output is not open");
  // Copies, so the process's own 0 and 1 stay as they are for anything else
  // that uses them.
  const int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (in < 0) return fail(errnoText("fcntl F_DUPFD_CLOEXEC", errno));
  Fd input(in);
  const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (out < 0) return fail(errnoText("fcntl F_DUPFD_CLOEXEC", errno));
  StandardStreams streams;
  streams.input = std::make_unique<FdInput>(std::move(input));
  streams.output = std::make_unique<FdOutput>(Fd(out));
  return streams;
}

void suppressCrashDialogs() {}

}  // namespace zorvane::core::process
