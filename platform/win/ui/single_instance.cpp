#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

#include "app/src/ui/tray/single_instance.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "app/src/ui/tray/instance_names.h"
#include "app/src/ui/tray/tray_rules.h"

namespace zorvane::ui {
namespace {

namespace names = ui::instance_names;

// The wait for the mutex while no window takes the request.
constexpr DWORD kStepMs = 100;

// Asks the running copy's notification-area window; true once its thread
// took the request: the activation message is answered with its own number
// by the icon, and WM_NULL (only to answer) by any window that takes
// messages. A window whose thread ends meanwhile lets the wait go.
bool ask(bool show, DWORD waitMs) {
  HWND target = FindWindowW(names::kTrayWindowClass, nullptr);
  if (target == nullptr) return false;
  if (show) {
    // Windows keeps the foreground from a process the user is not working
    // with, so the running instance could only flash its taskbar button.
    // This start is the user's and may take the foreground: it hands that
    // right to the running instance before asking it to come forward. A
    // failure (the right is not this process's to give) leaves the flashing
    // button.
    DWORD running = 0;
    if (GetWindowThreadProcessId(target, &running) != 0 && running != 0) (void)AllowSetForegroundWindow(running);
  }
  DWORD_PTR reply = 0;
  const UINT message = show ? kTrayShowMessage : WM_NULL;
  if (SendMessageTimeoutW(target, message, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, waitMs, &reply) == 0) return false;
  return !show || reply == kTrayShowMessage;
}

}  // namespace

struct SingleInstance::Guard {
  HANDLE mutex = nullptr;
  DWORD openError = 0;  // why the mutex could not be had
  bool owned = false;
  ~Guard() {
    // Owned by the thread that took it; released on that thread, as the
    // program does. Elsewhere the release fails and the system treats the
    // mutex as abandoned when that thread ends, which a later start takes
    // just the same.
    if (owned) ReleaseMutex(mutex);
    if (mutex != nullptr) CloseHandle(mutex);
  }

  // Takes the mutex if it is free within waitMs. WAIT_ABANDONED: its last
  // owner ended without releasing it (killed, or crashed), and it is ours.
  bool take(DWORD waitMs) {
    const DWORD waited = WaitForSingleObject(mutex, waitMs);
    owned = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    return owned;
  }
};

SingleInstance::SingleInstance() : guard_(std::make_unique<Guard>()) {
  // Held by ownership rather than by existence: the mutex lives on while a
  // later start has it open and waits, and an ended owner's is abandoned.
  guard_->mutex = CreateMutexW(nullptr, FALSE, names::kMutex);
  if (guard_->mutex == nullptr) guard_->openError = GetLastError();
  first = guard_->mutex != nullptr && guard_->take(0);
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::close() { guard_.reset(); }

SingleInstance::Turn SingleInstance::awaitTurn(bool show, std::chrono::milliseconds limit, std::string& why) {
  const DWORD limitMs = static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, INFINITE - 1));
  const std::string seconds = std::to_string((limitMs + 999) / 1000) + " s";
  if (!guard_ || guard_->mutex == nullptr) {
    // Nothing to wait on (the name is taken by an object of another kind):
    // only an answer lets this start end.
    if (ask(show, limitMs)) return Turn::Answered;
    // The name is ASCII: each wide character is one byte of the text.
    std::string name;
    for (const wchar_t c : std::wstring_view(names::kMutex)) name += static_cast<char>(c);
    why = "the guard \"" + name + "\" cannot be opened (error " +
          std::to_string(guard_ ? guard_->openError : 0) + ")";
    return Turn::Stuck;
  }
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  for (;;) {
    if (guard_->take(0)) {
      first = true;
      return Turn::Taken;
    }
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    // Refused at once when there is no window yet (the running copy is
    // still starting), when it is being destroyed, or when it is hung: then
    // the mutex is waited for a step and the request made again. One that
    // timed out has used up the limit.
    if (ask(show, static_cast<DWORD>(deadline - now))) return Turn::Answered;
    now = GetTickCount64();
    if (now < deadline && guard_->take(static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kStepMs)))) {
      first = true;
      return Turn::Taken;
    }
  }
  why = "the Zorvane already running in this session neither answered nor ended within " + seconds +
        "; end it, then start Zorvane again";
  return Turn::Stuck;
}

}  // namespace zorvane::ui
