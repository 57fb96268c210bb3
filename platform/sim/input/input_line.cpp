/*
 * Translates between lines of the simulated keyboard and mouse's text format, SimInputEvent values
 * and the injector's SendInputItem inputs. parseSimInputLine splits a line into words and
 * dispatches on the first word to one parser per verb; each parser checks the word count and
 * ranges itself and fails with a message naming the first wrong word. formatSimInputEvent writes
 * an event back as a line, and simInputEventOf turns one injector input into an event for the
 * journal. The key table is searched from its first row in both directions, so its row order
 * decides which key a shared code maps to.
 */
#ifdef _WIN32
#error "platform/sim is compiled for Linux only"
#endif

#include "platform/sim/input/input_line.h"

#include <cstdio>
#include <limits>
#include <vector>

#include "core/src/input/hook_events.h"

namespace zorvane::platform::sim {
namespace {

// One row of the key table: a virtual key and its scan code, with 0xE0 in the high byte for an
// extended key.
struct VirtualKeyRow {
  uint32_t vk;
  uint16_t scan;
};

// The US layout's virtual keys of the keys the key table knows. A scan code
// finds the first row with it, so the left and right modifiers come before
// the generic Shift, Ctrl and Alt, and Enter before the keypad's Enter (both
// VK_RETURN). Pause has no row: its scan code reads as Num Lock here.
constexpr VirtualKeyRow kVirtualKeys[] = {
    {0x41, 0x1E}, {0x42, 0x30}, {0x43, 0x2E}, {0x44, 0x20}, {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22},
    {0x48, 0x23}, {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25}, {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31},
    {0x4F, 0x18}, {0x50, 0x19}, {0x51, 0x10}, {0x52, 0x13}, {0x53, 0x1F}, {0x54, 0x14}, {0x55, 0x16},
    {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D}, {0x59, 0x15}, {0x5A, 0x2C},                // A to Z
    {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06}, {0x36, 0x07}, {0x37, 0x08},
    {0x38, 0x09}, {0x39, 0x0A}, {0x30, 0x0B},                                            // 1 to 9, 0
    {0x0D, 0x1C},    // Enter
    {0x1B, 0x01},    // Esc
    {0x08, 0x0E},    // Backspace
    {0x09, 0x0F},    // Tab
    {0x20, 0x39},    // Space
    {0xBD, 0x0C},    // -
    {0xBB, 0x0D},    // =
    {0xDB, 0x1A},    // [
    {0xDD, 0x1B},    // ]
    {0xDC, 0x2B},    // backslash
    {0xBA, 0x27},    // ;
    {0xDE, 0x28},    // '
    {0xC0, 0x29},    // `
    {0xBC, 0x33},    // ,
    {0xBE, 0x34},    // .
    {0xBF, 0x35},    // /
    {0x14, 0x3A},    // Caps Lock
    {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40}, {0x76, 0x41},
    {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58},                // F1 to F12
    {0x2C, 0xE037},  // Print Screen
    {0x91, 0x46},    // Scroll Lock
    {0x2D, 0xE052},  // Insert
    {0x24, 0xE047},  // Home
    {0x21, 0xE049},  // Page Up
    {0x2E, 0xE053},  // Delete
    {0x23, 0xE04F},  // End
    {0x22, 0xE051},  // Page Down
    {0x27, 0xE04D},  // Right
    {0x25, 0xE04B},  // Left
    {0x28, 0xE050},  // Down
    {0x26, 0xE048},  // Up
    {0x90, 0x45},    // Num Lock
    {0x6F, 0xE035},  // keypad /
    {0x6A, 0x37},    // keypad *
    {0x6D, 0x4A},    // keypad -
    {0x6B, 0x4E},    // keypad +
    {0x0D, 0xE01C},  // keypad Enter
    {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47},
    {0x68, 0x48}, {0x69, 0x49}, {0x60, 0x52},                                            // keypad 1 to 9, 0
    {0x6E, 0x53},    // keypad .
    {0xE2, 0x56},    // the key between left Shift and Z
    {0x5D, 0xE05D},  // Menu
    {0x7C, 0x64}, {0x7D, 0x65}, {0x7E, 0x66},                                            // F13 to F15
    {0xA2, 0x1D},    // left Ctrl
    {0xA0, 0x2A},    // left Shift
    {0xA4, 0x38},    // left Alt
    {0x5B, 0xE05B},  // left Windows
    {0xA3, 0xE01D},  // right Ctrl
    {core::kVkRightShift, 0x36},
    {0xA5, 0xE038},  // right Alt
    {0x5C, 0xE05C},  // right Windows
    {0x11, 0x1D},    // Ctrl
    {0x10, 0x2A},    // Shift
    {0x12, 0x38},    // Alt
};

// Indexed by SimButton's value, so this order must match the enum's (Left, Right, Middle, X1, X2):
// parseButton casts the matching index to SimButton, and formatSimInputEvent indexes with the
// enum.
constexpr const char* kButtonNames[] = {"left", "right", "middle", "x1", "x2"};

// Splits on spaces and tabs only and drops empty words: "  key\tdown  " gives "key" and "down".
// The views point into line, so they are valid only while the caller's text is.
std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // After the last word a pass can find only trailing blanks; this check keeps that pass from
    // adding an empty word.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A whole number: decimal with an optional sign, or 0x and hex digits.
std::optional<int64_t> wholeNumber(std::string_view word, int64_t min, int64_t max) {
  bool negative = false;
  if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  int base = 10;
  // The prefix is taken only with at least one character after it, so "0x" alone stays decimal and
  // then fails on the x. A sign goes before the prefix: "-0x10" is -16.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  // At most twelve digits keep value * base + digit within int64_t even in hex (16^12 is 2^48), so
  // the range check below sees the true value. A word such as "0000000000001" is refused although
  // its value is 1.
  if (word.empty() || word.size() > 12) return std::nullopt;
  int64_t value = 0;
  for (const char c : word) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      digit = (c | 0x20) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
  }
  if (negative) value = -value;
  // The bounds apply after the sign: with min 1, both "0" and "-1" are refused.
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::string quoted(std::string_view word) { return "\"" + std::string(word) + "\""; }

core::Result<std::optional<SimInputEvent>> parseKey(const std::vector<std::string_view>& w) {
  // The checks run in word order, so the message names the first wrong word; "key down vk" (three
  // words) gets the "vk <n>" message.
  if (w.size() < 2 || (w[1] != "down" && w[1] != "up")) return core::fail("key: expected \"down\" or \"up\"");
  if (w.size() < 4 || (w[2] != "vk" && w[2] != "scan")) return core::fail("key: expected \"vk <n>\" or \"scan <n>\"");
  // Extra words are refused, a trailing comment included: "key down vk 0x41 # A" fails on "#".
  // Only a line whose first word starts with '#' is a comment.
  if (w.size() > 4) return core::fail("key: unexpected " + quoted(w[4]) + " at the end");
  SimInputEvent event;
  event.kind = w[1] == "down" ? SimInputEvent::Kind::KeyDown : SimInputEvent::Kind::KeyUp;
  if (w[2] == "vk") {
    const std::optional<int64_t> vk = wholeNumber(w[3], 1, 254);
    if (!vk) return core::fail("key: vk " + quoted(w[3]) + " is not a virtual key (1 to 0xFE)");
    // A virtual key takes the scan code of its first row, so vk 0x0D gives Enter's 0x1C, never the
    // keypad Enter's 0xE01C.
    const std::optional<uint16_t> scan = scanCodeOfVirtualKey(static_cast<uint32_t>(*vk));
    if (!scan) return core::fail("key: vk " + std::string(w[3]) + " has no key on the simulated keyboard");
    event.vk = static_cast<uint32_t>(*vk);
    event.scan = *scan;
    return std::optional<SimInputEvent>(event);
  }
  const std::optional<int64_t> scan = wholeNumber(w[3], 1, 0xE0FF);
  // A scan code is one byte, or the 0xE0 prefix and one byte: 0x1E and 0xE01C pass, 0x100 and
  // 0xE000 are refused.
  if (!scan || (*scan > 0xFF && *scan < 0xE001)) {
    return core::fail("key: scan " + quoted(w[3]) +
                      " is not a scan code (0x01 to 0xFF, or 0xE001 to 0xE0FF for an extended key)");
  }
  event.scan = static_cast<uint16_t>(*scan);
  // Unlike the vk form, a scan code with no row is accepted; its vk stays 0.
  event.vk = virtualKeyOfScanCode(event.scan);
  return std::optional<SimInputEvent>(event);
}

// Serves both move and move-to; w[0] is the verb, so the message names the one the line used. Both
// numbers must fit int32_t, so the casts below keep their values.
core::Result<std::optional<SimInputEvent>> parsePoint(const std::vector<std::string_view>& w,
                                                      SimInputEvent::Kind kind) {
  const std::string name(w[0]);
  if (w.size() != 3) return core::fail(name + ": expected two whole numbers");
  const std::optional<int64_t> x =
      wholeNumber(w[1], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  const std::optional<int64_t> y =
      wholeNumber(w[2], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  if (!x || !y) return core::fail(name + ": expected two whole numbers (32-bit)");
  SimInputEvent event;
  event.kind = kind;
  event.x = static_cast<int32_t>(*x);
  event.y = static_cast<int32_t>(*y);
  return std::optional<SimInputEvent>(event);
}

core::Result<std::optional<SimInputEvent>> parseButton(const std::vector<std::string_view>& w) {
  if (w.size() < 2 || (w[1] != "down" && w[1] != "up")) return core::fail("button: expected \"down\" or \"up\"");
  if (w.size() < 3) return core::fail("button: expected left, right, middle, x1 or x2");
  if (w.size() > 3) return core::fail("button: unexpected " + quoted(w[3]) + " at the end");
  SimInputEvent event;
  event.kind = w[1] == "down" ? SimInputEvent::Kind::ButtonDown : SimInputEvent::Kind::ButtonUp;
  // Button names are compared exactly, so "Left" is an unknown button.
  for (std::size_t i = 0; i < std::size(kButtonNames); ++i) {
    if (w[2] == kButtonNames[i]) {
      event.button = static_cast<SimButton>(i);
      return std::optional<SimInputEvent>(event);
    }
  }
  return core::fail("button: unknown button " + quoted(w[2]) + " (left, right, middle, x1 or x2)");
}

core::Result<std::optional<SimInputEvent>> parseWheel(const std::vector<std::string_view>& w,
                                                      SimInputEvent::Kind kind) {
  const std::string name(w[0]);
  // Any word count but two leaves delta empty, so a missing or extra number gets the same message
  // as a bad one. The range is that of a signed 16-bit value.
  const std::optional<int64_t> delta = w.size() == 2 ? wholeNumber(w[1], -32768, 32767) : std::nullopt;
  if (!delta) return core::fail(name + ": expected one whole number from -32768 to 32767");
  SimInputEvent event;
  event.kind = kind;
  event.delta = static_cast<int32_t>(*delta);
  return std::optional<SimInputEvent>(event);
}

// Two hex digits for a one-byte code, four for an extended one: 0x1E gives "0x1E", 0xE01C gives
// "0xE01C". The longest text, six characters and the terminator, fits the eight-byte buffer.
std::string hexScan(uint16_t scan) {
  char text[8];
  std::snprintf(text, sizeof(text), scan > 0xFF ? "0x%04X" : "0x%02X", static_cast<unsigned>(scan));
  return text;
}

}  // namespace

// Linear search from the first row; 0 where no row has the code, and parseKey's scan form and
// simInputEventOf keep that 0 as the event's vk.
uint32_t virtualKeyOfScanCode(uint16_t scan) {
  for (const VirtualKeyRow& row : kVirtualKeys) {
    if (row.scan == scan) return row.vk;
  }
  return 0;
}

// The first row with the vk gives the scan code; nothing where no row has it, which parseKey
// reports as a key missing from the simulated keyboard.
std::optional<uint16_t> scanCodeOfVirtualKey(uint32_t vk) {
  for (const VirtualKeyRow& row : kVirtualKeys) {
    if (row.vk == vk) return row.scan;
  }
  return std::nullopt;
}

core::Result<std::optional<SimInputEvent>> parseSimInputLine(std::string_view line) {
  const std::vector<std::string_view> words = splitWords(line);
  // A line of blanks gives no words and yields an empty optional, not a failure, as does a first
  // word starting with '#'. splitWords never yields an empty word, so words[0][0] is in bounds.
  if (words.empty() || words[0][0] == '#') return std::optional<SimInputEvent>();
  const std::string_view verb = words[0];
  // Verbs are matched exactly and case-sensitively; each parser receives every word, the verb
  // included, and checks the count itself.
  if (verb == "key") return parseKey(words);
  if (verb == "move") return parsePoint(words, SimInputEvent::Kind::Move);
  if (verb == "move-to") return parsePoint(words, SimInputEvent::Kind::MoveTo);
  if (verb == "button") return parseButton(words);
  if (verb == "wheel") return parseWheel(words, SimInputEvent::Kind::Wheel);
  if (verb == "hwheel") return parseWheel(words, SimInputEvent::Kind::HWheel);
  return core::fail("unknown event " + quoted(verb) + " (key, move, move-to, button, wheel or hwheel)");
}

// The vk is not written, so "key down vk 0x41" parsed and formatted again reads "key down scan
// 0x1E", the one spelling feed and journal lines are compared in.
std::string formatSimInputEvent(const SimInputEvent& event) {
  using Kind = SimInputEvent::Kind;
  switch (event.kind) {
    case Kind::KeyDown: return "key down scan " + hexScan(event.scan);
    case Kind::KeyUp: return "key up scan " + hexScan(event.scan);
    case Kind::Move: return "move " + std::to_string(event.x) + " " + std::to_string(event.y);
    case Kind::MoveTo: return "move-to " + std::to_string(event.x) + " " + std::to_string(event.y);
    // The button's enum value indexes kButtonNames, giving the same word parseButton accepts.
    case Kind::ButtonDown: return std::string("button down ") + kButtonNames[static_cast<int>(event.button)];
    case Kind::ButtonUp: return std::string("button up ") + kButtonNames[static_cast<int>(event.button)];
    case Kind::Wheel: return "wheel " + std::to_string(event.delta);
    case Kind::HWheel: return "hwheel " + std::to_string(event.delta);
  }
  // Reached only for a kind outside the enumerators; the line is then empty.
  return {};
}

std::optional<SimInputEvent> simInputEventOf(const core::SendInputItem& item) {
  using Kind = SimInputEvent::Kind;
  SimInputEvent event;
  if (item.kind == core::SendInputItem::Kind::Keyboard) {
    // Only a key sent by scan code, with a code from 1 to 0xFF, becomes an event; a key input
    // without the scan-code flag gives nothing.
    if ((item.flags & core::kKeyEventScanCode) == 0 || item.scan == 0 || item.scan > 0xFF) return std::nullopt;
    event.kind = (item.flags & core::kKeyEventKeyUp) != 0 ? Kind::KeyUp : Kind::KeyDown;
    // The extended flag becomes the 0xE0 prefix: scan 0x1C with the flag gives 0xE01C, whose row
    // makes the vk 0x0D.
    event.scan = static_cast<uint16_t>(item.scan | ((item.flags & core::kKeyEventExtendedKey) != 0 ? 0xE000 : 0));
    event.vk = virtualKeyOfScanCode(event.scan);
    return event;
  }
  const auto xButton = [&]() -> std::optional<SimButton> {
    if (item.mouseData == core::kXButton1) return SimButton::X1;
    if (item.mouseData == core::kXButton2) return SimButton::X2;
    return std::nullopt;
  };
  // The flags must equal one mouse constant exactly; an input that combines a move with a button,
  // or carries any other flag bit, falls to default and gives nothing.
  switch (item.flags) {
    case core::kMouseEventMove:
      event.kind = Kind::Move;
      event.x = item.dx;
      event.y = item.dy;
      return event;
    // Assigning {Kind::ButtonDown} resets every other field to its default before the button is
    // set.
    case core::kMouseEventLeftDown: event = {Kind::ButtonDown}; event.button = SimButton::Left; return event;
    case core::kMouseEventLeftUp: event = {Kind::ButtonUp}; event.button = SimButton::Left; return event;
    case core::kMouseEventRightDown: event = {Kind::ButtonDown}; event.button = SimButton::Right; return event;
    case core::kMouseEventRightUp: event = {Kind::ButtonUp}; event.button = SimButton::Right; return event;
    case core::kMouseEventMiddleDown: event = {Kind::ButtonDown}; event.button = SimButton::Middle; return event;
    case core::kMouseEventMiddleUp: event = {Kind::ButtonUp}; event.button = SimButton::Middle; return event;
    case core::kMouseEventXDown:
    case core::kMouseEventXUp: {
      const std::optional<SimButton> button = xButton();
      // An X button input whose mouseData names neither X button gives nothing.
      if (!button) return std::nullopt;
      event.kind = item.flags == core::kMouseEventXDown ? Kind::ButtonDown : Kind::ButtonUp;
      event.button = *button;
      return event;
    }
    case core::kMouseEventWheel:
    case core::kMouseEventHWheel:
      event.kind = item.flags == core::kMouseEventWheel ? Kind::Wheel : Kind::HWheel;
      // The wheel delta is taken from mouseData unchanged.
      event.delta = item.mouseData;
      return event;
    default: return std::nullopt;
  }
}

}  // namespace zorvane::platform::sim
