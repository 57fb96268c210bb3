#pragma once
// Capture of the local keyboard and pointer, before any application sees
// them. A callback that returns true swallows the event: the local desktop
// never gets it (that is how input goes to a controlled peer instead).
//
// The callbacks run on the capture's own hook thread and must return quickly:
// the system drops a low-level hook whose procedure is slow. Events that this
// program injected itself (input_injector.h) never reach them.

#include <functional>
#include <string>

#include "zorvane/core/input_events.h"

namespace zorvane::core {

struct CaptureCallbacks {
  // Either may be empty: that kind of event then passes on untouched.
  std::function<bool(const KeyEvent&)> onKey;
  std::function<bool(const PointerEvent&)> onPointer;
};

class IInputCapture {
 public:
  virtual ~IInputCapture() = default;

  // Blocks until the hooks are installed or have failed; true when capture
  // runs. While running, a second start keeps the first callbacks and
  // returns true.
  virtual bool start(CaptureCallbacks callbacks) = 0;
  // Ends capturing and frees the cursor; harmless when not running.
  virtual void stop() = 0;
  // Pins the cursor where it is (pointer events then carry motion relative
  // to that point) or frees it. Callable from any thread.
  virtual void setCursorLocked(bool locked) = 0;
  virtual ScreenRect screenBounds() = 0;
  virtual InputPermissions permissions() = 0;
  virtual std::string backendName() = 0;
};

}  // namespace zorvane::core
