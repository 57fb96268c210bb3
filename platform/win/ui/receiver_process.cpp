#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

// The receiver's child over CreateProcessW: the program named by the command
// line alone, no inherited handles, no console window, our environment and
// current folder. Every receiver goes into one job object that ends them
// when its last handle closes, and the only handle is this process's: a
// crash, an end from Task Manager or the session's end take the receivers
// with the program, where they would otherwise keep their window and their
// link to the Mac (and the next start would add a second one).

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

// Made on the first start; its handle stays open until the process ends.
// Null when the system refuses a job (the receivers then run without one).
HANDLE receiverJob() {
  static const HANDLE job = [] {
    HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
    if (made == nullptr) return made;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      ::CloseHandle(made);
      return HANDLE{nullptr};
    }
    return made;
  }();
  return job;
}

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
    // Suspended until it is in the job: it runs nothing outside it.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                          nullptr, nullptr, &startup, &info)) {
      systemError = static_cast<std::uint32_t>(::GetLastError());
      return nullptr;
    }
    // A refused assignment leaves the receiver running outside the job: it
    // still works, and Quit still stops it.
    if (HANDLE job = receiverJob()) (void)::AssignProcessToJobObject(job, info.hProcess);
    if (::ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
      systemError = static_cast<std::uint32_t>(::GetLastError());
      ::TerminateProcess(info.hProcess, 0);
      ::CloseHandle(info.hThread);
      ::CloseHandle(info.hProcess);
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
