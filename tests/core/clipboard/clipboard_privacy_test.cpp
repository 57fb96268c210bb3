/*
 * Checks isPrivateClipboardContent and markerValue over hand-built facts. An exclude marker makes
 * content private whatever else is set, and a can-include marker makes it private only when its
 * value reads as 0. A value that is absent or unreadable leaves the content not private.
 * markerValue reads the first four bytes as a little-endian word, ignores any further bytes and
 * gives nothing for fewer than four.
 */
#include "core/src/clipboard/clipboard_privacy.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zorvane::platform {
namespace {

TEST(ClipboardPrivacy, DecidesFromTheMarkers) {
  struct Case {
    const char* name;
    ClipboardPrivacyFacts facts;
    bool isPrivate;
  };
  const Case cases[] = {
      {"no markers", {false, false, false, std::nullopt}, false},
      {"exclude marker", {true, false, false, std::nullopt}, true},
      {"exclude marker wins over can-include 1", {true, true, true, 1u}, true},
      {"can-include 0", {false, true, true, 0u}, true},
      {"can-include 1", {false, true, true, 1u}, false},
      {"can-include with any other value", {false, true, true, 0x100u}, false},
      {"can-include unreadable", {false, true, true, std::nullopt}, false},
      {"can-include, clipboard would not open", {false, true, false, std::nullopt}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPrivateClipboardContent(c.facts), c.isPrivate) << c.name;
}

TEST(ClipboardPrivacy, MarkerValueIsTheFirstLittleEndianWord) {
  EXPECT_EQ(markerValue(std::vector<uint8_t>{0, 0, 0, 0}), 0u);
  EXPECT_EQ(markerValue(std::vector<uint8_t>{1, 0, 0, 0, 0xFF}), 1u);
  // The bytes 0, 1, 0, 0 read as 0x100, so the first byte is the lowest.
  EXPECT_EQ(markerValue(std::vector<uint8_t>{0, 1, 0, 0}), 0x100u);
  EXPECT_EQ(markerValue(std::vector<uint8_t>{0, 0, 0}), std::nullopt);
  EXPECT_EQ(markerValue(std::vector<uint8_t>{}), std::nullopt);
}

}  // namespace
}  // namespace zorvane::platform
