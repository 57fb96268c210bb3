#pragma once
// Whether the program's window is shown, and what the notification-area
// icon's click, its menu and a later start of the program do to it. A
// window that is minimised is shown but not on the screen: the icon's click
// and a later start bring it back rather than leave it in the taskbar (or
// hide it).

#include "app/src/program/main_window_port.h"

namespace zorvane::app {

class WindowPresence {
 public:
  WindowPresence(IMainWindowPort& window, bool shown) : window_(window), shown_(shown) {}

  // Not hidden to the notification area (minimised or not): the frame loop
  // draws it.
  bool shown() const { return shown_; }
  // Shown and not minimised: what the icon's menu offers to hide.
  bool onScreen() { return shown_ && !window_.minimised(); }

  // The icon's click and its menu's show-or-hide: a window on the screen is
  // hidden; a hidden or minimised one is brought to the front.
  void toggle();
  // A later start of the program, the activation message: to the front,
  // from hidden or minimised alike.
  void show();
  // Closing to the notification area.
  void hide();

 private:
  IMainWindowPort& window_;
  bool shown_;
};

}  // namespace zorvane::app
