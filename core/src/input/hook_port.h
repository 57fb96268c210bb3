#pragma once
// The OS side of keyboard and mouse capture: the hook thread's body (install
// both low-level hooks, run the message loop, remove the hooks), the cursor
// and the virtual-screen metrics. Everything else (translation, the marker
// test, swallowing, cursor-lock bookkeeping, thread ownership) lives above it
// in HookCapture.
//
// The hook procedures report each event through HookCapture::dispatchKey and
// HookCapture::dispatchMouse on the hook thread.

#include <cstdint>
#include <functional>
#include <optional>

#include "core/src/input/hook_translate.h"
#include "zorvane/core/input_events.h"

namespace zorvane::core {

struct HookInstall {
  bool installed = false;
  uint32_t errorCode = 0;  // the system error of the installation that failed
};

class IHookPort {
 public:
  virtual ~IHookPort() = default;

  // Runs on the hook thread that HookCapture owns. Installs the keyboard hook,
  // then the mouse hook, calls `installed` exactly once with the outcome
  // (installed only when both are in; when one failed the other is removed
  // first), and then runs the message loop until quit(), also after a failed
  // installation. Removes whatever hooks it installed before returning.
  virtual void run(const std::function<void(HookInstall)>& installed) = 0;
  // From any thread, once `installed` has been called: ends run()'s loop.
  virtual void quit() = 0;

  virtual CursorPoint cursorPosition() = 0;
  // Confines the cursor to `rect`, or frees it when empty.
  virtual void clipCursor(std::optional<ScreenRect> rect) = 0;
  virtual ScreenRect virtualScreen() = 0;
};

}  // namespace zorvane::core
