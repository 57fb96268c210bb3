// The receiver window's input callbacks without a window: pointer
// normalisation and its 4 ms throttle, the button mask, the wheel, keys as
// HID usages and the window's own shortcuts.

#include "ravozerade/src/window/input_forwarding.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorvane/core/crypto.h"

namespace zorvane::ravozerade {
namespace {

using Bytes = std::vector<uint8_t>;

// Stands in for the window's own operations and records, in order, the name of each one a shortcut
// calls, so a test can check which calls a key caused.
struct Recorder : WindowOps {
  void toggleFullscreen() override { calls.push_back("fullscreen"); }
  void minimise() override { calls.push_back("minimise"); }
  void requestClose() override { calls.push_back("close"); }
  // KeysAndShortcuts clears this before each key step, so it holds only that step's calls.
  std::vector<std::string> calls;
};

class InputForwarding : public ::testing::Test {
 protected:
  // The picture fills an 800x600 view at origin 0,0, so pointer positions map straight onto it
  // until a test sets viewX and viewY.
  void SetUp() override {
    context.viewWidth = 800;
    context.viewHeight = 600;
    // While linked is true each message is recorded as lowercase hex and true is returned; with
    // linked false nothing is recorded and false is returned, as a lost link would.
    context.sendToMac = [this](Bytes m) {
      if (!linked) return false;
      sent.push_back(core::hexEncode(m));
      return true;
    };
  }
  WindowContext context;
  Recorder ops;
  // Tests set this to false and back in the middle of a test to cut the link and restore it.
  bool linked = true;
  std::vector<std::string> sent;
};

TEST_F(InputForwarding, PointerPositionsAreNormalisedToThePictureAndClamped) {
  struct Case {
    double x, y;
    uint16_t nx, ny;
  };
  // A position is scaled by 65535 over the view size, truncated, and clamped at both ends: 200 of
  // 800 gives 16383.75, so 16383; 450 of 600 gives 49151.25, so 49151; -50 gives 0 and 1e9 gives
  // 65535.
  const Case cases[] = {
      {0, 0, 0, 0},           {800, 600, 65535, 65535},  {400, 300, 32767, 32767},
      {-50, -1, 0, 0},        {900, 1e9, 65535, 65535},  {200, 450, 16383, 49151},
  };
  for (const Case& c : cases) {
    const PointerInput p = pointerAt(context, c.x, c.y);
    EXPECT_EQ(p.x, c.nx) << c.x;
    EXPECT_EQ(p.y, c.ny) << c.y;
  }
  // An offset picture rectangle counts from its own corner.
  context.viewX = 100;
  // With the rectangle at 100,50 and still 800x600, 500,350 lies at 400,300 inside it, the middle,
  // which gives 32767.
  context.viewY = 50;
  EXPECT_EQ(pointerAt(context, 100, 50).x, 0);
  EXPECT_EQ(pointerAt(context, 500, 350).y, 32767);
}

TEST_F(InputForwarding, MotionsWithin4msAreDroppedOnArrival) {
  forwardCursorPos(context, 10.000, 0, 0);
  forwardCursorPos(context, 10.003, 800, 600);  // 3 ms later: lost
  // A dropped motion does not restart the interval: 10.0039 is still within 4 ms of the motion
  // sent at 10.000, while 10.0081 is 8.1 ms after it.
  forwardCursorPos(context, 10.0039, 400, 300);  // 3.9 ms after the first: lost
  forwardCursorPos(context, 10.0081, 800, 600);  // 8.1 ms: sent
  ASSERT_EQ(sent.size(), 2u);
  // Each message is a 05 byte, x and y as little-endian 16-bit values, then the button byte;
  // 800,600 clamps to 65535, which is ffff for each.
  EXPECT_EQ(sent[0], "050000000000");
  EXPECT_EQ(sent[1], "05ffffffff00");
  // Without a link the clock still moves on, so the next motion inside the
  // interval stays dropped once the link is back.
  linked = false;
  // This send fails but still sets lastPointerSendTime to 10.020, so the motion 2 ms later is
  // dropped even though the link is back.
  forwardCursorPos(context, 10.020, 1, 1);
  linked = true;
  forwardCursorPos(context, 10.022, 2, 2);
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_DOUBLE_EQ(context.lastPointerSendTime, 10.020);
}

TEST_F(InputForwarding, ButtonsSetAndClearTheirBitAndAreNeverThrottled) {
  // This motion at 5.0 sets the throttle clock, which the buttons must leave unchanged.
  forwardCursorPos(context, 5.0, 400, 300);
  // Left, right and middle are bits 1, 2 and 4, and each press or release sends the whole mask at
  // its own position, so the mask goes 1, 3, 2, then 6, and the middle press at 0,600 reads
  // 0000ffff.
  forwardMouseButton(context, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 400, 300);
  forwardMouseButton(context, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 400, 300);
  forwardMouseButton(context, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 400, 300);
  forwardMouseButton(context, GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS, 0, 600);
  // Button 4 has no bit, so it sends nothing and leaves the mask unchanged.
  forwardMouseButton(context, GLFW_MOUSE_BUTTON_4, GLFW_PRESS, 0, 0);  // ignored entirely
  // The motion first, then left down, right down, left up, middle down.
  EXPECT_EQ(sent, (std::vector<std::string>{"05ff7fff7f00", "05ff7fff7f01", "05ff7fff7f03", "05ff7fff7f02",
                                            "050000ffff06"}));
  EXPECT_EQ(context.buttons, 6);
  EXPECT_DOUBLE_EQ(context.lastPointerSendTime, 5.0) << "buttons leave the throttle alone";
  // The mask follows the buttons also while nothing can be sent.
  linked = false;
  // The release clears bit 2 of 6 even though the send fails, which leaves 4.
  forwardMouseButton(context, GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0, 0);
  EXPECT_EQ(context.buttons, 4);
}

TEST_F(InputForwarding, WheelNotchesAre120AndTruncatedTowardZero) {
  struct Case {
    double x, y;
    const char* hex;
  };
  // A notch is 120, sent as a little-endian 16-bit value with y before x: -1 gives -120, 88ff; 0.5
  // gives 60, 3c; -0.004 gives -0.48, truncated to 0; 1e6 clamps to 32767, ff7f.
  const Case cases[] = {
      {0, 1, "0678000000"},     {0, -1, "0688ff0000"},   {1, 0, "0600007800"},
      {0, 0.5, "063c000000"},   {0, -0.004, "0600000000"}, {0, 1e6, "06ff7f0000"},
  };
  for (const Case& c : cases) {
    sent.clear();
    forwardScroll(context, c.x, c.y);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], c.hex) << c.x << " " << c.y;
  }
}

