#pragma once
// Keys travel between computers as USB HID usages of the keyboard page
// (page 7), so a key means the same on every platform. The table relates each
// supported usage to its PC set-1 scan code (what the Windows hooks report and
// SendInput injects; extended keys carry 0xE0 in the high byte) and to a macOS
// virtual key code.

#include <array>
#include <cstdint>
#include <optional>
#include <set>

namespace zorvane::core {

inline constexpr uint16_t kNoMacKeyCode = 0xFFFF;

struct KeyMapEntry {
  uint16_t usage;
  uint16_t scanCode;
  uint16_t macKeyCode;  // kNoMacKeyCode where macOS has none
  const char* name;
};

// Lookups scan from the top and take the first matching row.
extern const std::array<KeyMapEntry, 108> keyMap;

std::optional<uint16_t> hidUsageToScanCode(uint16_t usage);
// Pause and NumLock share scan code 0x45; it always reads as NumLock (0x53),
// so Pause cannot be obtained from a scan code.
std::optional<uint16_t> scanCodeToHidUsage(uint16_t scanCode);

// Modifier usages 0xE0 to 0xE7. Mask bits: Ctrl 1, Shift 2, Alt 4, GUI 8; left
// and right give the same bit.
bool isModifierUsage(uint16_t usage);
uint8_t modifierMask(const std::set<uint16_t>& pressedUsages);
// Exchanges Ctrl and GUI on each side; every other usage comes back unchanged.
uint16_t swapCtrlGui(uint16_t usage);

// "granted", "denied", "not determined", "not needed" for 0 to 3, "?" else.
const char* permissionStateName(int state);

}  // namespace zorvane::core
