#pragma once
#ifdef _WIN32
#error "platform/sim is compiled for Linux only"
#endif
// Simulated low-level hooks for running and testing capture on Linux.
//
// SimHookHost stands for the system's side: the hook thread's message loop
// (a real thread: the one HookCapture starts runs the host's queue), the
// cursor with its clip rectangle, the virtual-screen metrics, and a hook
// installation that can be made to fail with an error code. Tests push raw
// events as the system would and learn whether the hooks swallowed them.
// One host serves one capture at a time, as one hook thread would.
//
// With a feed file named (followFeed), outside processes play input into
// the hooks: the host follows the file while its hooks are installed, on a
// thread of its own (input_feed.h) that the hook thread starts after the
// installation and stops before run() returns.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/src/input/hook_events.h"
#include "core/src/input/hook_port.h"
#include "platform/sim/input/input_feed.h"
#include "platform/sim/input/input_line.h"
#include "zorvane/core/input_capture.h"

namespace zorvane::platform::sim {

class SimHookHost {
 public:
  SimHookHost() = default;
  SimHookHost(const SimHookHost&) = delete;
  SimHookHost& operator=(const SimHookHost&) = delete;

  // 0: the next installations succeed; otherwise they fail with this code.
  void failInstall(uint32_t errorCode);
  // 0: as failInstall says; otherwise the keyboard hook installs and the
  // mouse hook fails with this code (a port that removes the keyboard hook
  // again is what the capture must not rely on: this host leaves it in).
  void failMouseInstall(uint32_t errorCode);
  void setVirtualScreen(core::ScreenRect rect);
  // Moves the cursor, held inside the clip rectangle and the screen.
  void setCursor(core::CursorPoint at);
  core::CursorPoint cursor() const;
  std::optional<core::ScreenRect> clip() const;
  bool hooksInstalled() const;
  // The thread running the message loop; empty id while none runs.
  std::thread::id hookThread() const;

  // Hands one raw event to the hooks and waits until the hook thread has
  // run them; true when they swallowed it. Without the hook of its kind
  // installed the event goes straight to the desktop (false).
  bool pushKey(const core::RawKeyHook& raw);
  bool pushMouse(const core::RawMouseHook& raw);
  // A physical movement: the hooks see the point the pointer would reach
  // (even past a clip rectangle); unless they swallow it the cursor moves
  // there, held inside the clip rectangle and the screen.
  bool moveMouse(int32_t dx, int32_t dy, std::uintptr_t extraInfo = 0);
  // An absolute movement to a point of the virtual screen (held inside it);
  // otherwise as moveMouse.
  bool moveMouseTo(int32_t x, int32_t y);
  // One event of the feed's format, as the user's own input (no marker).
  bool play(const SimInputEvent& event);

  // The feed file followed while the hooks are installed; empty: none.
  // Takes effect at the next installation.
  void followFeed(std::filesystem::path feed);

  // The system's side of IHookPort (see makeHookPort).
  void run(const std::function<void(core::HookInstall)>& installed);
  void quit();
  void clipCursor(std::optional<core::ScreenRect> rect);
  core::ScreenRect virtualScreen() const;

 private:
  struct Task {
    std::function<bool()> event;
    std::promise<bool> swallowed;
  };

  bool deliver(bool keyboard, std::function<bool()> event);
  core::CursorPoint confine(core::CursorPoint at) const;  // mutex held
  void startFeed();  // on the hook thread, once the hooks are in

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Task>> queue_;
  bool looping_ = false;
  bool keyboardHook_ = false;
  bool mouseHook_ = false;
  bool quit_ = false;
  std::thread::id hookThread_;
  uint32_t installError_ = 0;
  uint32_t mouseInstallError_ = 0;
  core::ScreenRect screen_{0, 0, 1920, 1080};
  core::CursorPoint cursor_{960, 540};
  std::optional<core::ScreenRect> clip_;
  std::filesystem::path feedPath_;
  // Made and destroyed on the hook thread only (in run()); the destructor
  // ends one that a run() left behind.
  std::unique_ptr<SimInputFeed> feed_;
};

// The port a HookCapture runs over; it shares the host.
std::unique_ptr<core::IHookPort> makeHookPort(std::shared_ptr<SimHookHost> host);

// Capture over the simulated hooks ("sim-ll-hooks").
std::unique_ptr<core::IInputCapture> makeInputCapture(std::shared_ptr<SimHookHost> host);

}  // namespace zorvane::platform::sim
