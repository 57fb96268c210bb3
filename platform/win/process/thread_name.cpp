#if !defined(_WIN32)
#error "platform/win is compiled for Windows only"
#endif

// SetThreadDescription came with Windows 10 version 1607: it is looked up in
// kernel32 at run time, and without it threads keep no name.

#include <windows.h>

#include "core/src/process/thread_name.h"
#include "platform/win/text/wide_text.h"

namespace zorvane::core::process {
namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetThreadDescriptionFn setThreadDescription() {
  static const SetThreadDescriptionFn found = [] {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return SetThreadDescriptionFn{nullptr};
    return reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  }();
  return found;
}

}  // namespace

void nameThisThread(const char* name) {
  const SetThreadDescriptionFn describe = setThreadDescription();
  if (describe == nullptr) return;
  const std::wstring wide = platform::win::wideFromUtf8(name);
  (void)describe(GetCurrentThread(), wide.c_str());
}

}  // namespace zorvane::core::process
