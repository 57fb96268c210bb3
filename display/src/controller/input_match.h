#pragma once
// Many monitors put vendor data into the high byte of VCP 0x60, so an input
// matches when all 16 bits or just the low bytes agree.

#include <cstdint>

namespace zorvane::display {

inline bool sameInput(uint16_t a, uint16_t b) { return a == b || (a & 0xFF) == (b & 0xFF); }

}  // namespace zorvane::display
