#pragma once
// Reads the hex EDID fixtures under tests/display/parsers/fixtures/edid/.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"

namespace zorvane::test {

inline std::filesystem::path edidFixtureDir() {
  return std::filesystem::path(ZV_SOURCE_DIR) / "tests" / "display" / "parsers" / "fixtures" / "edid";
}

// Every *.hex fixture, sorted by name.
std::vector<std::filesystem::path> edidFixtures();

// The bytes of a hex fixture (white space between digits ignored); empty when
// the file cannot be read or holds anything but hex digits and white space.
std::vector<uint8_t> readHexFixture(const std::filesystem::path& path);

}  // namespace zorvane::test
