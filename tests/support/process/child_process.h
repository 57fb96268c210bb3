#pragma once
// A test program started as a real child process (an argv vector, no
// shell) that ends with the test process whatever ends that (tied_spawn.h):
// lines go to its standard input, and its standard output and standard
// error come back merged, one line at a time.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills a child still running and reaps it
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool start(const std::string& program, const std::vector<std::string>& args);
  // The same for a program that runs long and is watched through its files
  // rather than its output: standard input is /dev/null and standard output
  // and standard error are appended to outputPath, so a chatty program never
  // blocks on a pipe nobody reads. readLine then has nothing to read.
  bool startWithOutputTo(const std::string& program, const std::vector<std::string>& args,
                         const std::string& outputPath);
  bool writeLine(const std::string& line);
  // The next line (without its newline), or nothing on timeout or end of output.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Reads lines until one contains text; returns it. Every line read is kept
  // in transcript().
  std::optional<std::string> waitForLine(const std::string& text, std::chrono::milliseconds timeout);
  // The same for a line that starts with prefix: tool replies, as opposed to
  // log lines on the same stream that may hold the same words.
  std::optional<std::string> waitForReply(const std::string& prefix, std::chrono::milliseconds timeout);
  void signal(int signo);
  // Waits for exit; the exit code, or nothing (killed by a signal, time-out).
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // Once wait() saw the child end: that it ended, its exit code (nothing
  // when a signal ended it) and the signal (0 when it exited).
  bool ended() const { return reaped_; }
  std::optional<int> exitCode() const { return exitCode_; }
  int endSignal() const { return endSignal_; }
  const std::string& transcript() const { return transcript_; }
  // For failure output: reads what the child still prints within `quiet` of
  // the last line (3 s at most), then returns the whole transcript.
  const std::string& fullTranscript(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string pending_;
  std::string transcript_;
  bool reaped_ = false;
  std::optional<int> exitCode_;
  int endSignal_ = 0;
};

}  // namespace zorvane::test
