/*
 * Reads a JSON fixture describing the simulated desktop and turns it into a configured hook host
 * and recording sender. parseSimInput validates the text strictly, loadSimInput reads the file and
 * adds the feed and journal paths beside it, and makeSimInput wires the two objects together from
 * the result.
 */
#if defined(_WIN32)
#error "platform/sim is compiled for Linux only"
#endif

#include "platform/sim/input/input_fixture.h"

#include <limits>

#include "zorvane/core/file_io.h"
#include "zorvane/core/json.h"
#include "zorvane/core/logger.h"

namespace zorvane::platform::sim {
namespace {

using core::fail;
using core::Result;

// Fails both when the key is missing and when it holds a non-integer or a value outside int32_t,
// naming the place as "where.key".
Result<int32_t> int32At(const json::Value& object, const char* key, const std::string& where) {
  const json::Value* v = object.find(key);
  if (!v) return fail(where + ": \"" + key + "\" is required");
  if (v->kind() != json::ValueKind::Int || v->intValue() < std::numeric_limits<int32_t>::min() ||
      v->intValue() > std::numeric_limits<int32_t>::max()) {
    return fail(where + "." + key + ": expected a 32-bit integer");
  }
  return static_cast<int32_t>(v->intValue());
}

}  // namespace

Result<SimInputFixture> parseSimInput(std::string_view text) {
  json::ParseError error;
  const std::optional<json::Value> root = json::parse(text, &error);
  if (!root) return fail("not JSON: " + error.message);
  if (root->kind() != json::ValueKind::Object) return fail("the top level: expected an object");
  SimInputFixture fixture;
  for (const auto& [key, value] : root->asObject()) {
    if (key == "virtual_screen") {
      if (value.kind() != json::ValueKind::Object) return fail("virtual_screen: expected an object");
      for (const auto& [k, v] : value.asObject()) {
        // Unknown keys are rejected before any value is read, so a misspelt key is reported even
        // when a required key is also absent.
        if (k != "x" && k != "y" && k != "width" && k != "height") {
          return fail("virtual_screen: unknown key \"" + k + "\"");
        }
      }
      const Result<int32_t> x = int32At(value, "x", "virtual_screen");
      const Result<int32_t> y = int32At(value, "y", "virtual_screen");
      const Result<int32_t> w = int32At(value, "width", "virtual_screen");
      const Result<int32_t> h = int32At(value, "height", "virtual_screen");
      for (const Result<int32_t>* r : {&x, &y, &w, &h}) {
        if (!*r) return fail(r->error());
      }
      // The sums are taken in 64 bits so an edge past int32_t is caught instead of wrapping; x
      // -1920 with width 3840 gives left -1920 and right 1920.
      if (*w <= 0 || *h <= 0 || int64_t{*x} + *w > std::numeric_limits<int32_t>::max() ||
          int64_t{*y} + *h > std::numeric_limits<int32_t>::max()) {
        return fail("virtual_screen: the size must be positive and the screen inside 32-bit coordinates");
      }
      fixture.virtualScreen = core::ScreenRect{*x, *y, *x + *w, *y + *h};
    } else if (key == "install_error") {
      // Accepts 0 through 4294967295; 0 keeps installation succeeding.
      if (value.kind() != json::ValueKind::Int || value.intValue() < 0 ||
          value.intValue() > std::numeric_limits<uint32_t>::max()) {
        return fail("install_error: expected a 32-bit error code");
      }
      fixture.installError = static_cast<uint32_t>(value.intValue());
    } else {
      return fail("the top level: unknown key \"" + key + "\"");
    }
  }
  // A key left out keeps the struct's default, so "{}" yields the 1920x1080 screen with no install
  // error.
  return fixture;
}

Result<SimInputFixture> loadSimInput(const std::filesystem::path& path) {
  const Result<std::string> text = core::readFile(path);
  if (!text) return fail("Simulated input: " + core::pathToUtf8(path) + ": " + text.error());
  Result<SimInputFixture> fixture = parseSimInput(*text);
  if (!fixture) return fail("Simulated input: " + core::pathToUtf8(path) + ": " + fixture.error());
  // A suffix is appended to the fixture path, so "/tmp/in.json" gives "/tmp/in.json.feed" and
  // "/tmp/in.json.journal".
  fixture->feed = path.string() + ".feed";
  fixture->journal = path.string() + ".journal";
  return fixture;
}

SimInput makeSimInput(const SimInputFixture& fixture) {
  SimInput input;
  input.host = std::make_shared<SimHookHost>();
  // The screen is set before the cursor so that setCursor confines against the fixture's screen,
  // not the default one.
  input.host->setVirtualScreen(fixture.virtualScreen);
  // Only the keyboard installation is told to fail; since run() tries the mouse hook only after
  // the keyboard one, a non-zero code leaves neither installed.
  input.host->failInstall(fixture.installError);
  const core::ScreenRect& s = fixture.virtualScreen;
  // The centre is summed in 64 bits to avoid overflow at extreme edges; a screen
  // {-1920,0,1920,1080} puts the cursor at (0,540).
  input.host->setCursor({static_cast<int32_t>((int64_t{s.left} + s.right) / 2),
                         static_cast<int32_t>((int64_t{s.top} + s.bottom) / 2)});
  input.sender = std::make_shared<RecordingSender>();
  input.sender->setVirtualScreen(fixture.virtualScreen);
  input.sender->loopBackTo(input.host);
  input.host->followFeed(fixture.feed);
  // A fixture taken from parseSimInput alone has an empty journal path and writes no journal.
  if (!fixture.journal.empty()) {
    if (const core::Status opened = input.sender->journalTo(fixture.journal); !opened) {
      core::log(core::LogLevel::Error, "input", opened.error());
    }
  }
  return input;
}

}  // namespace zorvane::platform::sim
