#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

// The program's window moved with Win32 calls on GLFW's window handle.
// GLFW's own show leaves a minimised window minimised (SW_SHOWNA), and its
// focus does not restore one either.

#include "app/src/program/main_window_port.h"

#include <windows.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

namespace zorvane::app {
namespace {

class WinMainWindow final : public IMainWindowPort {
 public:
  explicit WinMainWindow(HWND hwnd) : hwnd_(hwnd) {}

  bool minimised() override { return hwnd_ != nullptr && IsIconic(hwnd_) != FALSE; }

  void hide() override {
    if (hwnd_ != nullptr) ShowWindow(hwnd_, SW_HIDE);
  }

  void bringToFront() override {
    if (hwnd_ == nullptr) return;
    // SW_RESTORE brings a minimised window back to the size it had before
    // (maximised again when it was), also when it is hidden as well; SW_SHOW
    // shows and activates any other.
    ShowWindow(hwnd_, IsIconic(hwnd_) != FALSE ? SW_RESTORE : SW_SHOW);
    // Granted when the user clicked the icon, or when a later start handed
    // this process the right (SingleInstance::awaitTurn); otherwise Windows
    // flashes the taskbar button instead.
    SetForegroundWindow(hwnd_);
  }

 private:
  HWND hwnd_;
};

}  // namespace

std::unique_ptr<IMainWindowPort> makeMainWindowPort(GLFWwindow* window) {
  return std::make_unique<WinMainWindow>(window != nullptr ? glfwGetWin32Window(window) : nullptr);
}

}  // namespace zorvane::app
