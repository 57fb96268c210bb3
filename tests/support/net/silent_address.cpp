/*
 * Makes a TCP endpoint that never answers. open binds and listens with a backlog of 0, then
 * connects its own filler socket so that connection takes the single queue slot and is never
 * accepted. It then polls the listener until the queue reports that connection.
 */
#include "tests/support/net/silent_address.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "tests/support/wait_for.h"

namespace zorvane::test {

std::string SilentAddress::open(const asio::ip::address& address, uint16_t port) {
  const asio::ip::tcp::endpoint where(address, port);
  std::error_code error;
  acceptor_.open(where.protocol(), error);
  if (!error) acceptor_.bind(where, error);
  if (!error) acceptor_.listen(0, error);
  if (!error) filler_.connect(acceptor_.local_endpoint(), error);
  if (error) return "silent listener: " + error.message();
  // The filler counts once its handshake has reached the queue.
  const bool full = waitFor([&] { return queued() >= 1; }, kOutcomeWait);
  return full ? std::string() : "the silent listener's queue never filled";
}

int SilentAddress::queued() {
  tcp_info info{};
  socklen_t size = sizeof(info);
  // On Linux, TCP_INFO on a listening socket reports the accept queue length in tcpi_unacked; the
  // result is -1 when the call fails.
  if (getsockopt(acceptor_.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return -1;
  return static_cast<int>(info.tcpi_unacked);
}

}  // namespace zorvane::test
