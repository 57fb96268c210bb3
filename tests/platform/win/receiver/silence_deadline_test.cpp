// The receiver's deadline for a silent link on a real Windows socket: the
// keepalive values and the retransmission limit are accepted, and keepalive
// is on afterwards.

#include "ravozerade/src/link/silence_deadline.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zorvane::ravozerade {
namespace {

using namespace std::chrono_literals;

TEST(WinSilenceDeadline, ConnectedSocketTakesTheKeepaliveAndRetransmissionLimits) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  asio::ip::tcp::socket client(io);
  std::error_code error;
  client.connect(acceptor.local_endpoint(), error);
  ASSERT_FALSE(error) << error.message();
  asio::ip::tcp::socket server(io);
  acceptor.accept(server, error);
  ASSERT_FALSE(error) << error.message();

  const core::Status set = setSilenceDeadline(client, 5s, 10s);
  // The keepalive values come first and are in place either way.
  BOOL on = FALSE;
  int length = sizeof on;
  ASSERT_EQ(getsockopt(client.native_handle(), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on), &length), 0);
  EXPECT_TRUE(on);
  if (!set && set.error().find("TCP_MAXRT") != std::string::npos) {
    GTEST_SKIP() << "Wine lacks TCP_MAXRT (keepalive is on): " << set.error();
  }
  EXPECT_TRUE(set) << set.error();
}

}  // namespace
}  // namespace zorvane::ravozerade
