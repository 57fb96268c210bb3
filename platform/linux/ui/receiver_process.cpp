#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

// The receiver's child over the engine's process port: an argument vector
// (the host is one argument by construction), standard streams on the null
// device, no other descriptor of ours, always reaped. It gets SIGTERM when
// the thread that started it ends: the launcher starts receivers on the
// window's thread and on its own, both of which live as long as the
// program, so a receiver does not outlive a program that crashed or was
// killed (Quit and a normal exit stop it before).

#include "app/src/ui/receivers/receiver_process_port.h"

#include <csignal>

#include "core/src/process/child_process.h"

namespace zorvane::ui {
namespace {

class LinuxReceiverChild final : public IReceiverChild {
 public:
  explicit LinuxReceiverChild(std::unique_ptr<core::process::IChildProcess> child) : child_(std::move(child)) {}
  bool running() override { return child_->alive(); }
  void terminate(std::chrono::milliseconds limit) override {
    child_->terminate();
    (void)child_->wait(limit);
  }

 private:
  std::unique_ptr<core::process::IChildProcess> child_;
};

class LinuxReceiverProcessPort final : public IReceiverProcessPort {
 public:
  std::filesystem::path executableDirectory() override {
    auto own = core::process::ownExecutablePath();
    if (!own) return {};
    return std::filesystem::path(*own).parent_path();
  }

  std::unique_ptr<IReceiverChild> start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                        std::uint32_t& systemError) override {
    core::process::SpawnRequest request;
    request.program = program.string();
    request.arguments = arguments;
    request.pipes = false;
    request.parentDeathSignal = SIGTERM;
    int code = 0;
    request.systemError = &code;
    auto child = core::process::spawnChild(request);
    if (!child) {
      systemError = static_cast<std::uint32_t>(code);
      return nullptr;
    }
    systemError = 0;
    return std::make_unique<LinuxReceiverChild>(std::move(*child));
  }
};

}  // namespace

std::unique_ptr<IReceiverProcessPort> makeReceiverProcessPort() { return std::make_unique<LinuxReceiverProcessPort>(); }

}  // namespace zorvane::ui
