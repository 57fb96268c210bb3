#pragma once
// The program's icon in the notification area: the product icon, a tooltip
// with the status line, a small menu (show or hide the window, quit), a left
// click that toggles the window, and the target that a second start of the
// program asks to show the window. main creates it once, calls setStatus and
// pump once per pass of the frame loop, and destroys it first at shutdown.
//
// Windows: a hidden tool window with Shell_NotifyIconW (platform/win/ui).
// Linux: a stand-in with no desktop icon that keeps the tooltip, the menu
// and the visibility for tests, and whose pump serves the single-instance
// channel (platform/linux/ui).

#include <functional>
#include <memory>
#include <string>

namespace zorvane::ui {

// What the icon asks of main; no arguments, no result.
struct TrayCallbacks {
  std::function<void()> onToggle;  // show or hide the window
  std::function<void()> onQuit;    // end the program
  std::function<void()> onShow;    // show and focus the window
  // Called from another thread when a request waits for the next pump, so
  // a loop asleep without a time-out runs a pass; may be empty.
  std::function<void()> onWake;
};

class TrayIcon {
 public:
  // Removes the icon and frees everything.
  virtual ~TrayIcon() = default;
  // The status line (UTF-8) and whether the window is shown; an unchanged
  // pair is ignored, so calling it every pass costs nothing.
  virtual void setStatus(const std::string& text, bool windowVisible) = 0;
  // Processes pending work (nothing on Windows, where the shell's
  // notifications arrive through the window's message queue).
  virtual void pump() = 0;
  // Whether the status line shows anywhere (the tooltip), so that a hidden
  // window's loop must keep passing to follow it. Where nothing shows it and
  // requests announce themselves through onWake, the hidden loop sleeps
  // until an event comes.
  virtual bool showsStatus() const { return true; }
};

// Always returns an object, also when the system has no notification area
// for it (then its operations have no visible effect).
std::unique_ptr<TrayIcon> makeTrayIcon(TrayCallbacks callbacks);

}  // namespace zorvane::ui
