#pragma once
// Pure translation of raw hook events into the system's own records.

#include <cstdint>
#include <optional>

#include "core/src/input/hook_events.h"
#include "zorvane/core/input_events.h"

namespace zorvane::core {

struct CursorPoint {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const CursorPoint&, const CursorPoint&) = default;
};

// The 16-bit scan code the key table knows (0xE0xx for extended keys).
uint16_t hookScanCode(const RawKeyHook& raw);

// Empty when the key has no HID usage: such keys pass on unseen.
std::optional<KeyEvent> translateKey(const RawKeyHook& raw);

// buttonsBefore: the mask held before this event. origin: the point motion is
// measured from (the lock point while the cursor is locked, else the point of
// the previous event). The result's `buttons` is the mask after the event.
PointerEvent translateMouse(const RawMouseHook& raw, uint8_t buttonsBefore, CursorPoint origin);

}  // namespace zorvane::core
