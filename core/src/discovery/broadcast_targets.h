#pragma once
// Which subnets this computer is on, and which of them deserve a beacon.
// Pure rules over the raw adapter list (network_adapters.h), so they are the
// same on every OS.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/discovery/network_adapters.h"

namespace zorvane::core {

// One IPv4 address of an adapter; all numbers in host byte order.
struct BroadcastTarget {
  uint32_t network = 0;    // address AND mask
  uint32_t mask = 0;
  uint32_t broadcast = 0;  // address OR NOT mask
  bool isVirtual = false;  // kept for the receive filter; never beaconed to

  friend bool operator==(const BroadcastTarget&, const BroadcastTarget&) = default;
};

// UTF-16 units below 128 kept, every other unit (surrogate halves included)
// becomes '?'.
std::string asciiFromWide(std::u16string_view text);

// Hypervisor, container, VPN and tunnel adapters by their names. They carry
// subnets that no other computer of the user's LAN is on.
bool isVirtualAdapterName(std::string_view name);

// The targets of the adapters that are up and not loopback; loopback and
// link-local addresses and prefix lengths outside 1..31 give none.
std::vector<BroadcastTarget> broadcastTargetsFrom(const std::vector<RawAdapter>& adapters);

// broadcastTargetsFrom over the port's adapter list; empty when the OS call fails.
std::vector<BroadcastTarget> enumerateBroadcastTargets(INetworkAdapterPort& adapters);

// Where one send cycle goes: the broadcast addresses of the non-virtual
// targets, without duplicates, ascending; 255.255.255.255 when there is none.
std::vector<uint32_t> beaconDestinations(const std::vector<BroadcastTarget>& targets);

// The receive filter: false only for a sender that sits on a virtual
// adapter's subnet and on no real one (while a real one exists). A sender on
// no known subnet passes.
bool passesSubnetFilter(const std::vector<BroadcastTarget>& targets, uint32_t sender);

}  // namespace zorvane::core
