/*
 * Runs one receiving thread per listener inside the chosen namespace. The constructor waits until
 * that thread has tried to bind. The thread then records each datagram, with its sender and kernel
 * arrival stamp, in heard_ under mutex_. The destructor raises stop_ and joins the thread, and
 * from and gaps read copies of heard_ under the same lock.
 */
#include "tests/support/net/wire_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/net/net_namespaces.h"
#include "tests/support/wall_clock.h"

namespace zorvane::test {

WireListener::WireListener(const NetNamespacePair& net, int side, uint16_t port) {
  std::atomic<bool> ready{false};
  // The thread captures the local ready by reference, so it may touch ready only until it sets it;
  // the spin below keeps the constructor's frame alive until then.
  thread_ = net.startInside(side, [this, &ready, port](bool entered) {
    bool bound = false;
    int fd = entered ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
    if (fd >= 0) {
      const int on = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      // A 100 ms receive timeout makes recvmsg return regularly, so stop_ is seen within about
      // that long and the destructor's join does not hang on a silent port.
      timeval tick{0, 100 * 1000};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
      ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
      sockaddr_in any{};
      any.sin_family = AF_INET;
      any.sin_port = htons(port);
      bound = ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
    }
    bound_ = bound;
    ready = true;  // the constructor returns now: no more use of its locals
    char buffer[1024];
    std::chrono::nanoseconds lastOffset = wallClockOffset();
    while (bound && !stop_) {
      sockaddr_in from{};
      iovec data{buffer, sizeof buffer};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
      msghdr message{};
      message.msg_name = &from;
      message.msg_namelen = sizeof from;
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(fd, &message, 0);
      // Taken at every read, a datagram or none, so that the clock set
      // between two reads is seen at the second.
      const std::chrono::nanoseconds offset = wallClockOffset();
      const bool clockSet = wallClockSetBetween(lastOffset, offset);
      lastOffset = offset;
      // A timeout also lands here, after the clock check above has already advanced lastOffset.
      if (n < 0) continue;
      std::optional<std::chrono::steady_clock::time_point> arrived;
      for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS || clockSet) continue;
        timespec t{};
        std::memcpy(&t, CMSG_DATA(c), sizeof t);
        // std::chrono::steady_clock is CLOCK_MONOTONIC on Linux.
        const std::chrono::nanoseconds wall = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
        // The stamp minus the offset taken at this read: a stamp of 1000.25 s with an offset of
        // 900 s gives steady time 100.25 s.
        arrived = std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(wall - offset));
      }
      char address[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
      std::lock_guard lock(mutex_);
      // A datagram longer than the 1024-byte buffer is kept cut to its first 1024 bytes.
      heard_.push_back({std::string(buffer, static_cast<std::size_t>(n)), address, arrived});
    }
    if (fd >= 0) ::close(fd);
  });
  while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

WireListener::~WireListener() {
  stop_ = true;
  thread_.join();
}

std::vector<WireListener::Datagram> WireListener::from(const std::string& address) const {
  std::lock_guard lock(mutex_);
  std::vector<Datagram> out;
  for (const Datagram& d : heard_) {
    if (d.from == address) out.push_back(d);
  }
  return out;
}

std::vector<std::chrono::milliseconds> WireListener::gaps(const std::string& address) const {
  const std::vector<Datagram> heard = from(address);
  std::vector<std::chrono::milliseconds> out;
  // Only neighbouring pairs with both arrivals placed count: arrivals at 0, 500, unplaced and 1500
  // ms give the single gap 500 ms.
  for (std::size_t k = 1; k < heard.size(); ++k) {
    if (!heard[k].arrived || !heard[k - 1].arrived) continue;
    out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(*heard[k].arrived - *heard[k - 1].arrived));
  }
  return out;
}

}  // namespace zorvane::test
