#include "tests/support/process/tied_spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

extern char** environ;

namespace zorvane::test {
namespace {

// A thread starts in the network namespace of the thread that made it; the
// forking thread belongs in the process's own (its first thread's).
void enterProcessNetwork() {
  struct stat process {};
  struct stat own {};
  if (::stat("/proc/self/ns/net", &process) != 0 || ::stat("/proc/thread-self/ns/net", &own) != 0) return;
  if (process.st_dev == own.st_dev && process.st_ino == own.st_ino) return;
  const int fd = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::setns(fd, CLONE_NEWNET);
  ::close(fd);
}

// The one thread that forks the children, and runs each start in turn.
class Forker {
 public:
  static Forker& instance() {
    // Never destroyed: its thread must outlive every child.
    static Forker* const forker = new Forker();
    return *forker;
  }

  void run(const std::function<void()>& job) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back([&] {
        job();
        done.set_value();
      });
    }
    wake_.notify_one();
    finished.wait();
  }

 private:
  Forker() {
    std::thread([this] {
      enterProcessNetwork();
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [this] { return !jobs_.empty(); });
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        job();
      }
    }).detach();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
};

// The program's path: as given when it names a folder, else the first of
// PATH's folders that holds it as an executable; empty when none does.
std::string programPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// fork and exec; in the child, between the two, only calls that are safe
// in the child of a threaded process (no allocation, no locks).
pid_t forkTied(const char* path, char* const* argv, ChildStreams streams, int& error) {
  // The child's errno when it cannot exec; closed unwritten by a good exec.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return -1;
  }
  if (pid == 0) {
    int failure = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
      failure = errno;
    } else if (::getppid() != parent) {
      // The test ended before the request took hold: nothing to run for.
      ::_exit(127);
    }
    if (failure == 0) {
      const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      const int input = streams.input >= 0 ? streams.input : null;
      const int output = streams.output >= 0 ? streams.output : null;
      if (null < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) failure = errno;
    }
    if (failure == 0) {
      // Nothing else of the test's: a descriptor held open by a program
      // that outlives the test's wait (a death test's pipe, a socket) would
      // keep its other end waiting. The report closes with exec.
      if (report[1] > 3) ::close_range(3, static_cast<unsigned>(report[1] - 1), 0);
      ::close_range(static_cast<unsigned>(report[1] + 1), ~0u, 0);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(path, argv, environ);
      failure = errno;
    }
    (void)!::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }
  ::close(report[1]);
  int failure = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n != static_cast<ssize_t>(sizeof failure)) return pid;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  error = failure != 0 ? failure : ECHILD;
  return -1;
}

}  // namespace

pid_t spawnTied(const std::string& program, const std::vector<std::string>& argv, ChildStreams streams, int& error) {
  error = 0;
  const std::string path = programPath(program);
  if (path.empty()) {
    error = ENOENT;
    return -1;
  }
  std::vector<std::string> argvText = argv;
  if (argvText.empty()) argvText.push_back(program);
  std::vector<char*> args;
  for (std::string& a : argvText) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  Forker::instance().run([&] { pid = forkTied(path.c_str(), args.data(), streams, error); });
  return pid;
}

}  // namespace zorvane::test
