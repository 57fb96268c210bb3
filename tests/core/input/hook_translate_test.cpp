#include "core/src/input/hook_translate.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zorvane::core {
namespace {

struct KeyCase {
  const char* what;
  RawKeyHook raw;
  std::optional<KeyEvent> expected;
};

TEST(HookTranslateTest, KeysBecomeKeyboardUsages) {
  const std::vector<KeyCase> cases = {
      {"A down", {KeyMessage::KeyDown, 0x41, 0x1E, false, 0}, KeyEvent{7, 0x04, true}},
      {"A up", {KeyMessage::KeyUp, 0x41, 0x1E, false, 0}, KeyEvent{7, 0x04, false}},
      {"right shift marked extended", {KeyMessage::KeyDown, kVkRightShift, 0x36, true, 0},
       KeyEvent{7, 0xE5, true}},
      {"right shift with a stray scan code", {KeyMessage::KeyUp, kVkRightShift, 0x2A, false, 0},
       KeyEvent{7, 0xE5, false}},
      {"left shift", {KeyMessage::KeyDown, 0xA0, 0x2A, false, 0}, KeyEvent{7, 0xE1, true}},
      {"right ctrl is extended", {KeyMessage::KeyDown, 0xA3, 0x1D, true, 0},
       KeyEvent{7, 0xE4, true}},
      {"left ctrl", {KeyMessage::KeyDown, 0xA2, 0x1D, false, 0}, KeyEvent{7, 0xE0, true}},
      {"alt down as a system key", {KeyMessage::SysKeyDown, 0xA4, 0x38, false, 0},
       KeyEvent{7, 0xE2, true}},
      {"tab up as a system key (Alt held)", {KeyMessage::SysKeyUp, 0x09, 0x0F, false, 0},
       KeyEvent{7, 0x2B, false}},
      {"keypad enter", {KeyMessage::KeyDown, 0x0D, 0x1C, true, 0}, KeyEvent{7, 0x58, true}},
      {"enter", {KeyMessage::KeyDown, 0x0D, 0x1C, false, 0}, KeyEvent{7, 0x28, true}},
      {"right arrow", {KeyMessage::KeyDown, 0x27, 0x4D, true, 0}, KeyEvent{7, 0x4F, true}},
      {"keypad 6", {KeyMessage::KeyDown, 0x66, 0x4D, false, 0}, KeyEvent{7, 0x5E, true}},
      {"scan 0x45 reads as NumLock", {KeyMessage::KeyDown, 0x13, 0x45, false, 0},
       KeyEvent{7, 0x53, true}},
      {"no scan code", {KeyMessage::KeyDown, 0xFF, 0x00, false, 0}, std::nullopt},
      {"scan code outside the table", {KeyMessage::KeyDown, 0xFF, 0x7E, false, 0}, std::nullopt},
      {"extended code outside the table", {KeyMessage::KeyDown, 0xFF, 0x1E, true, 0},
       std::nullopt},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<KeyEvent> got = translateKey(c.raw);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->page, c.expected->page);
    EXPECT_EQ(got->usage, c.expected->usage);
    EXPECT_EQ(got->down, c.expected->down);
  }
}

TEST(HookTranslateTest, ScanCodesCarryTheExtendedPrefix) {
  EXPECT_EQ(hookScanCode({KeyMessage::KeyDown, 0xA3, 0x1D, true, 0}), 0xE01D);
  EXPECT_EQ(hookScanCode({KeyMessage::KeyDown, 0xA2, 0x1D, false, 0}), 0x1D);
  EXPECT_EQ(hookScanCode({KeyMessage::KeyDown, kVkRightShift, 0x36, true, 0}), 0x36);
}

struct MouseCase {
  const char* what;
  RawMouseHook raw;
  uint8_t buttonsBefore;
  CursorPoint origin;
  PointerEvent expected;
};

RawMouseHook mouse(MouseMessage message, int32_t x, int32_t y, uint32_t data = 0) {
  RawMouseHook raw;
  raw.message = message;
  raw.x = x;
  raw.y = y;
  raw.mouseData = data;
  return raw;
}

PointerEvent pointer(int32_t dx, int32_t dy, int32_t x, int32_t y, uint8_t buttons,
                     uint8_t changed, int32_t wheel = 0, int32_t hwheel = 0) {
  return PointerEvent{dx, dy, x, y, true, buttons, changed, wheel, hwheel};
}

TEST(HookTranslateTest, MouseEventsBecomePointerEvents) {
  const std::vector<MouseCase> cases = {
      {"move from the previous point", mouse(MouseMessage::Move, 103, 98), 0, {100, 100},
       pointer(3, -2, 103, 98, 0, 0)},
      {"locked move: the raw point is relative to the lock point",
       mouse(MouseMessage::Move, 505, 397), 0, {500, 400}, pointer(5, -3, 505, 397, 0, 0)},
      {"move far off the screen", mouse(MouseMessage::Move, -3000, 5000), 1, {2000, -1000},
       pointer(-5000, 6000, -3000, 5000, 1, 0)},
      {"left down", mouse(MouseMessage::LeftDown, 10, 20), 0, {0, 0},
       pointer(0, 0, 10, 20, kButtonLeft, kButtonLeft)},
      {"left up keeps the right button", mouse(MouseMessage::LeftUp, 10, 20), 3, {0, 0},
       pointer(0, 0, 10, 20, kButtonRight, kButtonLeft)},
      {"right down", mouse(MouseMessage::RightDown, 1, 1), 1, {0, 0}, pointer(0, 0, 1, 1, 3, 2)},
      {"middle down and up", mouse(MouseMessage::MiddleUp, 1, 1), 4, {0, 0},
       pointer(0, 0, 1, 1, 0, 4)},
      {"X button 1 down", mouse(MouseMessage::XDown, 5, 5, 0x00010000), 0, {0, 0},
       pointer(0, 0, 5, 5, kButtonX1, kButtonX1)},
      {"X button 2 down", mouse(MouseMessage::XDown, 5, 5, 0x00020000), 1, {0, 0},
       pointer(0, 0, 5, 5, 1 | kButtonX2, kButtonX2)},
      {"X button 2 up", mouse(MouseMessage::XUp, 5, 5, 0x00020000), kButtonX1 | kButtonX2, {0, 0},
       pointer(0, 0, 5, 5, kButtonX1, kButtonX2)},
      {"any other X button number is X2", mouse(MouseMessage::XDown, 5, 5, 0x00030000), 0, {0, 0},
       pointer(0, 0, 5, 5, kButtonX2, kButtonX2)},
      {"a button event carries no motion", mouse(MouseMessage::LeftDown, 300, 300), 0, {0, 0},
       pointer(0, 0, 300, 300, 1, 1)},
      {"wheel away from the user", mouse(MouseMessage::Wheel, 7, 8, 0x00780000), 2, {0, 0},
       pointer(0, 0, 7, 8, 2, 0, 120)},
      {"wheel towards the user", mouse(MouseMessage::Wheel, 7, 8, 0xFF880000), 0, {0, 0},
       pointer(0, 0, 7, 8, 0, 0, -120)},
      {"horizontal wheel left", mouse(MouseMessage::HWheel, 7, 8, 0xFF100000), 0, {0, 0},
       pointer(0, 0, 7, 8, 0, 0, 0, -240)},
      {"other message", mouse(MouseMessage::Other, 7, 8, 0xFFFF0000), 16, {0, 0},
       pointer(0, 0, 7, 8, 16, 0)},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(translateMouse(c.raw, c.buttonsBefore, c.origin), c.expected);
  }
}

}  // namespace
}  // namespace zorvane::core
