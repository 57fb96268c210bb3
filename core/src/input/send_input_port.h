#pragma once
// The OS side of input injection: one call that hands a batch of inputs to
// the system, which inserts them in order and stops at the first it cannot
// insert, and the virtual-screen metrics. Building the batches, the marker and
// the record of what is held down live above it in InputInjector.

#include <cstdint>
#include <span>

#include "zorvane/core/input_events.h"

namespace zorvane::core {

// Flags of one keyboard input (the system's own values).
inline constexpr uint32_t kKeyEventExtendedKey = 0x1;
inline constexpr uint32_t kKeyEventKeyUp = 0x2;
inline constexpr uint32_t kKeyEventScanCode = 0x8;

// Flags of one mouse input.
inline constexpr uint32_t kMouseEventMove = 0x1;
inline constexpr uint32_t kMouseEventLeftDown = 0x2;
inline constexpr uint32_t kMouseEventLeftUp = 0x4;
inline constexpr uint32_t kMouseEventRightDown = 0x8;
inline constexpr uint32_t kMouseEventRightUp = 0x10;
inline constexpr uint32_t kMouseEventMiddleDown = 0x20;
inline constexpr uint32_t kMouseEventMiddleUp = 0x40;
inline constexpr uint32_t kMouseEventXDown = 0x80;
inline constexpr uint32_t kMouseEventXUp = 0x100;
inline constexpr uint32_t kMouseEventWheel = 0x800;
inline constexpr uint32_t kMouseEventHWheel = 0x1000;

// One input of a batch.
struct SendInputItem {
  enum class Kind : uint8_t { Keyboard, Mouse };
  Kind kind = Kind::Keyboard;
  uint16_t scan = 0;   // keyboard: the scan byte, without the 0xE0 prefix
  uint32_t flags = 0;  // keyboard or mouse flags above
  int32_t dx = 0;      // mouse: relative motion
  int32_t dy = 0;
  int32_t mouseData = 0;  // mouse: wheel delta, or the X button number
  std::uintptr_t extraInfo = 0;

  friend bool operator==(const SendInputItem&, const SendInputItem&) = default;
};

class ISendInputPort {
 public:
  virtual ~ISendInputPort() = default;
  // One system call for the whole batch; returns how many inputs were
  // inserted (the first ones, in order).
  [[nodiscard]] virtual uint32_t send(std::span<const SendInputItem> batch) = 0;
  virtual ScreenRect virtualScreen() = 0;
};

}  // namespace zorvane::core
