// Any bytes as an MCCS capabilities string: the parser must never read
// outside them, and its record must hold together.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zorvane/display/capabilities.h"
#include "zorvane/display/input_source.h"

using namespace zorvane::display;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input, so ASan sees any read past its end.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const CapabilitiesInfo info = parseCapabilities(text);

  check(info.raw == text);
  if (!info.parsed) check(info.vcp.empty() && info.warnings.size() == 1);
  InputList inputs;
  for (std::size_t i = 0; i < info.vcp.size(); ++i) {
    check(info.vcp[i].listed);
    if (i > 0) check(info.vcp[i - 1].code < info.vcp[i].code);
    for (uint16_t v : info.vcp[i].values) check(v <= 0xFF);
    if (info.vcp[i].code == 0x60) {
      for (uint16_t v : info.vcp[i].values) inputs.add(v).listed = true;
    }
  }
  for (const InputEntry& e : inputs) check(!e.name.empty() && e.listed);

  // The pieces on their own, as other callers use them.
  std::vector<std::string> warnings;
  for (const CapabilitySection& s : splitCapabilitySections(text, warnings)) {
    for (char c : s.name) check(!(c >= 'A' && c <= 'Z'));
  }
  std::size_t position = size / 2;
  parseHexList(text, position, ')', warnings);
  check(position <= size);
  return 0;
}
