#pragma once
// The process port: starting copies of this program (and other programs) as
// child processes and talking to them over their standard input and output.
//
// Does: start a program from an argument vector (never a shell string) with
// standard input and output as pipes to us and standard error on the null
// device, so nothing the child prints by accident can reach the pipe; the
// child inherits no other handle or descriptor of ours. Alive check, wait
// with a deadline, terminate, and this program's own executable path.
// Not yet: passing an environment other than ours, a working folder.
//
// Implementations: platform/linux/process (posix_spawn), platform/win/process
// (CreateProcessW with an explicit inherited-handle list).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/process/line_io.h"
#include "zorvane/core/result.h"

namespace zorvane::core::process {

struct SpawnRequest {
  std::string program;                 // a full path (UTF-8); no search in PATH
  std::vector<std::string> arguments;  // after the program name
  // Standard input and output as pipes to us; otherwise both go to the null
  // device. Standard error always goes to the null device.
  bool pipes = true;
  // When set, receives the system's error code of a failed start (errno,
  // GetLastError), for callers that must show that number; 0 otherwise.
  int* systemError = nullptr;
  // Linux: the signal the child gets when the thread that started it ends,
  // which is when this program ends if that thread lives as long as the
  // program (PR_SET_PDEATHSIG); 0: none, the child may outlive us. Windows
  // has no such signal and ignores it (a job object does the same there).
  int parentDeathSignal = 0;
};

struct ExitStatus {
  int code = 0;
  // Killed by a signal (Linux) or ended with a crash code (Windows); code is
  // then the signal number or the crash code.
  bool abnormal = false;
};

// A started child. Every operation belongs to the owning thread, except
// terminate(), which any thread may call at any time: it is how a deadline
// cuts off a read or write that blocks on the child's pipes.
class IChildProcess {
 public:
  // Closes our pipe ends; a child that is still running is terminated, and
  // the child is always reaped, so none is left behind as a zombie.
  virtual ~IChildProcess();

  // The operating system's process id.
  virtual int64_t id() const = 0;

  // Our ends of its standard input and output; null without pipes or once
  // closed.
  virtual IByteOutput* input() = 0;
  virtual IByteInput* output() = 0;
  virtual void closeInput() = 0;
  virtual void closeOutput() = 0;

  // False once the child has ended (it is reaped then).
  virtual bool alive() = 0;
  // Waits up to limit for the child to end; its exit status, or nothing when
  // it is still running.
  virtual std::optional<ExitStatus> wait(std::chrono::milliseconds limit) = 0;
  // Ends the child at once (SIGKILL, TerminateProcess); it cannot refuse.
  virtual void terminate() = 0;
};

[[nodiscard]] Result<std::unique_ptr<IChildProcess>> spawnChild(const SpawnRequest& request);

// The full path of this program's executable (UTF-8). A path the system
// would only give cut short is a failure, never a shorter path.
[[nodiscard]] Result<std::string> ownExecutablePath();

// What executable file names end with on this system: ".exe" on Windows,
// nothing elsewhere.
std::string_view executableSuffix();

// What a component that starts children needs, as one object it is given, so
// tests can hand it children of their own.
class IProcessLauncher {
 public:
  virtual ~IProcessLauncher();
  [[nodiscard]] virtual Result<std::string> ownExecutablePath() = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<IChildProcess>> spawn(const SpawnRequest& request) = 0;
};

// The launcher over the functions above.
std::unique_ptr<IProcessLauncher> makeProcessLauncher();

// For a process that runs as a child mode: its own standard input and output.
struct StandardStreams {
  std::unique_ptr<IByteInput> input;
  std::unique_ptr<IByteOutput> output;
};

// Fails when either stream is not open. A write to an output whose reader has
// gone fails instead of ending the process.
[[nodiscard]] Result<StandardStreams> openStandardStreams();

// A windowless child must never stop on a system error dialog: on Windows
// critical-error and fault boxes are turned off; nothing to do elsewhere.
void suppressCrashDialogs();

}  // namespace zorvane::core::process
