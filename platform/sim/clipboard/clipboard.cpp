/*
 * Turns the simulated clipboard's JSON fixture text into a SimClipboardState and back, and builds
 * clipboards from it. parseSimClipboardState parses the JSON, then readClipboard checks every
 * top-level key strictly, with readImage and readU32 for the image object and for 32-bit numbers.
 * simClipboardJson goes the other way and writes only the fields that differ from the defaults.
 * parseSimClipboard and loadSimClipboard both build a SimClipboard from a state and then apply the
 * busy switch and the delays; only the loaded one is bound to its file. makeClipboard picks the
 * fixture from the environment.
 */
#if defined(_WIN32)
#error "platform/sim is compiled for Linux only"
#endif

#include "platform/sim/clipboard/clipboard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "core/src/clipboard/clipboard_privacy.h"
#include "core/src/clipboard/clipboard_text.h"
#include "core/src/clipboard/rgba_image.h"
#include "platform/sim/clipboard/clipboard_file.h"
#include "core/src/text/numbers.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/json.h"

namespace zorvane::platform::sim {
namespace {

using json::Value;
using json::ValueKind;

// A 32-bit number: a JSON integer, or a string of hex digits after "0x"
// (masks read better that way).
std::optional<uint32_t> readU32(const Value& v) {
  // An integer outside 0..4294967295 is refused rather than cut down to 32 bits.
  if (v.kind() == ValueKind::Int) {
    const int64_t i = v.intValue();
    if (i < 0 || i > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(i);
  }
  if (v.kind() != ValueKind::String) return std::nullopt;
  const std::string& s = v.stringValue();
  // "0x" followed by one to eight digits, so a size of 3 to 10: "0x" alone or nine digits is
  // refused, and the shifting loop below can never overflow.
  if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return std::nullopt;
  uint32_t value = 0;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const char c = s[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      // OR-ing 0x20 lowercases an ASCII letter, so 'A'..'F' and 'a'..'f' both give 10..15.
      digit = static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    // Each digit moves the value four bits up: "0x1A" gives 1, then 0x10 | 0xA = 26.
    value = value << 4 | digit;
  }
  return value;
}

constexpr const char* kPixelsError = "\"image.pixels\" is not hex digits (a string or an array of strings)";

core::Result<ClipImage> readImage(const Value& v) {
  if (v.kind() != ValueKind::Object) return core::fail("\"image\" is not an object");
  ClipImage image;
  ClipImageSpec& spec = image.spec;
  struct Field {
    const char* key;
    uint32_t* target;
    bool required;
  };
  // Only alpha_mask may be left out; when it is, spec.alphaMask keeps the value ClipImage starts
  // with.
  const Field fields[] = {
      {"width", &spec.width, true},          {"height", &spec.height, true},
      {"bits_per_pixel", &spec.bitsPerPixel, true}, {"bytes_per_row", &spec.bytesPerRow, true},
      {"red_mask", &spec.redMask, true},      {"green_mask", &spec.greenMask, true},
      {"blue_mask", &spec.blueMask, true},    {"alpha_mask", &spec.alphaMask, false},
  };
  // Every key is checked before any value is read, so a misspelt key fails even when all the
  // required fields are present.
  for (const json::Member& member : v.asObject()) {
    bool known = member.first == "pixels";
    for (const Field& f : fields) known = known || member.first == f.key;
    if (!known) return core::fail("unknown key \"image." + member.first + "\"");
  }
  for (const Field& f : fields) {
    const Value* field = v.find(f.key);
    if (field == nullptr) {
      if (f.required) return core::fail("\"image." + std::string(f.key) + "\" is missing");
      continue;
    }
    const std::optional<uint32_t> number = readU32(*field);
    if (!number) return core::fail("\"image." + std::string(f.key) + "\" is not a 32-bit number");
    *f.target = *number;
  }
  // The shifts are worked out from the masks just read, so a fixture never states them and cannot
  // contradict them.
  spec.redShift = maskShift(spec.redMask);
  spec.greenShift = maskShift(spec.greenMask);
  spec.blueShift = maskShift(spec.blueMask);
  spec.alphaShift = maskShift(spec.alphaMask);
  // One string, or an array of strings (a row each, say) read one after another.
  const Value* pixels = v.find("pixels");
  std::string hex;
  if (pixels != nullptr && pixels->kind() == ValueKind::String) {
    hex = pixels->stringValue();
  } else if (pixels != nullptr && pixels->kind() == ValueKind::Array) {
    // The parts are joined before decoding, so the digits of one byte may be split between two
    // parts.
    for (const Value& part : pixels->asArray()) {
      if (part.kind() != ValueKind::String) return core::fail(kPixelsError);
      hex += part.stringValue();
    }
  } else {
    return core::fail(kPixelsError);
  }
  // The decoded length is not compared with height times bytes_per_row, so a short or long image
  // is kept as given.
  std::optional<std::vector<uint8_t>> bytes = core::hexBytesFromText(hex);
  if (!bytes) return core::fail(kPixelsError);
  image.data = std::move(*bytes);
  return image;
}

core::Result<SimClipboardState> readClipboard(const Value& root) {
  if (root.kind() != ValueKind::Object) return core::fail("the fixture is not a JSON object");
  SimClipboardState state;
  SimClipboardContent& content = state.content;
  // A key left out keeps the SimClipboardState default: sequence 1, not busy, no delays, and empty
  // content.
  for (const json::Member& member : root.asObject()) {
    const std::string& key = member.first;
    const Value& v = member.second;
    if (key == "sequence") {
      if (v.kind() != ValueKind::Int || v.intValue() < 0) return core::fail("\"sequence\" is not a number");
      state.sequence = static_cast<uint64_t>(v.intValue());
    } else if (key == "busy") {
      if (v.kind() != ValueKind::Bool) return core::fail("\"busy\" is not true or false");
      state.busy = v.boolValue();
    } else if (key == "read_delay_ms" || key == "write_delay_ms") {
      // Both delays are capped at 60000 ms; a negative or larger value is an error, not clamped.
      if (v.kind() != ValueKind::Int || v.intValue() < 0 || v.intValue() > 60000) {
        return core::fail("\"" + key + "\" is not a number from 0 to 60000");
      }
      (key == "read_delay_ms" ? state.readDelayMs : state.writeDelayMs) = static_cast<uint32_t>(v.intValue());
    } else if (key == "text") {
      if (v.kind() != ValueKind::String) return core::fail("\"text\" is not a string");
      content.text = utf8ToUtf16(v.stringValue());
    } else if (key == "image") {
      core::Result<ClipImage> image = readImage(v);
      if (!image) return core::fail(image.error());
      content.image = std::move(*image);
    } else if (key == "exclude_marker") {
      if (v.kind() != ValueKind::Bool) return core::fail("\"exclude_marker\" is not true or false");
      content.excludeMarker = v.boolValue();
    } else if (key == "can_include_marker") {
      // The marker counts as offered even for "unreadable", which leaves canIncludeData empty:
      // offered but not readable.
      content.canIncludeMarker = true;
      if (v.kind() == ValueKind::String && v.stringValue() == "unreadable") continue;
      const std::optional<uint32_t> value = readU32(v);
      if (!value) return core::fail("\"can_include_marker\" is not a 32-bit number or \"unreadable\"");
      // The bytes are stored low byte first: 0x01020304 becomes {04, 03, 02, 01}.
      content.canIncludeData = std::vector<uint8_t>{static_cast<uint8_t>(*value), static_cast<uint8_t>(*value >> 8),
                                                    static_cast<uint8_t>(*value >> 16),
                                                    static_cast<uint8_t>(*value >> 24)};
    } else {
      return core::fail("unknown key \"" + key + "\"");
    }
  }
  return state;
}

// Hex digits of bytes, a space after every `group` of them.
std::string pixelRowHex(std::span<const uint8_t> bytes, std::size_t group) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A group of 0 means no spaces at all; with a group of 4, eight bytes come out as "AABBCCDD
    // EEFF0011".
    if (i > 0 && group > 0 && i % group == 0) out.push_back(' ');
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

std::string maskHex(uint32_t value) {
  char text[12];
  // Always eight upper-case digits after "0x"; the 12-byte buffer holds those 10 characters and
  // the terminator.
  std::snprintf(text, sizeof(text), "0x%08X", value);
  return text;
}

Value imageJson(const ClipImage& image) {
  const ClipImageSpec& spec = image.spec;
  Value v = Value::object();
  v.set("width", static_cast<int64_t>(spec.width));
  v.set("height", static_cast<int64_t>(spec.height));
  v.set("bits_per_pixel", static_cast<int64_t>(spec.bitsPerPixel));
  v.set("bytes_per_row", static_cast<int64_t>(spec.bytesPerRow));
  v.set("red_mask", maskHex(spec.redMask));
  v.set("green_mask", maskHex(spec.greenMask));
  v.set("blue_mask", maskHex(spec.blueMask));
  if (spec.alphaMask != 0) v.set("alpha_mask", maskHex(spec.alphaMask));
  // A row per string, its pixels apart; the bytes as kept, also a short or
  // long last part.
  const std::size_t row = spec.bytesPerRow > 0 ? spec.bytesPerRow : image.data.size();
  // Pixels are set apart only when bits_per_pixel is a whole number of bytes: 24 gives groups of
  // 3, while 4 gives 0 and the row is not split. A bytes_per_row of 0 puts all the data in one
  // row.
  const std::size_t pixel = spec.bitsPerPixel % 8 == 0 ? spec.bitsPerPixel / 8 : 0;
  Value rows = Value::array();
  // With bytes_per_row 8 and 20 bytes of data, the rows hold 8, 8 and 4 bytes; empty data gives an
  // empty array.
  for (std::size_t at = 0; at < image.data.size(); at += row) {
    const std::size_t length = std::min(row, image.data.size() - at);
    rows.append(pixelRowHex(std::span<const uint8_t>(image.data.data() + at, length), pixel));
  }
  v.set("pixels", std::move(rows));
  return v;
}

}  // namespace

core::Result<SimClipboardState> parseSimClipboardState(std::string_view text) {
  json::ParseError error;
  const std::optional<Value> root = json::parse(text, &error);
  // The message names the parser's reason and the byte offset where it stopped.
  if (!root) return core::fail("not JSON: " + error.message + " at byte " + std::to_string(error.offset));
  return readClipboard(*root);
}

std::string simClipboardJson(const SimClipboardState& state) {
  const SimClipboardContent& content = state.content;
  Value root = Value::object();
  root.set("sequence", static_cast<int64_t>(state.sequence));
  // Fields at their defaults are left out, so an untouched state writes little more than its
  // sequence.
  if (state.busy) root.set("busy", true);
  if (state.readDelayMs > 0) root.set("read_delay_ms", static_cast<int64_t>(state.readDelayMs));
  if (state.writeDelayMs > 0) root.set("write_delay_ms", static_cast<int64_t>(state.writeDelayMs));
  if (content.text) root.set("text", utf16ToUtf8(*content.text));
  if (content.image) root.set("image", imageJson(*content.image));
  if (content.excludeMarker) root.set("exclude_marker", true);
  if (content.canIncludeMarker) {
    const std::optional<uint32_t> value =
        content.canIncludeData ? markerValue(*content.canIncludeData) : std::nullopt;
    // When the marker has no data, or markerValue finds no number in it, it is written as
    // "unreadable", which readClipboard reads back as offered but unreadable.
    if (value) {
      root.set("can_include_marker", static_cast<int64_t>(*value));
    } else {
      root.set("can_include_marker", "unreadable");
    }
  }
  return root.dump(true);  // ends with its line break
}

core::Result<std::shared_ptr<SimClipboard>> parseSimClipboard(std::string_view text) {
  core::Result<SimClipboardState> state = parseSimClipboardState(text);
  if (!state) return core::fail(state.error());
  // The constructor takes only the content and the counter; the busy switch and the delays are
  // applied with the setters.
  auto clipboard = std::make_shared<SimClipboard>(std::move(state->content), state->sequence);
  clipboard->setBusy(state->busy);
  clipboard->setReadDelay(state->readDelayMs);
  clipboard->setWriteDelay(state->writeDelayMs);
  return clipboard;
}

core::Result<std::shared_ptr<SimClipboard>> loadSimClipboard(const std::filesystem::path& path) {
  const std::string name = core::pathToUtf8(path);
  core::Result<SimClipboardFile::Opened> opened = SimClipboardFile::open(path);
  if (!opened) return core::fail("simulated clipboard " + name + ": " + opened.error());
  SimClipboardState& state = opened->state;
  // The state comes from the same read that produced the file's mark, so the clipboard and the
  // bound file start from one version.
  auto clipboard = std::make_shared<SimClipboard>(std::move(state.content), state.sequence);
  clipboard->setBusy(state.busy);
  clipboard->setReadDelay(state.readDelayMs);
  clipboard->setWriteDelay(state.writeDelayMs);
  // The file is bound only after the setters have run, as the last step.
  clipboard->bindFile(std::move(opened->file));
  return clipboard;
}

core::Result<std::unique_ptr<core::IClipboard>> makeClipboard() {
  const char* path = std::getenv(kSimClipboardVariable);
  // An unset or empty variable is a success with an empty pointer: no clipboard, not an error.
  if (path == nullptr || *path == '\0') return std::unique_ptr<core::IClipboard>();
  core::Result<std::shared_ptr<SimClipboard>> clipboard = loadSimClipboard(path);
  if (!clipboard) return core::fail(clipboard.error());
  // tellsCopyTime is left at its default of true, so this backend reports when the content was
  // placed.
  return makeSimClipboard(std::move(*clipboard));
}

}  // namespace zorvane::platform::sim
