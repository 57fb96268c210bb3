#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

#include "app/src/ui/tray/single_instance.h"

#include <windows.h>

#include "app/src/ui/tray/tray_rules.h"

namespace zorvane::ui {

struct SingleInstance::Guard {
  HANDLE mutex = nullptr;
  ~Guard() {
    if (mutex != nullptr) CloseHandle(mutex);
  }
};

SingleInstance::SingleInstance() : guard_(std::make_unique<Guard>()) {
  guard_->mutex = CreateMutexW(nullptr, FALSE, L"Local\\ZorvaneApp.SingleInstance");
  first = guard_->mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::close() { guard_.reset(); }

void activateRunningInstance() {
  // The running instance's notification-area window; nothing is waited for.
  HWND target = FindWindowW(L"ZorvaneTrayWindowClass", nullptr);
  if (target == nullptr) return;
  // Windows keeps the foreground from a process the user is not working
  // with, so the running instance could only flash its taskbar button. This
  // start is the user's and may take the foreground: it hands that right
  // to the running instance before asking it to come forward. A failure
  // (the right is not this process's to give) leaves the flashing button.
  DWORD running = 0;
  if (GetWindowThreadProcessId(target, &running) != 0 && running != 0) (void)AllowSetForegroundWindow(running);
  PostMessageW(target, kTrayShowMessage, 0, 0);
}

}  // namespace zorvane::ui
