#pragma once
// Building the inputs the injector hands to the system. Pure, so the exact
// inputs for every event are tested without a system to send them to.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/src/input/send_input_port.h"
#include "zorvane/core/input_events.h"

namespace zorvane::core {

// Motion, five buttons, wheel and horizontal wheel.
inline constexpr std::size_t kMaxPointerBatch = 8;

struct PointerBatch {
  std::array<SendInputItem, kMaxPointerBatch> items{};
  std::size_t size = 0;

  std::span<const SendInputItem> inputs() const { return {items.data(), size}; }
};

// The keyboard input for a 16-bit scan code (0xE0xx = extended), marked.
SendInputItem keyInput(uint16_t scanCode, bool down);

// Empty when the event is not on the keyboard page or its usage has no scan
// code.
std::optional<SendInputItem> keyInput(const KeyEvent& event);

// Motion, then each changed button (left, right, middle, X1, X2), then wheel,
// then horizontal wheel; every input marked. Position fields are not used.
PointerBatch pointerBatch(const PointerEvent& event);

// The button bits that the given inputs press or release.
uint8_t buttonBitsOf(std::span<const SendInputItem> inputs);

}  // namespace zorvane::core
