#ifndef _WIN32
#error "platform/win is compiled for Windows only"
#endif

#include "ravozerade/src/window/key_scan_port.h"

namespace zorvane::ravozerade {

std::optional<uint16_t> windowScanCodeToSet1(int glfwScanCode) {
  if (glfwScanCode <= 0 || glfwScanCode > 0x1FF) return std::nullopt;
  // GLFW reports Num Lock with the extended bit (0x145) and Pause without it
  // (0x45, which its keyboard message shares with Num Lock). Num Lock's
  // set-1 code is 0x45; Pause's is a six-byte sequence with no two-byte form,
  // so Pause has none here rather than passing for Num Lock.
  if (glfwScanCode == 0x145) return uint16_t{0x45};
  if (glfwScanCode == 0x45) return std::nullopt;
  const auto low = static_cast<uint16_t>(glfwScanCode & 0xFF);
  return (glfwScanCode & 0x100) != 0 ? static_cast<uint16_t>(0xE000 | low) : low;
}

}  // namespace zorvane::ravozerade
