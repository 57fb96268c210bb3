// Beacon datagrams come from anyone on the LAN: parsing must never crash,
// and what it accepts must be a well-formed candidate. Any bytes used as a
// display name must survive the trip through a beacon, sanitised.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/src/discovery/beacon_discovery.h"

using zorvane::core::BeaconDiscovery;

namespace {
const std::string kSelf = "0123456789abcdef0123456789abcdef";
const std::string kOther = "fedcba9876543210fedcba9876543210";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto c = BeaconDiscovery::parseBeacon(text, "192.168.1.30", kSelf)) {
    if (c->id.size() != 32 || c->id == kSelf || c->port == 0 || c->address != "192.168.1.30" ||
        c->source != "beacon" || c->name.size() + 32 + 5 + 2 > size) {
      std::abort();
    }
  }
  if (BeaconDiscovery::parseBeacon(text, "8.8.8.8", kSelf)) std::abort();

  const std::string beacon = BeaconDiscovery::buildBeacon(kOther, 47803, text);
  auto back = BeaconDiscovery::parseBeacon(beacon, "10.0.0.1", kSelf);
  if (!back || back->id != kOther || back->port != 47803 || back->name.size() > 64 ||
      back->name.find('|') != std::string::npos || beacon.size() > 108) {
    std::abort();
  }
  return 0;
}
