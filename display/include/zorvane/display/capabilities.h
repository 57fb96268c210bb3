#pragma once
// MCCS capabilities-string parser. Real monitors send strings with stray
// characters, missing parentheses, odd digit runs and repeated sections, so
// the parser never fails: it takes what it can and records every irregularity
// as a warning text for the inspection report.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::display {

struct VcpEntry {
  uint8_t code = 0;
  std::vector<uint16_t> values;  // each 0..255, in order of first appearance
  bool listed = false;           // the code appeared in a code list
};

struct CapabilitiesInfo {
  bool parsed = false;  // the string held more than white space and NULs
  std::string raw;      // the input unchanged, NUL bytes included
  std::string mccsVersion;
  std::string model;
  std::string type;
  std::vector<uint8_t> commands;
  std::vector<VcpEntry> vcp;  // ascending by code
  std::vector<std::string> warnings;
};

struct CapabilitySection {
  std::string name;  // white space removed, lower case
  std::string value;
};

CapabilitiesInfo parseCapabilities(std::string_view text);

// The name(value) sections of the text inside the outer parentheses.
std::vector<CapabilitySection> splitCapabilitySections(std::string_view text,
                                                       std::vector<std::string>& warnings);

// Fills info.vcp and info.warnings from the value of one vcp section.
void parseVcpSection(std::string_view value, CapabilitiesInfo& info);

// Byte values from runs of hex digits starting at position (advanced in
// place), up to the terminator or a "(".
std::vector<uint8_t> parseHexList(std::string_view value, std::size_t& position, char terminator,
                                  std::vector<std::string>& warnings);

}  // namespace zorvane::display
