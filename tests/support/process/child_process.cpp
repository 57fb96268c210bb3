/*
 * Runs a program through spawnTied, using one close-on-exec pipe for its standard input and
 * another for its merged output. Lines go in with writeLine and come back through readLine.
 * readLine splits buffered output at newlines and appends each line it returns to transcript_.
 * waitForLine, waitForReply and fullTranscript all read through it, so every line they see is
 * recorded. wait polls waitpid without blocking and records reaped_, the exit code and the end
 * signal. The destructor kills and reaps only a child that wait never reaped.
 */
#include "tests/support/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/support/process/tied_spawn.h"

namespace zorvane::test {
namespace {

std::vector<std::string> withProgram(const std::string& program, const std::vector<std::string>& args) {
  // The program path also serves as argv[0], ahead of the caller's arguments.
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (toChild_ >= 0) ::close(toChild_);
  if (fromChild_ >= 0) ::close(fromChild_);
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args) {
  int in[2], out[2];
  // O_CLOEXEC keeps these descriptors from surviving an exec.
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  int error = 0;
  // The child gets the read end of in and the write end of out.
  pid_ = spawnTied(program, withProgram(program, args), ChildStreams{in[0], out[1]}, error);
  ::close(in[0]);
  ::close(out[1]);
  // The parent has already closed the child's ends, so it holds no writer of out, and read returns
  // 0 once the child's side is closed.
  toChild_ = in[1];
  fromChild_ = out[0];
  // On a failed spawn the parent's ends stay stored, and the destructor closes them.
  if (pid_ < 0) return false;
  ::signal(SIGPIPE, SIG_IGN);  // a dead child must not kill the test
  return true;
}

bool ChildProcess::startWithOutputTo(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& outputPath) {
  // O_APPEND keeps what is already in the file, and later output goes after it.
  const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (output < 0) return false;
  int error = 0;
  pid_ = spawnTied(program, withProgram(program, args), ChildStreams{-1, output}, error);
  ::close(output);
  // fromChild_ stays -1 here, so readLine returns nothing at once.
  return pid_ > 0;
}

bool ChildProcess::writeLine(const std::string& line) {
  const std::string text = line + "\n";
  // A single write is issued, and a short write counts as failure.
  return ::write(toChild_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const std::size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      // The returned line drops its newline, while the transcript keeps it.
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      transcript_ += line + "\n";
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // fromChild_ is -1 after end of output or when output went to a file.
    if (left.count() <= 0 || fromChild_ < 0) return std::nullopt;
    pollfd pfd{fromChild_, POLLIN, 0};
    // A poll timeout loops back, and the next pass sees no time left.
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fromChild_, buffer, sizeof buffer);
    // On end of file or an error, any bytes after the last newline stay in pending_ and are never
    // returned.
    if (n <= 0) {
      ::close(fromChild_);
      fromChild_ = -1;
      return std::nullopt;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

namespace {

template <typename Match>
std::optional<std::string> waitForMatch(ChildProcess& child, std::chrono::milliseconds timeout, Match match) {
  // One deadline spans all the reads, so many unmatched lines cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = child.readLine(left);
    if (!line) return std::nullopt;
    if (match(*line)) return line;
  }
}

}  // namespace

std::optional<std::string> ChildProcess::waitForLine(const std::string& text, std::chrono::milliseconds timeout) {
  return waitForMatch(*this, timeout, [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::optional<std::string> ChildProcess::waitForReply(const std::string& prefix, std::chrono::milliseconds timeout) {
  // rfind with position 0 matches only at the start of the line.
  return waitForMatch(*this, timeout, [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

const std::string& ChildProcess::fullTranscript(std::chrono::milliseconds quiet) {
  // Stops at the first gap of `quiet` with no line, or at 3 s overall, whichever comes first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline && readLine(quiet)) {
  }
  return transcript_;
}

void ChildProcess::signal(int signo) {
  // Once reaped, the child's pid could belong to another process, so nothing is sent.
  if (pid_ > 0 && !reaped_) ::kill(pid_, signo);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0 && !reaped_) {
    int status = 0;
    // WNOHANG lets the loop check the deadline, and it sleeps 5 ms between tries.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // A child killed by a signal records that signal, leaves exitCode_ empty and returns
      // nothing.
      if (WIFSIGNALED(status)) endSignal_ = WTERMSIG(status);
      if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

}  // namespace zorvane::test
