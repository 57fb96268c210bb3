#pragma once
// The program's window as the notification-area icon and a later start move
// it: the system's calls below the rules of window_presence.h.
//
// Implementations: platform/win/ui (the window's Win32 handle: IsIconic,
// ShowWindow, SetForegroundWindow), platform/linux/ui (GLFW's calls, which
// the window manager carries out).

#include <memory>

struct GLFWwindow;

namespace zorvane::app {

class IMainWindowPort {
 public:
  virtual ~IMainWindowPort() = default;
  // Minimised to the taskbar, whether or not it is also hidden.
  virtual bool minimised() = 0;
  // Off the screen and the taskbar (closed to the notification area).
  virtual void hide() = 0;
  // Shown, restored when minimised (to the size it had, maximised or not),
  // in front of the other windows and with the keyboard focus.
  virtual void bringToFront() = 0;
};

std::unique_ptr<IMainWindowPort> makeMainWindowPort(GLFWwindow* window);

}  // namespace zorvane::app
