#include "core/src/input/injection_batch.h"

#include "core/src/input/hook_events.h"
#include "zorvane/core/key_map.h"

namespace zorvane::core {
namespace {

struct ButtonRow {
  uint8_t bit;
  uint32_t pressFlag;
  uint32_t releaseFlag;
  int32_t mouseData;
};

constexpr std::array<ButtonRow, 5> kButtonRows{{
    {kButtonLeft, kMouseEventLeftDown, kMouseEventLeftUp, 0},
    {kButtonRight, kMouseEventRightDown, kMouseEventRightUp, 0},
    {kButtonMiddle, kMouseEventMiddleDown, kMouseEventMiddleUp, 0},
    {kButtonX1, kMouseEventXDown, kMouseEventXUp, kXButton1},
    {kButtonX2, kMouseEventXDown, kMouseEventXUp, kXButton2},
}};

SendInputItem mouseInput(uint32_t flags) {
  SendInputItem item;
  item.kind = SendInputItem::Kind::Mouse;
  item.flags = flags;
  item.extraInfo = kInjectedInputMarker;
  return item;
}

}  // namespace

SendInputItem keyInput(uint16_t scanCode, bool down) {
  SendInputItem item;
  item.kind = SendInputItem::Kind::Keyboard;
  item.scan = static_cast<uint16_t>(scanCode & 0xFF);
  item.flags = kKeyEventScanCode;
  if (!down) item.flags |= kKeyEventKeyUp;
  if ((scanCode & 0xE000) != 0) item.flags |= kKeyEventExtendedKey;
  item.extraInfo = kInjectedInputMarker;
  return item;
}

std::optional<SendInputItem> keyInput(const KeyEvent& event) {
  if (event.page != kKeyboardUsagePage) return std::nullopt;
  std::optional<uint16_t> scan = hidUsageToScanCode(event.usage);
  if (!scan) return std::nullopt;
  return keyInput(*scan, event.down);
}

PointerBatch pointerBatch(const PointerEvent& event) {
  PointerBatch batch;
  auto add = [&](const SendInputItem& item) { batch.items[batch.size++] = item; };
  if (event.dx != 0 || event.dy != 0) {
    SendInputItem move = mouseInput(kMouseEventMove);
    move.dx = event.dx;
    move.dy = event.dy;
    add(move);
  }
  for (const ButtonRow& row : kButtonRows) {
    if ((event.changedButtons & row.bit) == 0) continue;
    SendInputItem button =
        mouseInput((event.buttons & row.bit) != 0 ? row.pressFlag : row.releaseFlag);
    button.mouseData = row.mouseData;
    add(button);
  }
  if (event.wheel != 0) {
    SendInputItem wheel = mouseInput(kMouseEventWheel);
    wheel.mouseData = event.wheel;
    add(wheel);
  }
  if (event.hwheel != 0) {
    SendInputItem hwheel = mouseInput(kMouseEventHWheel);
    hwheel.mouseData = event.hwheel;
    add(hwheel);
  }
  return batch;
}

uint8_t buttonBitsOf(std::span<const SendInputItem> inputs) {
  uint8_t bits = 0;
  for (const SendInputItem& item : inputs) {
    if (item.kind != SendInputItem::Kind::Mouse) continue;
    for (const ButtonRow& row : kButtonRows) {
      bool matches = (item.flags == row.pressFlag || item.flags == row.releaseFlag) &&
                     item.mouseData == row.mouseData;
      if (matches) bits = static_cast<uint8_t>(bits | row.bit);
    }
  }
  return bits;
}

}  // namespace zorvane::core
