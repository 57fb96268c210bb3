// The receiver's connect to a host's addresses over loopback: an address
// that swallows every connect request (a listener whose backlog is full: the
// kernel drops the requests without a word, as a broken route does) must
// not keep the receiver from a live Mac behind it in the list.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ravozerade/src/link/staggered_connect.h"
#include "tests/support/net/silent_address.h"
#include "tests/support/receiver/mac_peer.h"
#include "tests/support/wait_for.h"

namespace zorvane::ravozerade {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

const asio::ip::address kLoopback = asio::ip::make_address("127.0.0.1");

// A loopback port bound without listening: connects to it are refused.
class RefusingAddress {
 public:
  explicit RefusingAddress(asio::io_context& io) : acceptor_(io) {}
  std::string open() {
    std::error_code error;
    acceptor_.open(tcp::v4(), error);
    if (!error) acceptor_.bind(tcp::endpoint(kLoopback, 0), error);
    return error ? "refusing port: " + error.message() : std::string();
  }
  tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

 private:
  tcp::acceptor acceptor_;
};

// The addresses of a row: 's' silent, 'r' refusing, each held open for as
// long as the object lives.
class Addresses {
 public:
  explicit Addresses(asio::io_context& io) : io_(io) {}
  // Empty on success, else why an address could not be made.
  std::string add(const std::vector<char>& kinds) {
    for (char kind : kinds) {
      if (kind == 's') {
        silent_.push_back(std::make_unique<test::SilentAddress>(io_));
        if (std::string failure = silent_.back()->open(kLoopback); !failure.empty()) return failure;
        endpoints_.push_back(silent_.back()->endpoint());
      } else {
        refusing_.push_back(std::make_unique<RefusingAddress>(io_));
        if (std::string failure = refusing_.back()->open(); !failure.empty()) return failure;
        endpoints_.push_back(refusing_.back()->endpoint());
      }
    }
    return {};
  }
  std::vector<tcp::endpoint>& endpoints() { return endpoints_; }

 private:
  asio::io_context& io_;
  std::vector<std::unique_ptr<test::SilentAddress>> silent_;
  std::vector<std::unique_ptr<RefusingAddress>> refusing_;
  std::vector<tcp::endpoint> endpoints_;
};

struct Outcome {
  std::error_code error;
  std::optional<tcp::endpoint> remote;
  Clock::duration took{};
  std::shared_ptr<tcp::socket> socket;  // kept open for as long as the outcome
};

// Runs one connect to completion on this thread.
std::optional<Outcome> connect(asio::io_context& io, std::vector<tcp::endpoint> endpoints,
                               StaggeredConnectTimings timings) {
  std::optional<Outcome> outcome;
  const Clock::time_point start = Clock::now();
  staggeredConnect(io.get_executor(), std::move(endpoints), timings,
                   [&](const std::error_code& error, tcp::socket socket) {
                     Outcome o{error, std::nullopt, Clock::now() - start,
                               std::make_shared<tcp::socket>(std::move(socket))};
                     std::error_code ignored;
                     if (!error) o.remote = o.socket->remote_endpoint(ignored);
                     outcome = std::move(o);
                   });
  const Clock::time_point limit = Clock::now() + test::kOutcomeWait;
  while (!outcome && Clock::now() < limit) io.run_for(100ms);
  io.restart();
  return outcome;
}

// The shipped timings: each address has 4 s, the next starts after 250 ms.
constexpr StaggeredConnectTimings kShipped{4000ms, 250ms};

// Whatever stands before the Mac in the list, the Mac is reached, with the
// shipped timings: silent addresses no less than refusing ones.
TEST(StaggeredConnect, MacBehindAddressesThatDoNotAnswerIsReached) {
  struct Row {
    const char* name;
    std::vector<char> before;  // 's' silent, 'r' refusing
  };
  const std::vector<Row> rows = {
      {"a silent address first", {'s'}},
      {"three silent addresses first", {'s', 's', 's'}},
      {"a refusing address first", {'r'}},
      {"a silent and a refusing address first", {'s', 'r'}},
  };
  // Each row on its own: a failed step ends only its row.
  auto run = [](const Row& row) {
    asio::io_context io;
    test::MacPeer mac;
    ASSERT_TRUE(mac.start({})) << mac.transcript();
    Addresses addresses(io);
    ASSERT_EQ(addresses.add(row.before), "");
    const tcp::endpoint macEndpoint(kLoopback, mac.port());
    addresses.endpoints().push_back(macEndpoint);
    const std::optional<Outcome> outcome = connect(io, addresses.endpoints(), kShipped);
    ASSERT_TRUE(outcome) << "the connect never ended";
    ASSERT_FALSE(outcome->error) << outcome->error.message();
    ASSERT_TRUE(outcome->remote);
    EXPECT_EQ(*outcome->remote, macEndpoint);
    EXPECT_TRUE(mac.waitEvent("connected", test::kOutcomeWait)) << mac.transcript();
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    run(row);
  }
}

// When no address accepts, the attempt fails once each has had its own
// deadline, never sooner, with the error of the last to give up.
TEST(StaggeredConnect, NoAddressAcceptingFailsWithTheLastToGiveUp) {
  constexpr StaggeredConnectTimings kShort{1000ms, 250ms};
  struct Row {
    const char* name;
    std::vector<char> kinds;
    std::error_code error;
    std::chrono::milliseconds atLeast;
  };
  const std::vector<Row> rows = {
      {"one silent address", {'s'}, asio::error::timed_out, 1000ms},
      {"two silent addresses", {'s', 's'}, asio::error::timed_out, 1250ms},
      {"a refusing address after a silent one", {'s', 'r'}, asio::error::timed_out, 1000ms},
      {"a silent address after a refusing one", {'r', 's'}, asio::error::timed_out, 1000ms},
      {"two refusing addresses", {'r', 'r'}, asio::error::connection_refused, 0ms},
      {"no address", {}, asio::error::host_not_found, 0ms},
  };
  auto run = [&](const Row& row) {
    asio::io_context io;
    Addresses addresses(io);
    ASSERT_EQ(addresses.add(row.kinds), "");
    const std::optional<Outcome> outcome = connect(io, addresses.endpoints(), kShort);
    ASSERT_TRUE(outcome) << "the connect never ended";
    EXPECT_EQ(outcome->error, row.error) << outcome->error.message();
    EXPECT_GE(outcome->took, row.atLeast);
    EXPECT_FALSE(outcome->remote);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    run(row);
  }
}

}  // namespace
}  // namespace zorvane::ravozerade
