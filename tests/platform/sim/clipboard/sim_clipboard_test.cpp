// The simulated clipboard as fixtures set it: each fixture's content read
// through the clipboard backend, fixtures the loader refuses, and the one
// ZV_SIM_CLIPBOARD names.

#include "platform/sim/clipboard/clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/clipboard/images.h"
#include "tests/support/test_paths.h"

namespace zorvane::platform::sim {
namespace {

using testing::rgbaItem;
using testing::textItem;

// Builds an absolute path from ZV_SOURCE_DIR, so the fixtures are found whatever directory the
// tests run from.
std::string fixture(const std::string& name) {
  return std::string(ZV_SOURCE_DIR) + "/tests/platform/sim/clipboard/fixtures/" + name;
}

// Each fixture is loaded from its file, wrapped in a clipboard backend and read with the arguments
// true and UINT64_MAX. The result must equal the expected item; where that is nullopt, the read
// yields no item at all.
TEST(SimClipboardFixture, EachFixtureReadsAsItsKnownItem) {
  struct Case {
    const char* file;
    std::optional<core::ClipboardItem> expected;
  };
  // The expected pixels are given as R, G, B, A bytes per pixel, whatever layout the fixture
  // stores them in. text_and_image.json yields only its text.
  const Case cases[] = {
      {"text.json", textItem("Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93")},
      {"bgra32_alpha.json",
       rgbaItem(2, 2, {0x30, 0x20, 0x10, 0x40, 0x03, 0x02, 0x01, 0x04, 0x80, 0x00, 0xFF, 0xFF, 0, 0, 0, 0})},
      {"bgrx32_no_alpha.json", rgbaItem(2, 1, {0x30, 0x20, 0x10, 0xFF, 0x03, 0x02, 0x01, 0xFF})},
      {"bgr24_padded.json", rgbaItem(3, 2, {0x03, 0x02, 0x01, 0xFF, 0x06, 0x05, 0x04, 0xFF, 0x09, 0x08, 0x07, 0xFF,
                                            0x0C, 0x0B, 0x0A, 0xFF, 0x0F, 0x0E, 0x0D, 0xFF, 0x12, 0x11, 0x10, 0xFF})},
      {"a2r10g10b10.json", rgbaItem(2, 2, {255, 0, 127, 255, 0, 255, 0, 85, 63, 191, 0, 170, 0, 0, 0, 0})},
      {"rgb565.json", std::nullopt},
      {"text_and_image.json", textItem("words first")},
      {"private_exclude.json", std::nullopt},
      {"can_include_0.json", std::nullopt},
      {"can_include_1.json", textItem("shared")},
      {"can_include_unreadable.json", textItem("shared")},
      {"busy.json", std::nullopt},
  };
  for (const Case& c : cases) {
    core::Result<std::shared_ptr<SimClipboard>> sim = loadSimClipboard(fixture(c.file));
    // An ASSERT inside the loop ends the whole test at the first fixture that fails to load, and
    // names that file.
    ASSERT_TRUE(sim.ok()) << c.file << ": " << sim.error();
    EXPECT_EQ(makeSimClipboard(*sim)->read(true, UINT64_MAX), c.expected) << c.file;
  }
  // text.json is loaded a second time to check that the sequence the file sets becomes the
  // starting counter, 12 here.
  core::Result<std::shared_ptr<SimClipboard>> text = loadSimClipboard(fixture("text.json"));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ((*text)->sequenceNumber(), 12u);
}

// The JSON is parsed from strings, not files. Only the start of each error is compared, so text
// after it, such as the parser's own message after "not JSON: ", may vary.
TEST(SimClipboardFixture, RefusesMalformedFixtures) {
  struct Case {
    const char* name;
    std::string json;
    std::string error;
  };
  // A shared image body with no pixels key; the cases append pixels or an extra key to it. Without
  // any pixels it gives the "pixels missing" case.
  const std::string image = R"("width": 1, "height": 1, "bits_per_pixel": 32, "bytes_per_row": 4,
      "red_mask": 255, "green_mask": 65280, "blue_mask": 16711680)";
  // "000" is refused because three hex digits do not make whole bytes.
  const Case cases[] = {
      {"not JSON", "{", "not JSON: "},
      {"not an object", "[]", "the fixture is not a JSON object"},
      {"unknown key", R"({"txt": "a"})", "unknown key \"txt\""},
      {"text not a string", R"({"text": 5})", "\"text\" is not a string"},
      {"negative sequence", R"({"sequence": -1})", "\"sequence\" is not a number"},
      {"busy not a bool", R"({"busy": 1})", "\"busy\" is not true or false"},
      {"read delay below 0", R"({"read_delay_ms": -1})", "\"read_delay_ms\" is not a number from 0 to 60000"},
      {"read delay above a minute", R"({"read_delay_ms": 60001})",
       "\"read_delay_ms\" is not a number from 0 to 60000"},
      {"read delay not a number", R"({"read_delay_ms": "long"})", "\"read_delay_ms\" is not a number from 0 to 60000"},
      {"write delay above a minute", R"({"write_delay_ms": 60001})",
       "\"write_delay_ms\" is not a number from 0 to 60000"},
      {"image missing width", R"({"image": {"height": 1}})", "\"image.width\" is missing"},
      {"unknown image key", "{\"image\": {" + image + R"(, "pixels": "00000000", "depth": 8}})",
       "unknown key \"image.depth\""},
      {"mask above 32 bits", R"({"image": {"width": 1, "height": 1, "bits_per_pixel": 32, "bytes_per_row": 4,
         "red_mask": "0x1FFFFFFFF", "green_mask": 0, "blue_mask": 0, "pixels": ""}})",
       "\"image.red_mask\" is not a 32-bit number"},
      {"odd hex digits", "{\"image\": {" + image + R"(, "pixels": "000"}})",
       "\"image.pixels\" is not hex digits (a string or an array of strings)"},
      {"pixels missing", "{\"image\": {" + image + "}}",
       "\"image.pixels\" is not hex digits (a string or an array of strings)"},
      {"marker value not a number", R"({"can_include_marker": "maybe"})",
       "\"can_include_marker\" is not a 32-bit number or \"unreadable\""},
  };
  for (const Case& c : cases) {
    const core::Result<std::shared_ptr<SimClipboard>> sim = parseSimClipboard(c.json);
    // Stops at the first case that parses, naming it.
    ASSERT_FALSE(sim.ok()) << c.name;
    // If the error is shorter than the expected prefix, substr returns the whole error and the
    // comparison fails, as it should.
    EXPECT_EQ(sim.error().substr(0, c.error.size()), c.error) << c.name;
  }
}

