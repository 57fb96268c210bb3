#include "core/src/input/injection_batch.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/src/input/hook_events.h"

namespace zorvane::core {
namespace {

SendInputItem key(uint16_t scan, uint32_t flags) {
  SendInputItem item;
  item.kind = SendInputItem::Kind::Keyboard;
  item.scan = scan;
  item.flags = flags;
  item.extraInfo = kInjectedInputMarker;
  return item;
}

SendInputItem mouse(uint32_t flags, int32_t data = 0, int32_t dx = 0, int32_t dy = 0) {
  SendInputItem item;
  item.kind = SendInputItem::Kind::Mouse;
  item.flags = flags;
  item.mouseData = data;
  item.dx = dx;
  item.dy = dy;
  item.extraInfo = kInjectedInputMarker;
  return item;
}

TEST(InjectionBatchTest, KeysBecomeMarkedScanCodeInputs) {
  struct Case {
    const char* what;
    KeyEvent event;
    std::optional<SendInputItem> expected;
  };
  const std::vector<Case> cases = {
      {"A down", {7, 0x04, true}, key(0x1E, kKeyEventScanCode)},
      {"A up", {7, 0x04, false}, key(0x1E, kKeyEventScanCode | kKeyEventKeyUp)},
      {"right ctrl: scan byte and extended flag", {7, 0xE4, true},
       key(0x1D, kKeyEventScanCode | kKeyEventExtendedKey)},
      {"right ctrl up", {7, 0xE4, false},
       key(0x1D, kKeyEventScanCode | kKeyEventKeyUp | kKeyEventExtendedKey)},
      {"right shift is not extended", {7, 0xE5, true}, key(0x36, kKeyEventScanCode)},
      {"pause goes out as 0x45", {7, 0x48, true}, key(0x45, kKeyEventScanCode)},
      {"print screen", {7, 0x46, true}, key(0x37, kKeyEventScanCode | kKeyEventExtendedKey)},
      {"another usage page", {8, 0x04, true}, std::nullopt},
      {"usage without a scan code", {7, 0x32, true}, std::nullopt},
      {"usage past the table", {7, 0xE8, true}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(keyInput(c.event), c.expected);
  }
}

TEST(InjectionBatchTest, PointerEventsBecomeOneOrderedBatch) {
  struct Case {
    const char* what;
    PointerEvent event;
    std::vector<SendInputItem> expected;
  };
  auto ev = [](int32_t dx, int32_t dy, uint8_t buttons, uint8_t changed, int32_t wheel,
               int32_t hwheel) {
    PointerEvent e;
    e.dx = dx;
    e.dy = dy;
    e.x = 9999;  // position fields are never sent
    e.y = 9999;
    e.hasPosition = true;
    e.buttons = buttons;
    e.changedButtons = changed;
    e.wheel = wheel;
    e.hwheel = hwheel;
    return e;
  };
  const std::vector<Case> cases = {
      {"nothing to send", ev(0, 0, 1, 0, 0, 0), {}},
      {"motion only", ev(-4, 7, 0, 0, 0, 0), {mouse(kMouseEventMove, 0, -4, 7)}},
      {"motion, left press and a notch: move, button, wheel", ev(3, 0, 1, 1, 120, 0),
       {mouse(kMouseEventMove, 0, 3, 0), mouse(kMouseEventLeftDown), mouse(kMouseEventWheel, 120)}},
      {"X1 released", ev(0, 0, 0, kButtonX1, 0, 0), {mouse(kMouseEventXUp, kXButton1)}},
      {"X2 pressed", ev(0, 0, kButtonX2, kButtonX2, 0, 0), {mouse(kMouseEventXDown, kXButton2)}},
      {"wheel towards the user and right", ev(0, 0, 0, 0, -120, 240),
       {mouse(kMouseEventWheel, -120), mouse(kMouseEventHWheel, 240)}},
      {"everything at once, in table order", ev(1, 1, 1 | 4 | 16, 31, -360, -120),
       {mouse(kMouseEventMove, 0, 1, 1), mouse(kMouseEventLeftDown), mouse(kMouseEventRightUp),
        mouse(kMouseEventMiddleDown), mouse(kMouseEventXUp, kXButton1),
        mouse(kMouseEventXDown, kXButton2), mouse(kMouseEventWheel, -360),
        mouse(kMouseEventHWheel, -120)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PointerBatch batch = pointerBatch(c.event);
    std::vector<SendInputItem> got(batch.inputs().begin(), batch.inputs().end());
    EXPECT_EQ(got, c.expected);
  }
}

TEST(InjectionBatchTest, ButtonBitsOfABatchTail) {
  PointerEvent e;
  e.dx = 1;
  e.buttons = 1;
  e.changedButtons = 1 | 2 | 8 | 16;
  e.wheel = 120;
  PointerBatch batch = pointerBatch(e);
  ASSERT_EQ(batch.size, 6u);
  EXPECT_EQ(buttonBitsOf(batch.inputs()), 1 | 2 | 8 | 16);
  EXPECT_EQ(buttonBitsOf(batch.inputs().subspan(2)), 2 | 8 | 16);
  EXPECT_EQ(buttonBitsOf(batch.inputs().subspan(4)), 16);
  EXPECT_EQ(buttonBitsOf(batch.inputs().subspan(5)), 0);
}

}  // namespace
}  // namespace zorvane::core
