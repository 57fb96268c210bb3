#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

// The process port over CreateProcessW. Our pipe ends are never inheritable;
// the child's ends are, but the start-up information names exactly which
// handles it inherits (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), so a child started
// by another thread at the same moment can never pick ours up, and ours
// cannot pick up anybody else's.

#include <windows.h>

#include "core/src/process/child_process.h"
#include "core/src/process/command_line.h"
#include "platform/win/text/wide_text.h"

#include <mutex>
#include <utility>

namespace zorvane::core::process {
namespace {

using platform::win::utf8FromWide;
using platform::win::wideFromUtf8;

std::string win32Failure(const char* call, DWORD error) {
  return std::string(call) + " failed: Win32 error " + std::to_string(error);
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

class HandleInput final : public IByteInput {
 public:
  explicit HandleInput(Handle handle) : handle_(std::move(handle)) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
    if (!::ReadFile(handle_.get(), buffer, want, &got, nullptr)) {
      // The writer closed its end (or ended): that is the end of input.
      return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<std::ptrdiff_t>(got);
  }

 private:
  Handle handle_;
};

class HandleOutput final : public IByteOutput {
 public:
  explicit HandleOutput(Handle handle) : handle_(std::move(handle)) {}
  std::ptrdiff_t write(const char* buffer, std::size_t size) override {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
    if (!::WriteFile(handle_.get(), buffer, want, &put, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(put);
  }

 private:
  Handle handle_;
};

// Standard handles belong to the process; the worker must not close them.
class BorrowedInput final : public IByteInput {
 public:
  explicit BorrowedInput(HANDLE handle) : handle_(handle) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
    if (!::ReadFile(handle_, buffer, want, &got, nullptr)) {
      return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<std::ptrdiff_t>(got);
  }

 private:
  HANDLE handle_;
};

class BorrowedOutput final : public IByteOutput {
 public:
  explicit BorrowedOutput(HANDLE handle) : handle_(handle) {}
  std::ptrdiff_t write(const char* buffer, std::size_t size) override {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(size > 0x40000000 ? 0x40000000 : size);
    if (!::WriteFile(handle_, buffer, want, &put, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(put);
  }

 private:
  HANDLE handle_;
};

class WinChild final : public IChildProcess {
 public:
  WinChild(Handle process, DWORD id, std::unique_ptr<HandleOutput> input, std::unique_ptr<HandleInput> output)
      : process_(std::move(process)), id_(id), input_(std::move(input)), output_(std::move(output)) {}

  ~WinChild() override {
    input_.reset();
    output_.reset();
    if (!wait(std::chrono::milliseconds(0))) {
      terminate();
      ::WaitForSingleObject(process_.get(), INFINITE);
    }
  }

  int64_t id() const override { return id_; }
  IByteOutput* input() override { return input_.get(); }
  IByteInput* output() override { return output_.get(); }
  void closeInput() override { input_.reset(); }
  void closeOutput() override { output_.reset(); }

  bool alive() override { return !wait(std::chrono::milliseconds(0)).has_value(); }

  std::optional<ExitStatus> wait(std::chrono::milliseconds limit) override {
    const DWORD ms = limit.count() >= 0xFFFFFFFELL ? 0xFFFFFFFEu : static_cast<DWORD>(limit.count());
    if (::WaitForSingleObject(process_.get(), ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) return ExitStatus{-1, true};
    // NTSTATUS error codes (an access violation is 0xC0000005) mean a crash.
    return ExitStatus{static_cast<int>(code), code >= 0xC0000000u};
  }

  void terminate() override {
    // The handle stays valid until this object dies, so a late call from a
    // deadline thread can only reach this child, never a reused id.
    ::TerminateProcess(process_.get(), 1);
  }

 private:
  Handle process_;
  const DWORD id_;
  std::unique_ptr<HandleOutput> input_;
  std::unique_ptr<HandleInput> output_;
};

// The attribute list that limits inheritance to the named handles.
class HandleListAttribute {
 public:
  HandleListAttribute() = default;
  ~HandleListAttribute() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  HandleListAttribute(const HandleListAttribute&) = delete;
  HandleListAttribute& operator=(const HandleListAttribute&) = delete;

  bool set(std::vector<HANDLE> handles) {
    handles_ = std::move(handles);
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.assign(size, 0);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    list_ = list;
    return ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;  // must outlive the list, which points into it
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<IChildProcess>> spawnChild(const SpawnRequest& request) {
  if (request.systemError) *request.systemError = 0;
  if (request.program.empty()) return fail("no program to start");

  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;

  Handle childIn, childOut, ourIn, ourOut;
  if (request.pipes) {
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inheritable, 0)) return fail(win32Failure("CreatePipe", ::GetLastError()));
    childIn = Handle(read);
    ourIn = Handle(write);
    if (!::CreatePipe(&read, &write, &inheritable, 0)) return fail(win32Failure("CreatePipe", ::GetLastError()));
    ourOut = Handle(read);
    childOut = Handle(write);
    if (!::SetHandleInformation(ourIn.get(), HANDLE_FLAG_INHERIT, 0) ||
        !::SetHandleInformation(ourOut.get(), HANDLE_FLAG_INHERIT, 0)) {
      return fail(win32Failure("SetHandleInformation", ::GetLastError()));
    }
  }
  Handle nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr));
  if (!nul) return fail(win32Failure("CreateFileW NUL", ::GetLastError()));

  std::vector<HANDLE> inherited;
  if (request.pipes) {
    inherited = {childIn.get(), childOut.get(), nul.get()};
  } else {
    inherited = {nul.get()};
  }
  HandleListAttribute attribute;
  if (!attribute.set(inherited)) return fail(win32Failure("UpdateProcThreadAttribute", ::GetLastError()));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  // The standard handles are handed over explicitly: a child that is a GUI
  // program (ZorvaneApp.exe in a child mode) reads and writes them all the
  // same. No busy cursor while it starts: it never shows a window.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_FORCEOFFFEEDBACK;
  startup.StartupInfo.hStdInput = request.pipes ? childIn.get() : nul.get();
  startup.StartupInfo.hStdOutput = request.pipes ? childOut.get() : nul.get();
  startup.StartupInfo.hStdError = nul.get();
  startup.lpAttributeList = attribute.get();

  const std::wstring application = wideFromUtf8(request.program);
  std::wstring commandLine = wideFromUtf8(windowsCommandLine(request.program, request.arguments));
  PROCESS_INFORMATION info{};
  const BOOL created = ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                        &startup.StartupInfo, &info);
  if (!created) {
    const DWORD error = ::GetLastError();
    if (request.systemError) *request.systemError = static_cast<int>(error);
    return fail(win32Failure("CreateProcessW", error));
  }
  Handle process(info.hProcess);
  ::CloseHandle(info.hThread);

  // Our copies of the child's ends would keep its pipes open past its end.
  childIn.reset();
  childOut.reset();
  std::unique_ptr<HandleOutput> input;
  std::unique_ptr<HandleInput> output;
  if (request.pipes) {
    input = std::make_unique<HandleOutput>(std::move(ourIn));
    output = std::make_unique<HandleInput>(std::move(ourOut));
  }
  return std::unique_ptr<IChildProcess>(
      std::make_unique<WinChild>(std::move(process), info.dwProcessId, std::move(input), std::move(output)));
}

Result<std::string> ownExecutablePath() {
  // GetModuleFileNameW cuts a long path to the buffer and says so only by
  // filling it: grow until the path fits with room to spare.
  std::wstring buffer(260, L'\0');
  while (buffer.size() <= 32768 * 2) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return fail(win32Failure("GetModuleFileNameW", ::GetLastError()));
    if (n < buffer.size()) {
      buffer.resize(n);
      return utf8FromWide(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
  return fail("GetModuleFileNameW: the path is too long");
}

std::string_view executableSuffix() { return ".exe"; }

Result<StandardStreams> openStandardStreams() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return fail("standard input is not open");
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return fail("standard output is not open");
  StandardStreams streams;
  streams.input = std::make_unique<BorrowedInput>(in);
  streams.output = std::make_unique<BorrowedOutput>(out);
  return streams;
}

void suppressCrashDialogs() { ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX); }

}  // namespace zorvane::core::process
