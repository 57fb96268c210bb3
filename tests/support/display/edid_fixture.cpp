/*
 * Lists the .hex fixture files in the EDID fixture folder and turns one into bytes, two hex digits
 * per byte, so "0a1b" gives 0x0a, 0x1b.
 */
#include "tests/support/display/edid_fixture.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace zorvane::test {

std::vector<std::filesystem::path> edidFixtures() {
  std::vector<std::filesystem::path> out;
  // With the error_code overload a missing folder does not throw; iteration ends at once and the
  // list is empty.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(edidFixtureDir(), ec)) {
    if (entry.path().extension() == ".hex") out.push_back(entry.path());
  }
  // Sorting gives a fixed order regardless of the order the directory lists its files.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint8_t> readHexFixture(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string digits;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    digits.push_back(c);
  }
  // An odd count of digits cannot form whole bytes, so "0a1" also yields empty.
  if (digits.size() % 2 != 0) return {};
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace zorvane::test
