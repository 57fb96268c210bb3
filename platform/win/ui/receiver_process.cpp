#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

// The receiver's child over CreateProcessW: the program named by the command
// line alone, no inherited handles, no console window, our environment and
// current folder.

#include <windows.h>

#include "app/src/ui/receivers/receiver_process_port.h"
#include "platform/win/text/wide_text.h"

namespace zorvane::ui {
namespace {

class WinReceiverChild final : public IReceiverChild {
 public:
  explicit WinReceiverChild(HANDLE process) : process_(process) {}
  ~WinReceiverChild() override {
    if (process_) ::CloseHandle(process_);
  }
  WinReceiverChild(const WinReceiverChild&) = delete;
  WinReceiverChild& operator=(const WinReceiverChild&) = delete;

  bool running() override { return ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

  void terminate(std::chrono::milliseconds limit) override {
    ::TerminateProcess(process_, 0);
    ::WaitForSingleObject(process_, static_cast<DWORD>(limit.count()));
  }

 private:
  HANDLE process_;
};

class WinReceiverProcessPort final : public IReceiverProcessPort {
 public:
  std::filesystem::path executableDirectory() override {
    // A path that fills the buffer may have been cut: no folder then, rather
    // than a wrong one.
    wchar_t buffer[260];
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, 260);
    if (n == 0 || n >= 260) return {};
    return std::filesystem::path(std::wstring(buffer, n)).parent_path();
  }

  std::unique_ptr<IReceiverChild> start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                        std::uint32_t& systemError) override {
    std::wstring commandLine =
        platform::win::wideFromUtf8(receiverCommandLine(platform::win::utf8FromWide(program.wstring()), arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &info)) {
      systemError = static_cast<std::uint32_t>(::GetLastError());
      return nullptr;
    }
    ::CloseHandle(info.hThread);
    systemError = 0;
    return std::make_unique<WinReceiverChild>(info.hProcess);
  }
};

}  // namespace

std::unique_ptr<IReceiverProcessPort> makeReceiverProcessPort() { return std::make_unique<WinReceiverProcessPort>(); }

}  // namespace zorvane::ui
