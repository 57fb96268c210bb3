#pragma once
// Finding other computers on the local network. The agent starts one
// discovery object after the peer link listens and dials what it reports.
//
// Does:     UDP broadcast beacons (makeBeaconDiscovery): announce this
//           computer every 2 s on each real adapter's subnet and report every
//           valid beacon heard from a private address.
// Not yet:  any other kind of discovery (the platform bundle may bring one).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace asio {
class io_context;
}

namespace zorvane::core {

// A computer heard on the network.
struct Candidate {
  std::string id;       // its peer id, as announced
  std::string name;     // its display name, as announced
  std::string address;  // the sender's IP address as text, no port
  uint16_t port = 0;    // the TCP port it announced for the peer link
  std::string source;   // how it was found ("beacon")
};

class IDiscovery {
 public:
  virtual ~IDiscovery() = default;
  // Runs on the caller's thread before the I/O thread runs; onCandidate is
  // called on the I/O thread afterwards. False when nothing could be started.
  virtual bool start(const std::string& selfId, const std::string& displayName, uint16_t tcpPort,
                     std::function<void(const Candidate&)> onCandidate) = 0;
  // Safe to call more than once and from any thread.
  virtual void stop() = 0;
  virtual std::string name() const = 0;
};

// Beacon discovery on the given UDP port (47804 in the product). Nothing is
// opened until start. The I/O context must outlive the returned object.
std::unique_ptr<IDiscovery> makeBeaconDiscovery(asio::io_context& ioContext, uint16_t udpPort);

}  // namespace zorvane::core
