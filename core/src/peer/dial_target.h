#pragma once
// One address the peer link dials and redials on its tick, with its back-off.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zorvane::core {

class Conn;

struct DialTarget {
  std::string host;  // host name or address text, resolved unchanged
  uint16_t port = 0;
  bool keep = false;       // true: retried forever; false: dropped after 3 failures
  std::string peerId;      // the computer behind the target, once known
  int64_t nextAttempt = 0; // steady ns
  int64_t backoffMs = 250;
  int32_t failures = 0;
  std::weak_ptr<Conn> conn;  // the connection of the last dial
  std::string beaconId;    // discovery: the peer id its beacons claim (unproven)
  int64_t heardAt = 0;     // discovery: steady ns of its last beacon
  // Where the last session with peerId that proved its key (a paired
  // Hello) reached it. Beacons can copy a paired computer's id but not its
  // key: this address is never given up for them, whatever they name.
  bool verified = false;

  std::string addressText() const { return host + ":" + std::to_string(port); }
};

inline constexpr int64_t kInitialBackoffMs = 250;
inline constexpr int64_t kMaxBackoffMs = 5000;
inline constexpr int32_t kDiscoveryDialAttempts = 3;
// Beacons come from anyone on the LAN: the targets they leave at once. Of
// computers not paired with this one, the newest heard; of each paired
// computer (by the id its beacons claim, which anyone can copy), its
// verified address and the newest others, so many in all.
inline constexpr std::size_t kMaxCandidateTargets = 32;
inline constexpr std::size_t kMaxTargetsPerPairedPeer = 4;

struct HostPort {
  std::string host;
  uint16_t port = 0;
};

// Splits a stored last address at its last colon, so IPv6 texts such as
// fe80::1%12:47803 stay whole. Nothing for text without a colon or port 0.
std::optional<HostPort> splitLastAddress(const std::string& lastAddress);

// The host text to resolve for a dial: an IPv4-mapped IPv6 address
// (::ffff:a.b.c.d) becomes plain a.b.c.d, since Windows does not connect an
// IPv6 socket to a mapped address. Everything else is returned unchanged.
std::string dialHost(const std::string& host);

// The address the link shows in the status list and stores as a peer's last
// address: the IP as dialHost writes it (an IPv4-mapped address as plain
// IPv4), a colon and the port. The port is the one the peer listens on once
// its Hello told it; before that, the connection's own.
std::string linkAddress(const std::string& ip, uint16_t port);

// A stored last address as the status list shows it: the part before its
// last colon through dialHost, the port as stored; text without a colon
// unchanged.
std::string shownLastAddress(const std::string& lastAddress);

}  // namespace zorvane::core
