#pragma once
// Raw facts of one low-level hook event, as the system hands them over, in
// OS-neutral types. The platform's hook procedure fills these and the shared
// capture code (hook_capture.h) does everything else.

#include <cstdint>

namespace zorvane::core {

// Written by the injector into the extra-information field of every event it
// sends, so that the capture hooks let this program's own input pass instead
// of capturing it again. ("ZVIN")
inline constexpr std::uintptr_t kInjectedInputMarker = 0x5A56494E;

enum class KeyMessage : uint8_t { KeyDown, KeyUp, SysKeyDown, SysKeyUp, Other };

// Virtual key of Right Shift: its scan code and extended flag are not
// dependable, so the key is recognised by this instead.
inline constexpr uint32_t kVkRightShift = 0xA1;

struct RawKeyHook {
  KeyMessage message = KeyMessage::Other;
  uint32_t vkCode = 0;
  uint32_t scanCode = 0;  // set-1 scan code without the 0xE0 prefix
  bool extended = false;  // the extended-key flag (0xE0 prefix)
  std::uintptr_t extraInfo = 0;
};

enum class MouseMessage : uint8_t {
  Move,
  LeftDown,
  LeftUp,
  RightDown,
  RightUp,
  MiddleDown,
  MiddleUp,
  XDown,
  XUp,
  Wheel,
  HWheel,
  Other
};

// X button numbers in the high word of the mouse data.
inline constexpr uint16_t kXButton1 = 1;
inline constexpr uint16_t kXButton2 = 2;

struct RawMouseHook {
  MouseMessage message = MouseMessage::Other;
  int32_t x = 0;  // the event's point; for a move, where the pointer would go
  int32_t y = 0;
  // High word: the signed wheel delta, or the X button number.
  uint32_t mouseData = 0;
  std::uintptr_t extraInfo = 0;
};

}  // namespace zorvane::core
