// X key codes (evdev keymap, as Xorg, Xvfb and XWayland give them) to set-1
// scan codes, checked through the shared key table: the same physical key
// must reach the Mac as the same USB usage as on Windows.

#include "ravozerade/src/window/key_scan_port.h"

#include <gtest/gtest.h>

#include "zorvane/core/key_map.h"

namespace zorvane::ravozerade {
namespace {

TEST(KeyScanPortLinux, XKeyCodesBecomeSet1Codes) {
  struct Case {
    int xKeyCode;
    const char* key;
    std::optional<uint16_t> usage;
  };
  const Case cases[] = {
      {38, "a", 0x04},         {24, "q", 0x14},          {9, "Escape", 0x29},     {36, "Return", 0x28},
      {50, "Shift_L", 0xE1},   {62, "Shift_R", 0xE5},    {37, "Control_L", 0xE0}, {105, "Control_R", 0xE4},
      {64, "Alt_L", 0xE2},     {108, "Alt_R", 0xE6},     {133, "Super_L", 0xE3},  {134, "Super_R", 0xE7},
      {67, "F1", 0x3A},        {76, "F10", 0x43},        {95, "F11", 0x44},       {96, "F12", 0x45},
      {110, "Home", 0x4A},     {115, "End", 0x4D},       {111, "Up", 0x52},       {116, "Down", 0x51},
      {113, "Left", 0x50},     {114, "Right", 0x4F},     {112, "Prior", 0x4B},    {117, "Next", 0x4E},
      {118, "Insert", 0x49},   {119, "Delete", 0x4C},    {104, "KP_Enter", 0x58}, {106, "KP_Divide", 0x54},
      {63, "KP_Multiply", 0x55}, {90, "KP_0", 0x62},     {77, "Num_Lock", 0x53},  {107, "Print", 0x46},
      {135, "Menu", 0x65},     {94, "less (102nd)", 0x64}, {191, "F13", 0x68},    {49, "grave", 0x35},
      {127, "Pause", std::nullopt}, {0, "none", std::nullopt}, {8, "below the keymap", std::nullopt},
      {300, "beyond it", std::nullopt}, {-5, "negative", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<uint16_t> scan = windowScanCodeToSet1(c.xKeyCode);
    const std::optional<uint16_t> usage = scan ? core::scanCodeToHidUsage(*scan) : std::nullopt;
    EXPECT_EQ(usage, c.usage) << c.key;
  }
}

}  // namespace
}  // namespace zorvane::ravozerade
