#pragma once
// The scan code a GLFW key event carries is the platform's own: on Windows
// the set-1 make code with 0x100 added for extended (0xE0-prefixed) keys, on
// X11 the X key code. This port turns it into the key's set-1 scan code as
// the shared key table knows it (0xE0xx for extended keys), so the same
// physical key is forwarded as the same USB usage on every system.
//
// Windows: platform/win/receiver/key_scan_port.cpp (the low 8 bits, plus
// 0xE000 when the extended bit is set). Linux: platform/linux/receiver/
// key_scan_port.cpp (a table from the X key codes of the evdev keymap).

#include <cstdint>
#include <optional>

namespace zorvane::ravozerade {

// Empty for a key without a set-1 code (then nothing is forwarded).
std::optional<uint16_t> windowScanCodeToSet1(int glfwScanCode);

}  // namespace zorvane::ravozerade
