#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

// The program's window moved through GLFW; the window manager carries the
// requests out (without one, as on a bare X server, a window is never
// minimised).

#include "app/src/program/main_window_port.h"

#include <GLFW/glfw3.h>

namespace zorvane::app {
namespace {

class LinuxMainWindow final : public IMainWindowPort {
 public:
  explicit LinuxMainWindow(GLFWwindow* window) : window_(window) {}

  bool minimised() override { return window_ != nullptr && glfwGetWindowAttrib(window_, GLFW_ICONIFIED) != 0; }

  void hide() override {
    if (window_ != nullptr) glfwHideWindow(window_);
  }

  void bringToFront() override {
    if (window_ == nullptr) return;
    if (minimised()) glfwRestoreWindow(window_);
    glfwShowWindow(window_);
    glfwFocusWindow(window_);
  }

 private:
  GLFWwindow* window_;
};

}  // namespace

std::unique_ptr<IMainWindowPort> makeMainWindowPort(GLFWwindow* window) {
  return std::make_unique<LinuxMainWindow>(window);
}

}  // namespace zorvane::app