// Restores ZV_SIM_CLIPBOARD.
class VariableGuard {
 public:
  // Saves the variable only if it is set, so an absent variable can be told apart from one set to
  // an empty string.
  VariableGuard() {
    if (const char* v = std::getenv(kSimClipboardVariable)) saved_ = v;
  }
  // Restores the saved value, or removes the variable if it was absent. This runs even when an
  // ASSERT leaves the test early, so later tests see the environment as it was.
  ~VariableGuard() {
    if (saved_) {
      ::setenv(kSimClipboardVariable, saved_->c_str(), 1);
    } else {
      ::unsetenv(kSimClipboardVariable);
    }
  }

 private:
  std::optional<std::string> saved_;
};

// With the variable unset, makeClipboard succeeds but gives a null clipboard. Set to a fixture, it
// gives the sim backend, whose counter starts from the file's sequence.
TEST(SimClipboardFixture, TheVariableNamesTheProgramsClipboard) {
  VariableGuard guard;
  ::unsetenv(kSimClipboardVariable);
  core::Result<std::unique_ptr<core::IClipboard>> none = makeClipboard();
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(*none, nullptr);

  ::setenv(kSimClipboardVariable, fixture("text.json").c_str(), 1);
  core::Result<std::unique_ptr<core::IClipboard>> clipboard = makeClipboard();
  ASSERT_TRUE(clipboard.ok()) << clipboard.error();
  ASSERT_NE(*clipboard, nullptr);
  EXPECT_EQ((*clipboard)->backendName(), "sim-clipboard");
  EXPECT_EQ((*clipboard)->sequenceNumber(), 12u);

  const std::string missing = fixture("no-such-fixture.json");
  ::setenv(kSimClipboardVariable, missing.c_str(), 1);
  // A path that cannot be read makes the factory fail outright, rather than give a null clipboard.
  EXPECT_EQ(makeClipboard().error(), "simulated clipboard " + missing + ": cannot be read");
}

}  // namespace
}  // namespace zorvane::platform::sim
