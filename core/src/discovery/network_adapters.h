#pragma once
// The OS's list of network adapters, as raw facts: the one system call that
// beacon discovery makes to learn where to broadcast. A port: its
// implementations are made by makeNetworkAdapterPort.
//
// Does:     name, description, operational state, loopback type and the IPv4
//           unicast addresses with their on-link prefix lengths.
// Not yet:  IPv6 (beacons are IPv4 broadcasts).
//
// Windows: GetAdaptersAddresses (platform/win/discovery/network_adapters.cpp).
// Linux:   getifaddrs (platform/linux/discovery/network_adapters.cpp).
// Every rule about which adapters count lives above this port.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zorvane/core/result.h"

namespace zorvane::core {

struct RawIpv4Address {
  uint32_t address = 0;  // host byte order
  int prefixLength = 0;  // on-link prefix length as the OS reports it
};

struct RawAdapter {
  // UTF-16 code units, as Windows names adapters; on Linux each byte of the
  // interface name is one unit.
  std::u16string name;
  std::u16string description;
  bool up = false;        // operational (carrier present), not merely enabled
  bool loopback = false;  // the software loopback interface
  std::vector<RawIpv4Address> ipv4;
};

class INetworkAdapterPort {
 public:
  virtual ~INetworkAdapterPort() = default;
  // Every adapter the OS knows; fails with a text that names the failed call
  // and its code.
  [[nodiscard]] virtual Result<std::vector<RawAdapter>> list() = 0;
};

std::unique_ptr<INetworkAdapterPort> makeNetworkAdapterPort();

}  // namespace zorvane::core
