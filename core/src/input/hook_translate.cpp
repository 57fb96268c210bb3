#include "core/src/input/hook_translate.h"

#include "zorvane/core/key_map.h"

namespace zorvane::core {
namespace {

int32_t signedHighWord(uint32_t mouseData) {
  return static_cast<int16_t>(static_cast<uint16_t>(mouseData >> 16));
}

void setButton(PointerEvent& ev, uint8_t& mask, uint8_t bit, bool down) {
  if (down) {
    mask = static_cast<uint8_t>(mask | bit);
  } else {
    mask = static_cast<uint8_t>(mask & ~bit);
  }
  ev.changedButtons = bit;
}

}  // namespace

uint16_t hookScanCode(const RawKeyHook& raw) {
  // Right Shift comes with scan code and extended flag that vary by keyboard
  // and layout; its virtual key is the one dependable fact.
  if (raw.vkCode == kVkRightShift) return 0x36;
  auto code = static_cast<uint16_t>(raw.scanCode & 0xFF);
  if (raw.extended) code = static_cast<uint16_t>(code | 0xE000);
  return code;
}

std::optional<KeyEvent> translateKey(const RawKeyHook& raw) {
  auto usage = scanCodeToHidUsage(hookScanCode(raw));
  if (!usage) return std::nullopt;
  KeyEvent ev;
  ev.page = kKeyboardUsagePage;
  ev.usage = *usage;
  ev.down = raw.message == KeyMessage::KeyDown || raw.message == KeyMessage::SysKeyDown;
  return ev;
}

PointerEvent translateMouse(const RawMouseHook& raw, uint8_t buttonsBefore, CursorPoint origin) {
  PointerEvent ev;
  ev.x = raw.x;
  ev.y = raw.y;
  ev.hasPosition = true;
  uint8_t mask = buttonsBefore;
  switch (raw.message) {
    case MouseMessage::Move:
      // 64-bit arithmetic: a point far from the origin must not overflow.
      ev.dx = static_cast<int32_t>(static_cast<int64_t>(raw.x) - origin.x);
      ev.dy = static_cast<int32_t>(static_cast<int64_t>(raw.y) - origin.y);
      break;
    case MouseMessage::LeftDown: setButton(ev, mask, kButtonLeft, true); break;
    case MouseMessage::LeftUp: setButton(ev, mask, kButtonLeft, false); break;
    case MouseMessage::RightDown: setButton(ev, mask, kButtonRight, true); break;
    case MouseMessage::RightUp: setButton(ev, mask, kButtonRight, false); break;
    case MouseMessage::MiddleDown: setButton(ev, mask, kButtonMiddle, true); break;
    case MouseMessage::MiddleUp: setButton(ev, mask, kButtonMiddle, false); break;
    case MouseMessage::XDown:
    case MouseMessage::XUp: {
      uint8_t bit = (raw.mouseData >> 16) == kXButton1 ? kButtonX1 : kButtonX2;
      setButton(ev, mask, bit, raw.message == MouseMessage::XDown);
      break;
    }
    case MouseMessage::Wheel: ev.wheel = signedHighWord(raw.mouseData); break;
    case MouseMessage::HWheel: ev.hwheel = signedHighWord(raw.mouseData); break;
    case MouseMessage::Other: break;
  }
  ev.buttons = mask;
  return ev;
}

}  // namespace zorvane::core
