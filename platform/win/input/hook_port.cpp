#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

// Low-level keyboard and mouse hooks on a thread of their own. Low-level
// hooks are called on the thread that installed them, from inside its
// message loop, so that thread does nothing but run the loop.

#include <windows.h>

#include <atomic>

#include "core/src/input/hook_capture.h"
#include "platform/win/input/input_backends.h"

namespace zorvane::platform::win {
namespace {

core::KeyMessage keyMessage(WPARAM message) {
  switch (message) {
    case WM_KEYDOWN: return core::KeyMessage::KeyDown;
    case WM_KEYUP: return core::KeyMessage::KeyUp;
    case WM_SYSKEYDOWN: return core::KeyMessage::SysKeyDown;
    case WM_SYSKEYUP: return core::KeyMessage::SysKeyUp;
    default: return core::KeyMessage::Other;
  }
}

core::MouseMessage mouseMessage(WPARAM message) {
  switch (message) {
    case WM_MOUSEMOVE: return core::MouseMessage::Move;
    case WM_LBUTTONDOWN: return core::MouseMessage::LeftDown;
    case WM_LBUTTONUP: return core::MouseMessage::LeftUp;
    case WM_RBUTTONDOWN: return core::MouseMessage::RightDown;
    case WM_RBUTTONUP: return core::MouseMessage::RightUp;
    case WM_MBUTTONDOWN: return core::MouseMessage::MiddleDown;
    case WM_MBUTTONUP: return core::MouseMessage::MiddleUp;
    case WM_XBUTTONDOWN: return core::MouseMessage::XDown;
    case WM_XBUTTONUP: return core::MouseMessage::XUp;
    case WM_MOUSEWHEEL: return core::MouseMessage::Wheel;
    case WM_MOUSEHWHEEL: return core::MouseMessage::HWheel;
    default: return core::MouseMessage::Other;
  }
}

LRESULT CALLBACK keyboardHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    core::RawKeyHook raw;
    raw.message = keyMessage(wParam);
    raw.vkCode = info->vkCode;
    raw.scanCode = info->scanCode;
    raw.extended = (info->flags & LLKHF_EXTENDED) != 0;
    raw.extraInfo = static_cast<std::uintptr_t>(info->dwExtraInfo);
    if (core::HookCapture::dispatchKey(raw)) return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK mouseHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    core::RawMouseHook raw;
    raw.message = mouseMessage(wParam);
    raw.x = info->pt.x;
    raw.y = info->pt.y;
    raw.mouseData = info->mouseData;
    raw.extraInfo = static_cast<std::uintptr_t>(info->dwExtraInfo);
    if (core::HookCapture::dispatchMouse(raw)) return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

core::ScreenRect virtualScreenMetrics() {
  core::ScreenRect rect;
  rect.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  rect.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  rect.right = rect.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  rect.bottom = rect.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  return rect;
}

class WinHookPort final : public core::IHookPort {
 public:
  void run(const std::function<void(core::HookInstall)>& installed) override {
    MSG msg;
    // Creates this thread's message queue before anyone learns the outcome,
    // so quit() always has a queue to post to.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    threadId_.store(GetCurrentThreadId());

    HMODULE module = GetModuleHandleW(nullptr);
    HHOOK keyboard = SetWindowsHookExW(WH_KEYBOARD_LL, keyboardHook, module, 0);
    DWORD error = keyboard != nullptr ? 0 : GetLastError();
    HHOOK mouse = SetWindowsHookExW(WH_MOUSE_LL, mouseHook, module, 0);
    if (mouse == nullptr && error == 0) error = GetLastError();
    // One hook without the other is no capture: nothing stays installed.
    if (keyboard == nullptr || mouse == nullptr) {
      if (mouse != nullptr) UnhookWindowsHookEx(mouse);
      if (keyboard != nullptr) UnhookWindowsHookEx(keyboard);
      mouse = keyboard = nullptr;
    }
    installed(core::HookInstall{keyboard != nullptr && mouse != nullptr, error});

    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (mouse != nullptr) UnhookWindowsHookEx(mouse);
    if (keyboard != nullptr) UnhookWindowsHookEx(keyboard);
    threadId_.store(0);
  }

  void quit() override {
    DWORD id = threadId_.load();
    // A post fails only while the queue is full; the loop is draining it, so
    // try again rather than leave the caller joining a thread that never
    // ends.
    for (int attempt = 0; id != 0 && attempt < 1000; ++attempt) {
      if (PostThreadMessageW(id, WM_QUIT, 0, 0)) return;
      Sleep(1);
      id = threadId_.load();
    }
  }

  core::CursorPoint cursorPosition() override {
    POINT at{0, 0};
    if (!GetCursorPos(&at)) return core::CursorPoint{};
    return core::CursorPoint{at.x, at.y};
  }

  void clipCursor(std::optional<core::ScreenRect> rect) override {
    if (!rect) {
      ClipCursor(nullptr);
      return;
    }
    RECT clip{rect->left, rect->top, rect->right, rect->bottom};
    ClipCursor(&clip);
  }

  core::ScreenRect virtualScreen() override { return virtualScreenMetrics(); }

 private:
  std::atomic<DWORD> threadId_{0};
};

}  // namespace

std::unique_ptr<core::IInputCapture> makeInputCapture() {
  return std::make_unique<core::HookCapture>(
      std::make_unique<WinHookPort>(), "win32-ll-hooks",
      core::InputPermissions{core::PermissionState::NotNeeded, core::PermissionState::NotNeeded, ""});
}

}  // namespace zorvane::platform::win
