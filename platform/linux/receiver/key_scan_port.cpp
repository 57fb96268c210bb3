#ifdef _WIN32
#error "platform/linux is compiled for Linux only"
#endif

#include "ravozerade/src/window/key_scan_port.h"

#include <array>
#include <utility>

namespace zorvane::ravozerade {
namespace {

// X servers with the evdev keymap (Xorg, Xvfb, XWayland) give every key its
// Linux input event code plus 8. The event codes of the main block, the
// function keys up to F10 and the keypad (1 to 83) are the set-1 make codes
// themselves; the rest are listed.
constexpr int kEvdevOffset = 8;
constexpr int kLastDirectCode = 83;

constexpr std::array<std::pair<int, uint16_t>, 25> kOtherKeys{{
    {86, 0x56},     // 102nd key (IntlBackslash)
    {87, 0x57},     // F11
    {88, 0x58},     // F12
    {96, 0xE01C},   // keypad Enter
    {97, 0xE01D},   // right Ctrl
    {98, 0xE035},   // keypad /
    {99, 0xE037},   // Print Screen (SysRq)
    {100, 0xE038},  // right Alt
    {102, 0xE047},  // Home
    {103, 0xE048},  // Up
    {104, 0xE049},  // Page Up
    {105, 0xE04B},  // Left
    {106, 0xE04D},  // Right
    {107, 0xE04F},  // End
    {108, 0xE050},  // Down
    {109, 0xE051},  // Page Down
    {110, 0xE052},  // Insert
    {111, 0xE053},  // Delete
    {117, 0x59},    // keypad =
    {125, 0xE05B},  // left Super
    {126, 0xE05C},  // right Super
    {127, 0xE05D},  // Menu (Compose)
    {183, 0x64},    // F13
    {184, 0x65},    // F14
    {185, 0x66},    // F15
}};

}  // namespace

std::optional<uint16_t> windowScanCodeToSet1(int glfwScanCode) {
  const int code = glfwScanCode - kEvdevOffset;
  if (code >= 1 && code <= kLastDirectCode) return static_cast<uint16_t>(code);
  for (const auto& [evdev, set1] : kOtherKeys) {
    if (evdev == code) return set1;
  }
  // Pause (119) has no two-byte set-1 code; unknown keys have none either.
  return std::nullopt;
}

}  // namespace zorvane::ravozerade
