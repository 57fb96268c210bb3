#pragma once
// The OS's list of network adapters, as raw facts: the one system call that
// beacon discovery makes to learn where to broadcast.
//
// Does:     name, description, operational state, loopback type and the IPv4
//           unicast addresses with their on-link prefix lengths.
// Not yet:  IPv6 (beacons are IPv4 broadcasts).
//
// Windows: GetAdaptersAddresses (platform/win/network_adapters.cpp).
// Linux:   getifaddrs (platform/linux/network_adapters.cpp).
// Every rule about which adapters count lives above this port.

#include <cstdint>
#include <string>
#include <vector>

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

struct AdapterList {
  bool ok = false;
  std::string error;  // names the failed call and its code when !ok
  std::vector<RawAdapter> adapters;
};

[[nodiscard]] AdapterList listNetworkAdapters();

}  // namespace zorvane::core
