#pragma once
#ifdef _WIN32
#error "platform/sim is compiled for Linux only"
#endif
// One line of the simulated keyboard and mouse's text format: what an
// outside process plays into the hooks through the feed file, and what the
// injection journal says the program sent (docs/simulated-devices.md,
// "Keyboard and mouse"). The same words both ways, so a line typed into one
// computer's feed and the line its peer injected compare as text.
//
//   key down|up vk <n>        a virtual key; its scan code is the US layout's
//   key down|up scan <n>      a set-1 scan code, 0xE0xx for extended keys
//   move <dx> <dy>            relative motion
//   move-to <x> <y>           to a point of the virtual screen
//   button down|up left|right|middle|x1|x2
//   wheel <delta>             vertical wheel, 120 a notch, positive away from the user
//   hwheel <delta>            horizontal wheel, positive to the right
//
// Blank lines and lines starting with '#' say nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/src/input/send_input_port.h"
#include "zorvane/core/result.h"

namespace zorvane::platform::sim {

enum class SimButton : uint8_t { Left, Right, Middle, X1, X2 };

struct SimInputEvent {
  enum class Kind : uint8_t { KeyDown, KeyUp, Move, MoveTo, ButtonDown, ButtonUp, Wheel, HWheel };
  Kind kind = Kind::KeyDown;
  // Keys: the scan code (0xE0xx for extended keys) and the virtual key the
  // hooks report with it (0 for a scan code this keyboard has no key for).
  uint16_t scan = 0;
  uint32_t vk = 0;
  int32_t x = 0;  // Move: dx and dy; MoveTo: the point
  int32_t y = 0;
  SimButton button = SimButton::Left;
  int32_t delta = 0;  // Wheel, HWheel

  friend bool operator==(const SimInputEvent&, const SimInputEvent&) = default;
};

// One line without its line break. Nothing for a blank line or a comment;
// a failure says what is wrong with the line.
core::Result<std::optional<SimInputEvent>> parseSimInputLine(std::string_view line);

// The line for an event; keys always by scan code ("key down scan 0x1E").
std::string formatSimInputEvent(const SimInputEvent& event);

// What one input handed to the injector does, as a line; nothing for an
// input that is none of the events above (the program's injector sends none).
std::optional<SimInputEvent> simInputEventOf(const core::SendInputItem& item);

// The virtual key the US layout gives a scan code, and the other way round
// (as MapVirtualKey does); 0 and nothing where there is none.
uint32_t virtualKeyOfScanCode(uint16_t scan);
std::optional<uint16_t> scanCodeOfVirtualKey(uint32_t vk);

}  // namespace zorvane::platform::sim
