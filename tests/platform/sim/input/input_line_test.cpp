// The line format of the simulated keyboard and mouse, which outside
// processes write into the feed and read back from the injection journal:
// what each good line means, what each bad line is told, and that the
// journal's words for what the injector sent are the feed's own.

#include "platform/sim/input/input_line.h"

#include <gtest/gtest.h>

#include "core/src/input/injection_batch.h"
#include "zorvane/core/key_map.h"

namespace zorvane::platform::sim {
namespace {

using Kind = SimInputEvent::Kind;

// The helpers below each set only the fields one kind of event uses; the rest keep their defaults,
// so the whole-event comparison also checks that parsing leaves them untouched.
SimInputEvent key(Kind kind, uint16_t scan, uint32_t vk) {
  SimInputEvent e;
  e.kind = kind;
  e.scan = scan;
  e.vk = vk;
  return e;
}

SimInputEvent point(Kind kind, int32_t x, int32_t y) {
  SimInputEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  return e;
}

SimInputEvent button(Kind kind, SimButton b) {
  SimInputEvent e;
  e.kind = kind;
  e.button = b;
  return e;
}

SimInputEvent wheel(Kind kind, int32_t delta) {
  SimInputEvent e;
  e.kind = kind;
  e.delta = delta;
  return e;
}

// The scan accepts decimal (30 is 0x1E) and hex in either case; a vk line is turned into its scan
// code, and the canonical form always names the scan in upper-case hex.
TEST(SimInputLine, GoodLinesAndTheirCanonicalForm) {
  struct Case {
    const char* line;
    SimInputEvent event;
    const char* canonical;
  };
  // The vk kept with a parsed event depends on how the key was named: "vk 0x10" keeps 0x10 with
  // scan 0x2A, while "scan 0x2A" gets the left-Shift vk 0xA0.
  const Case cases[] = {
      {"key down scan 0x1E", key(Kind::KeyDown, 0x1E, 0x41), "key down scan 0x1E"},
      {"key up scan 30", key(Kind::KeyUp, 0x1E, 0x41), "key up scan 0x1E"},
      {"key down scan 0xe04b", key(Kind::KeyDown, 0xE04B, 0x25), "key down scan 0xE04B"},
      {"key down vk 0x41", key(Kind::KeyDown, 0x1E, 0x41), "key down scan 0x1E"},
      {"key up vk 0x25", key(Kind::KeyUp, 0xE04B, 0x25), "key up scan 0xE04B"},
      // Right Shift: the virtual key the capture recognises it by comes along.
      {"key down scan 0x36", key(Kind::KeyDown, 0x36, 0xA1), "key down scan 0x36"},
      {"key down vk 0xA1", key(Kind::KeyDown, 0x36, 0xA1), "key down scan 0x36"},
      // The generic Shift is the left one, as MapVirtualKey gives it.
      {"key down vk 0x10", key(Kind::KeyDown, 0x2A, 0x10), "key down scan 0x2A"},
      {"key up scan 0x2A", key(Kind::KeyUp, 0x2A, 0xA0), "key up scan 0x2A"},
      {"key down vk 13", key(Kind::KeyDown, 0x1C, 0x0D), "key down scan 0x1C"},
      // A scan code no key of the table has still reaches the hooks.
      {"key down scan 0x7F", key(Kind::KeyDown, 0x7F, 0), "key down scan 0x7F"},
      {"  \tkey   up\tscan 0x1E  ", key(Kind::KeyUp, 0x1E, 0x41), "key up scan 0x1E"},
      {"move 10 -5", point(Kind::Move, 10, -5), "move 10 -5"},
      {"move +3 0", point(Kind::Move, 3, 0), "move 3 0"},
      {"move -2147483648 2147483647", point(Kind::Move, INT32_MIN, INT32_MAX), "move -2147483648 2147483647"},
      {"move-to 100 200", point(Kind::MoveTo, 100, 200), "move-to 100 200"},
      {"move-to -1920 0", point(Kind::MoveTo, -1920, 0), "move-to -1920 0"},
      {"button down left", button(Kind::ButtonDown, SimButton::Left), "button down left"},
      {"button up right", button(Kind::ButtonUp, SimButton::Right), "button up right"},
      {"button down middle", button(Kind::ButtonDown, SimButton::Middle), "button down middle"},
      {"button down x1", button(Kind::ButtonDown, SimButton::X1), "button down x1"},
      {"button up x2", button(Kind::ButtonUp, SimButton::X2), "button up x2"},
      {"wheel 120", wheel(Kind::Wheel, 120), "wheel 120"},
      {"wheel -360", wheel(Kind::Wheel, -360), "wheel -360"},
      {"hwheel -32768", wheel(Kind::HWheel, -32768), "hwheel -32768"},
      {"hwheel 32767", wheel(Kind::HWheel, 32767), "hwheel 32767"},
  };
  // Each good line must parse to one event equal to the expected one, and format to the canonical
  // text.
  for (const Case& c : cases) {
    const core::Result<std::optional<SimInputEvent>> parsed = parseSimInputLine(c.line);
    ASSERT_TRUE(parsed) << c.line << ": " << parsed.error();
    ASSERT_TRUE(parsed->has_value()) << c.line;
    EXPECT_EQ(**parsed, c.event) << c.line;
    EXPECT_EQ(formatSimInputEvent(**parsed), c.canonical) << c.line;
    // The canonical form says the same again.
    const core::Result<std::optional<SimInputEvent>> again = parseSimInputLine(c.canonical);
    ASSERT_TRUE(again && again->has_value()) << c.canonical;
    EXPECT_EQ(formatSimInputEvent(**again), c.canonical);
  }
  // Blank lines, whitespace alone, and lines whose first non-blank character is # parse
  // successfully to an empty optional: no event and no error.
  for (const char* silent : {"", "   ", "\t", "# a comment", "#key down scan 0x1E", "  # indented"}) {
    const core::Result<std::optional<SimInputEvent>> parsed = parseSimInputLine(silent);
    ASSERT_TRUE(parsed) << "[" << silent << "] " << parsed.error();
    EXPECT_FALSE(parsed->has_value()) << "[" << silent << "]";
  }
}

// Event and direction words are matched case-sensitively, so "KEY" is unknown.
TEST(SimInputLine, BadLinesSayWhatIsWrong) {
  // Scan codes run from 0x01 to 0xFF, or 0xE001 to 0xE0FF; zero, negative, bad hex and a bare "0x"
  // share one message.
  const std::pair<const char*, const char*> cases[] = {
      {"jump 1", "unknown event \"jump\" (key, move, move-to, button, wheel or hwheel)"},
      {"KEY down scan 0x1E", "unknown event \"KEY\" (key, move, move-to, button, wheel or hwheel)"},
      {"key", "key: expected \"down\" or \"up\""},
      {"key press scan 0x1E", "key: expected \"down\" or \"up\""},
      {"key down", "key: expected \"vk <n>\" or \"scan <n>\""},
      {"key down usage 4", "key: expected \"vk <n>\" or \"scan <n>\""},
      {"key down scan", "key: expected \"vk <n>\" or \"scan <n>\""},
      {"key down scan 0x1E now", "key: unexpected \"now\" at the end"},
      {"key down scan 0", "key: scan \"0\" is not a scan code (0x01 to 0xFF, or 0xE001 to 0xE0FF for an extended key)"},
      {"key down scan 0x100",
       "key: scan \"0x100\" is not a scan code (0x01 to 0xFF, or 0xE001 to 0xE0FF for an extended key)"},
      {"key down scan 0xE100",
       "key: scan \"0xE100\" is not a scan code (0x01 to 0xFF, or 0xE001 to 0xE0FF for an extended key)"},
      {"key down scan -1", "key: scan \"-1\" is not a scan code (0x01 to 0xFF, or 0xE001 to 0xE0FF for an extended key)"},
      {"key down scan 0x1G", "key: scan \"0x1G\" is not a scan code (0x01 to 0xFF, or 0xE001 to 0xE0FF for an extended key)"},
      {"key down scan 0x", "key: scan \"0x\" is not a scan code (0x01 to 0xFF, or 0xE001 to 0xE0FF for an extended key)"},
      {"key down vk 0x100", "key: vk \"0x100\" is not a virtual key (1 to 0xFE)"},
      {"key down vk A", "key: vk \"A\" is not a virtual key (1 to 0xFE)"},
      {"key down vk 0x13", "key: vk 0x13 has no key on the simulated keyboard"},
      {"move 10", "move: expected two whole numbers"},
      {"move 10 5 2", "move: expected two whole numbers"},
      {"move 1.5 2", "move: expected two whole numbers (32-bit)"},
      {"move 2147483648 0", "move: expected two whole numbers (32-bit)"},
      {"move-to x 0", "move-to: expected two whole numbers (32-bit)"},
      {"button left", "button: expected \"down\" or \"up\""},
      {"button down", "button: expected left, right, middle, x1 or x2"},
      {"button down side", "button: unknown button \"side\" (left, right, middle, x1 or x2)"},
      {"button down left twice", "button: unexpected \"twice\" at the end"},
      {"wheel", "wheel: expected one whole number from -32768 to 32767"},
      {"wheel 32768", "wheel: expected one whole number from -32768 to 32767"},
      {"hwheel 1 2", "hwheel: expected one whole number from -32768 to 32767"},
  };
  // Every bad line must fail, and with exactly its message.
  for (const auto& [line, error] : cases) {
    const core::Result<std::optional<SimInputEvent>> parsed = parseSimInputLine(line);
    ASSERT_FALSE(parsed) << line;
    EXPECT_EQ(parsed.error(), error) << line;
  }
}

// keyInput builds the item the injector sends for a key, and simInputEventOf turns it back into an
// event; going through the text format must bring back the same scan code and direction for every
// row of the table.
TEST(SimInputLine, WhatTheInjectorSendsReadsAsTheFeedsOwnWords) {
  // Every key of the table, pressed and released as the injector sends it.
  for (const core::KeyMapEntry& row : core::keyMap) {
    for (const bool down : {true, false}) {
      const std::optional<SimInputEvent> event = simInputEventOf(core::keyInput(row.scanCode, down));
      ASSERT_TRUE(event) << row.name;
      const core::Result<std::optional<SimInputEvent>> back = parseSimInputLine(formatSimInputEvent(*event));
      ASSERT_TRUE(back && back->has_value()) << row.name;
      EXPECT_EQ((*back)->scan, row.scanCode) << row.name;
      EXPECT_EQ((*back)->kind, down ? Kind::KeyDown : Kind::KeyUp) << row.name;
    }
  }
  core::PointerEvent pointer;
  pointer.dx = -7;
  pointer.dy = 4;
  // Buttons that changed and are now held go down (left, x1); a changed button not held goes up
  // (right).
  pointer.buttons = core::kButtonX1 | core::kButtonLeft;
  pointer.changedButtons = core::kButtonX1 | core::kButtonRight | core::kButtonLeft;
  // Wheel deltas are whole notches of kWheelNotch, here -120 and 240.
  pointer.wheel = -core::kWheelNotch;
  pointer.hwheel = 2 * core::kWheelNotch;
  // The batch has one item per action: the move, each changed button, then the wheel and the
  // horizontal wheel.
  const core::PointerBatch batch = core::pointerBatch(pointer);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < batch.size; ++i) {
    const std::optional<SimInputEvent> event = simInputEventOf(batch.items[i]);
    ASSERT_TRUE(event) << i;
    lines.push_back(formatSimInputEvent(*event));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"move -7 4", "button down left", "button up right", "button down x1",
                                             "wheel -120", "hwheel 240"}));
  // What the injector never sends has no words.
  core::SendInputItem odd;
  // A mouse item carrying both the move and left-down flags maps to no event.
  odd.kind = core::SendInputItem::Kind::Mouse;
  odd.flags = core::kMouseEventMove | core::kMouseEventLeftDown;
  EXPECT_FALSE(simInputEventOf(odd));
  odd.kind = core::SendInputItem::Kind::Keyboard;
  // A keyboard item with flags 0 gets no event even though its scan field is set.
  odd.flags = 0;  // a virtual-key input
  odd.scan = 0x1E;
  EXPECT_FALSE(simInputEventOf(odd));
}

// For each row, the scan code's virtual key must be nonzero and must map back to that same scan
// code.
TEST(SimInputLine, VirtualKeysOfEveryKeyOfTheTable) {
  for (const core::KeyMapEntry& row : core::keyMap) {
    const uint32_t vk = virtualKeyOfScanCode(row.scanCode);
    if (row.usage == 0x48) continue;  // Pause: its scan code is Num Lock's
    ASSERT_NE(vk, 0u) << row.name;
    // 0xE01C maps back to 0x1C, as vk 13 gives scan 0x1C in the line cases above.
    EXPECT_EQ(scanCodeOfVirtualKey(vk), row.scanCode == 0xE01C ? uint16_t{0x1C} : row.scanCode) << row.name;
  }
}

}  // namespace
}  // namespace zorvane::platform::sim