TEST_F(InputForwarding, KeysAndShortcuts) {
  // Holding all three of Control, Alt and Shift is what marks the window's own shortcut chords.
  constexpr int CAS = GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SHIFT;
  struct Step {
    int key;
    std::optional<uint16_t> scan;
    int action;
    int mods;
    std::vector<std::string> sent;
    std::vector<std::string> calls;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // Defaults to true, the value every case starts with, for cases that do not toggle showStats.
    bool showStatsAfter = true;
  };
  // A key message is a 07 byte, the HID usage as a little-endian 16-bit value, then 01 for a press
  // or 00 for a release; scan code 0x1E gives usage 04, and a repeat sends nothing.
  const std::vector<Case> cases = {
      {"a pressed, held and released",
       {{GLFW_KEY_A, 0x1E, GLFW_PRESS, 0, {"07040001"}, {}},
        {GLFW_KEY_A, 0x1E, GLFW_REPEAT, 0, {}, {}},
        {GLFW_KEY_A, 0x1E, GLFW_RELEASE, 0, {"07040000"}, {}}}},
      {"F10: the press is consumed, the release forwarded",
       {{GLFW_KEY_F10, 0x44, GLFW_PRESS, 0, {}, {}}, {GLFW_KEY_F10, 0x44, GLFW_RELEASE, 0, {"07430000"}, {}}},
       false},
      {"F11 and F9 plain", {{GLFW_KEY_F11, 0x57, GLFW_PRESS, 0, {}, {"fullscreen"}},
                            {GLFW_KEY_F9, 0x43, GLFW_PRESS, 0, {}, {"minimise"}}}},
      {"Shift+F11 goes to the Mac", {{GLFW_KEY_F11, 0x57, GLFW_PRESS, GLFW_MOD_SHIFT, {"07440001"}, {}}}},
      {"Super+F10 goes to the Mac", {{GLFW_KEY_F10, 0x44, GLFW_PRESS, GLFW_MOD_SUPER, {"07430001"}, {}}}},
      {"Ctrl+Alt+Shift+Q closes; its modifiers and release are ordinary keys",
       {{GLFW_KEY_LEFT_CONTROL, 0x1D, GLFW_PRESS, GLFW_MOD_CONTROL, {"07e00001"}, {}},
        {GLFW_KEY_Q, 0x10, GLFW_PRESS, CAS, {}, {"close"}},
        {GLFW_KEY_Q, 0x10, GLFW_RELEASE, CAS, {"07140000"}, {}}}},
      {"Ctrl+Alt+Shift+F, M, S; Super may be held",
       {{GLFW_KEY_F, 0x21, GLFW_PRESS, CAS, {}, {"fullscreen"}},
        {GLFW_KEY_M, 0x32, GLFW_PRESS, CAS | GLFW_MOD_SUPER, {}, {"minimise"}},
        {GLFW_KEY_S, 0x1F, GLFW_PRESS, CAS, {}, {}}},
       false},
      {"Ctrl+Alt+Shift with another key is forwarded", {{GLFW_KEY_K, 0x25, GLFW_PRESS, CAS, {"070e0001"}, {}}}},
      {"Ctrl+Alt (no Shift) +Q is forwarded", {{GLFW_KEY_Q, 0x10, GLFW_PRESS, GLFW_MOD_CONTROL | GLFW_MOD_ALT,
                                                {"07140001"}, {}}}},
      {"a repeat of a shortcut does nothing", {{GLFW_KEY_F11, 0x57, GLFW_REPEAT, 0, {}, {}}}},
      {"extended keys", {{GLFW_KEY_RIGHT, 0xE04D, GLFW_PRESS, 0, {"074f0001"}, {}},
                         {GLFW_KEY_RIGHT_CONTROL, 0xE01D, GLFW_RELEASE, 0, {"07e40000"}, {}}}},
      {"no scan code, or one without a usage, sends nothing",
       {{GLFW_KEY_UNKNOWN, std::nullopt, GLFW_PRESS, 0, {}, {}}, {GLFW_KEY_UNKNOWN, 0x7F, GLFW_PRESS, 0, {}, {}}}},
  };
  // showStats is reset to true for every case, so a case that ends false shows that F10 or
  // Control+Alt+Shift+S toggled it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    context.showStats = true;
    for (const Step& s : c.steps) {
      sent.clear();
      ops.calls.clear();
      // A shortcut's press is consumed and only its release is forwarded; Shift or Super held with
      // F10 or F11 sends the key to the Mac instead, and a chord needs all of Control, Alt and
      // Shift.
      forwardKey(context, ops, s.key, s.scan, s.action, s.mods);
      EXPECT_EQ(sent, s.sent) << s.key;
      EXPECT_EQ(ops.calls, s.calls) << s.key;
    }
    EXPECT_EQ(context.showStats, c.showStatsAfter);
  }
}

// Shortcuts act on the window alone, so F10 still toggles showStats, while the failed send for A
// leaves nothing recorded.
TEST_F(InputForwarding, WithoutALinkShortcutsStillWork) {
  linked = false;
  forwardKey(context, ops, GLFW_KEY_F10, 0x44, GLFW_PRESS, 0);
  forwardKey(context, ops, GLFW_KEY_A, 0x1E, GLFW_PRESS, 0);
  EXPECT_FALSE(context.showStats);
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace zorvane::ravozerade
