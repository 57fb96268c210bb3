#pragma once
// Input over the receiver window, sent back to the Mac: pointer position and
// buttons, the wheel, and keys as USB HID usages. The window keeps a few
// shortcuts for itself:
//
//   F11 / Ctrl+Alt+Shift+F   borderless fullscreen on the chosen monitor
//   F10 / Ctrl+Alt+Shift+S   statistics overlay
//   F9  / Ctrl+Alt+Shift+M   minimise
//         Ctrl+Alt+Shift+Q   quit
//
// Only a shortcut's press is consumed: its release, and the modifiers around
// it, reach the Mac like any other key. F9-F11 count as shortcuts only with
// no modifier held, so Shift+F11 goes to the Mac.
//
// Pointer positions are normalised to the picture: 0 at its left or top
// edge, 65535 at its right or bottom edge, clamped outside it. At most one
// position per 4 ms is sent; motions inside that interval are dropped on
// arrival (no timer, no queue). Buttons, wheel and keys go at once.
//
// These are the bodies of the window's four GLFW callbacks, with what they
// read of GLFW (the clock, the cursor, the scan code already turned into a
// set-1 code) passed in, so they run and are tested without a window. Main
// thread only; every message goes through WindowContext::sendToMac, which
// drops it while no link is established: local state still changes.

#include <cstdint>
#include <optional>

#include "ravozerade/src/stream/stream_messages.h"
#include "ravozerade/src/window/window_context.h"

namespace zorvane::ravozerade {

inline constexpr double kPointerInterval = 0.004;  // seconds

// The window operations the shortcuts reach.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual void toggleFullscreen() = 0;
  virtual void minimise() = 0;
  virtual void requestClose() = 0;
};

// The pointer message for window position (x, y) with the current buttons.
PointerInput pointerAt(const WindowContext& context, double x, double y);

// now: the GLFW clock in seconds.
void forwardCursorPos(WindowContext& context, double now, double x, double y);
// button and action as GLFW gives them; (x, y) the cursor position now.
void forwardMouseButton(WindowContext& context, int button, int action, double x, double y);
void forwardScroll(WindowContext& context, double xoffset, double yoffset);
// key, action and mods as GLFW gives them; scanCode the key's set-1 scan
// code (0xE0xx for extended keys), empty when it has none.
void forwardKey(WindowContext& context, WindowOps& ops, int key, std::optional<uint16_t> scanCode, int action,
                int mods);

}  // namespace zorvane::ravozerade
