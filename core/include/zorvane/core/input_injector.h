#pragma once
// Replays keyboard and pointer events from a controlling peer as if they came
// from local devices. The injector remembers the keys and buttons it holds
// down, so that releaseAll can let go of all of them when control moves away
// or a link is lost: a key left down on a computer nobody controls any more
// is a stuck modifier.

#include <string>

#include "zorvane/core/input_events.h"

namespace zorvane::core {

class IInputInjector {
 public:
  virtual ~IInputInjector() = default;

  // False when the key is not on the keyboard page, has no scan code, or the
  // system did not take it.
  virtual bool injectKey(const KeyEvent& event) = 0;
  // Motion, button changes and wheels of one event go to the system as one
  // batch; true when all of it was taken (or there was nothing to send).
  virtual bool injectPointer(const PointerEvent& event) = 0;
  // Releases every key and button this injector holds down.
  virtual void releaseAll() = 0;
  virtual ScreenRect screenBounds() = 0;
  virtual InputPermissions permissions() = 0;
  virtual std::string backendName() = 0;
};

}  // namespace zorvane::core
