// Any bytes as an EDID: the parser must never read outside them, and what it
// returns must hold together. The identity pass runs over the result too,
// since it is what consumes a parsed EDID.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "zorvane/display/edid.h"
#include "zorvane/display/monitor_identity.h"

using namespace zorvane::display;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool printableText(const std::string& text) {
  if (text.size() > 13) return false;
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return false;
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input, so ASan sees any read past its end.
  const std::vector<uint8_t> bytes(data, data + size);
  const EdidInfo info = parseEdid(bytes);

  check(info.warnings.size() <= 6);
  if (size == 0) check(info.status == EdidStatus::missing && info.warnings.empty());
  if (size > 0 && size < 128) check(info.status == EdidStatus::invalid);
  if (info.status == EdidStatus::invalid) check(info.manufacturerId.empty() && info.detailedTimings.empty());
  check(info.manufacturerId.empty() || info.manufacturerId.size() == 3);
  check(printableText(info.monitorName) && printableText(info.serialText));
  for (const std::string& t : info.textDescriptors) check(!t.empty() && printableText(t));
  check(info.detailedTimings.size() <= 4);
  for (std::size_t i = 0; i < info.detailedTimings.size(); ++i) {
    const DetailedTiming& t = info.detailedTimings[i];
    check(t.preferred == (i == 0));
    check(t.hActive > 0 && t.vActive > 0 && t.refreshHz >= 0 && t.pixelClockMHz >= 0);
  }
  if (size >= 18) check(printableText(edidDescriptorText(std::span<const uint8_t>(bytes).first(18))));

  MonitorInfo a;
  a.edid = info;
  a.connectionPath = "path-a";
  MonitorInfo b = a;
  b.connectionPath = "path-b";
  std::vector<MonitorInfo> list = {a, b};
  assignMonitorIdentities(list);
  for (const MonitorInfo& m : list) {
    check(m.identityKey.size() == 16);
    check(m.serialHash.empty() || m.serialHash.size() == 12);
    check(!m.displayName.empty() && m.displayName.size() <= 63);
    check(m.identityKind != IdentityKind::edid);  // two identical monitors are never unique
  }
  check(list[0].identityKey != list[1].identityKey);  // the connection paths differ
  return 0;
}
