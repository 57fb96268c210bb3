#pragma once
// A TCP address and port that answer nothing, as a broken route does: a
// listener whose accept queue (backlog 0: room for one) holds one connection
// it never accepts. The kernel drops every further connect request to it
// without a word, so a connect there waits for its deadline. Sockets live in
// the network namespace of the thread that opens them.

#include <cstdint>
#include <string>

#include "zorvane/core/asio.h"

namespace zorvane::test {

class SilentAddress {
 public:
  explicit SilentAddress(asio::io_context& io) : acceptor_(io), filler_(io) {}

  // Empty on success, else why it failed. Port 0: an ephemeral one.
  std::string open(const asio::ip::address& address, uint16_t port = 0);
  asio::ip::tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

 private:
  // Connections waiting in the listener's accept queue.
  int queued();

  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::socket filler_;
};

}  // namespace zorvane::test
