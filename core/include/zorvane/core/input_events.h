#pragma once
// The system's own records of keyboard and pointer input: what the capture
// backend reports, what Key and Pointer messages carry between computers and
// what the injector replays. Also the screen bounds and permissions that both
// backends report.

#include <cstdint>
#include <string>

namespace zorvane::core {

inline constexpr uint16_t kKeyboardUsagePage = 7;

struct KeyEvent {
  uint16_t page = 0;   // USB HID usage page; captured keys are always kKeyboardUsagePage
  uint16_t usage = 0;  // usage within the page (key_map.h)
  bool down = false;   // true for a press, auto-repeat included
};

// Bits of PointerEvent::buttons and PointerEvent::changedButtons.
inline constexpr uint8_t kButtonLeft = 1;
inline constexpr uint8_t kButtonRight = 2;
inline constexpr uint8_t kButtonMiddle = 4;
inline constexpr uint8_t kButtonX1 = 8;
inline constexpr uint8_t kButtonX2 = 16;

inline constexpr int32_t kWheelNotch = 120;

struct PointerEvent {
  int32_t dx = 0;  // relative motion in pixels; 0 unless the event is a move
  int32_t dy = 0;
  int32_t x = 0;   // cursor position in virtual-screen coordinates
  int32_t y = 0;
  bool hasPosition = false;    // captured events always have one; events built to inject do not
  uint8_t buttons = 0;         // buttons held after this event
  uint8_t changedButtons = 0;  // the one button bit this event presses or releases
  int32_t wheel = 0;           // vertical wheel, 120 per notch; negative = towards the user
  int32_t hwheel = 0;

  friend bool operator==(const PointerEvent&, const PointerEvent&) = default;
};

// Virtual-screen coordinates; left/top inclusive, right/bottom exclusive.
struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Names: permissionStateName (key_map.h).
enum class PermissionState : int32_t {
  Granted = 0,
  Denied = 1,
  NotDetermined = 2,
  NotNeeded = 3,
};

struct InputPermissions {
  PermissionState capturePermission = PermissionState::NotDetermined;
  PermissionState injectPermission = PermissionState::NotDetermined;
  std::string note;  // a remark for the user interface; may be empty
};

}  // namespace zorvane::core
