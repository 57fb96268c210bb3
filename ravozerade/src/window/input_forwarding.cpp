/*
 * Turns window input into messages for the Mac, which are dropped when sendToMac is empty. Pointer
 * positions are scaled to 0..65535 across the view run recorded, with held buttons kept as a bit
 * mask in the context. Scroll becomes signed steps of 1/120, and keys not taken as shortcuts go
 * out as HID usages.
 */
#include "ravozerade/src/window/input_forwarding.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "zorvane/core/key_map.h"

namespace zorvane::ravozerade {
namespace {

// The position within the view as a fraction, clamped so a pointer outside the view sticks to the
// nearest edge: 640 across a 1280-wide view gives 0.5, then 32767. A zero extent with the position
// off the origin gives an infinity, which clamps to 0 or 1.
uint16_t normalise(double position, double origin, double extent) {
  const double n = std::clamp((position - origin) / extent, 0.0, 1.0);
  // A NaN (a zero-sized view) clamps to itself; it counts as the edge.
  if (std::isnan(n)) return 0;
  return static_cast<uint16_t>(n * 65535.0);
}

// One GLFW scroll step becomes 120 and half a step 60; truncation goes toward zero, and clamping
// to the int16 range keeps the cast from overflowing.
int16_t notches(double offset) {
  const double v = std::trunc(offset * 120.0);
  if (std::isnan(v)) return 0;
  return static_cast<int16_t>(std::clamp(v, static_cast<double>(std::numeric_limits<int16_t>::min()),
                                         static_cast<double>(std::numeric_limits<int16_t>::max())));
}

void send(WindowContext& context, std::vector<uint8_t> message) {
  if (context.sendToMac) context.sendToMac(std::move(message));
}

// Plain shortcuts need no modifier at all, Super included; chords need Shift, Control and Alt
// together and ignore Super. F11 with Shift held is neither, so it is sent as a key.
constexpr int kPlainModifiers = GLFW_MOD_SHIFT | GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER;
constexpr int kChordModifiers = GLFW_MOD_SHIFT | GLFW_MOD_CONTROL | GLFW_MOD_ALT;

// The shortcut a press stands for, handled here; false when it is none.
bool runShortcut(WindowContext& context, WindowOps& ops, int key, int mods) {
  if ((mods & kPlainModifiers) == 0) {
    switch (key) {
      case GLFW_KEY_F11: ops.toggleFullscreen(); return true;
      case GLFW_KEY_F10: context.showStats = !context.showStats; return true;
      case GLFW_KEY_F9: ops.minimise(); return true;
      default: return false;
    }
  }
  if ((mods & kChordModifiers) == kChordModifiers) {
    switch (key) {
      case GLFW_KEY_Q: ops.requestClose(); return true;
      case GLFW_KEY_S: context.showStats = !context.showStats; return true;
      case GLFW_KEY_M: ops.minimise(); return true;
      case GLFW_KEY_F: ops.toggleFullscreen(); return true;
      default: return false;
    }
  }
  return false;
}

}  // namespace

PointerInput pointerAt(const WindowContext& context, double x, double y) {
  PointerInput p;
  p.x = normalise(x, context.viewX, context.viewWidth);
  p.y = normalise(y, context.viewY, context.viewHeight);
  p.buttons = context.buttons;
  return p;
}

void forwardCursorPos(WindowContext& context, double now, double x, double y) {
  // Moves closer together than kPointerInterval are dropped, not delayed, and the clock advances
  // only when one is sent; button changes are not limited.
  if (now - context.lastPointerSendTime < kPointerInterval) return;
  context.lastPointerSendTime = now;
  send(context, encodePointerInput(pointerAt(context, x, y)));
}

void forwardMouseButton(WindowContext& context, int button, int action, double x, double y) {
  uint8_t bit = 0;
  switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT: bit = 1; break;
    case GLFW_MOUSE_BUTTON_RIGHT: bit = 2; break;
    case GLFW_MOUSE_BUTTON_MIDDLE: bit = 4; break;
    default: return;
  }
  if (action == GLFW_PRESS) {
    context.buttons = static_cast<uint8_t>(context.buttons | bit);
  } else if (action == GLFW_RELEASE) {
    context.buttons = static_cast<uint8_t>(context.buttons & ~bit);
  }
  send(context, encodePointerInput(pointerAt(context, x, y)));
}

void forwardScroll(WindowContext& context, double xoffset, double yoffset) {
  ScrollInput scroll;
  scroll.vertical = notches(yoffset);
  scroll.horizontal = notches(xoffset);
  send(context, encodeScrollInput(scroll));
}

void forwardKey(WindowContext& context, WindowOps& ops, int key, std::optional<uint16_t> scanCode, int action,
                int mods) {
  // Shortcuts act only on press, so their release still reaches the Mac as a key up; repeats are
  // never forwarded, and keys without a scan code or HID usage are dropped.
  if (action == GLFW_PRESS && runShortcut(context, ops, key, mods)) return;
  if (action == GLFW_REPEAT) return;
  if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
  if (!scanCode) return;
  const std::optional<uint16_t> usage = core::scanCodeToHidUsage(*scanCode);
  if (!usage) return;
  send(context, encodeKeyInput(KeyInput{*usage, action == GLFW_PRESS}));
}

}  // namespace zorvane::ravozerade
