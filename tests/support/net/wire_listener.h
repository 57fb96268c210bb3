#pragma once
// A plain UDP socket bound to a port inside one network namespace, sharing
// the port as a second agent would: what the wire carries there, with each
// datagram's arrival on the steady clock.
//
// Arrivals come from the kernel's stamp, so a late wake-up of the listening
// thread on a busy machine does not bend the gaps between datagrams. That
// stamp is wall-clock time, and a machine's clock may be set while a test
// runs (a time service stepping it by seconds): the stamp is moved onto the
// steady clock by the two clocks' difference at the read, and left unplaced
// when that difference changed since the read before, as the clock was then
// set at a moment that can't be told.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvane::test {

class NetNamespacePair;

class WireListener {
 public:
  struct Datagram {
    std::string text;
    std::string from;  // the sender's IPv4 address, dotted
    std::optional<std::chrono::steady_clock::time_point> arrived;
  };

  WireListener(const NetNamespacePair& net, int side, uint16_t port);
  ~WireListener();
  WireListener(const WireListener&) = delete;
  WireListener& operator=(const WireListener&) = delete;

  bool bound() const { return bound_; }
  std::vector<Datagram> from(const std::string& address) const;
  // The gaps between datagrams from one sender that followed each other,
  // where both arrivals are placed.
  std::vector<std::chrono::milliseconds> gaps(const std::string& address) const;

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> bound_{false};
  mutable std::mutex mutex_;
  std::vector<Datagram> heard_;
};

}  // namespace zorvane::test
