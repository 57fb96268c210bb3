#pragma once
// The launcher's OS facts: where this program lives, and a child process that
// can be started from an argument vector, asked whether it still runs, and
// terminated. Everything the launcher decides (texts, order of stop and
// start, the status record) stays above this port.
//
// Implementations: platform/win/ui (CreateProcessW, no inherited handles, no
// console window), platform/linux/ui (the engine's process port: posix_spawn
// with an argument vector, no descriptor of ours in the child, reaped).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::ui {

// One started receiver. Destroying it releases our hold on it (closes the
// handle, reaps it) without waiting for a running child; the launcher always
// terminates a child before letting it go.
class IReceiverChild {
 public:
  virtual ~IReceiverChild() = default;
  // A wait with no time-out: true while the process is still alive.
  virtual bool running() = 0;
  // Ends the process (it cannot refuse) and waits for it at most `limit`.
  virtual void terminate(std::chrono::milliseconds limit) = 0;
};

class IReceiverProcessPort {
 public:
  virtual ~IReceiverProcessPort() = default;
  // The folder of the running executable; empty when the system cannot say.
  virtual std::filesystem::path executableDirectory() = 0;
  // Starts `program` (a full path) with `arguments` after the program name,
  // this process's environment and current folder, no console window and no
  // handle or descriptor of ours. Null on failure, with the system's error
  // code in systemError.
  virtual std::unique_ptr<IReceiverChild> start(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments,
                                                std::uint32_t& systemError) = 0;
};

std::unique_ptr<IReceiverProcessPort> makeReceiverProcessPort();

// The one command-line string Windows hands a child for `program` and
// `arguments` (UTF-8): the program in double quotes, then each argument
// quoted so the child's parser (CommandLineToArgvW's rules) gives it back as
// exactly one argument, whatever it holds.
std::string receiverCommandLine(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace zorvane::ui
