/*
 * Tests BeaconDiscovery, which announces an agent on the LAN with a text datagram
 * "ZVB1|id|port|name" and reports other agents' beacons as Candidates. The static buildBeacon and
 * parseBeacon are checked directly for cutting, cleaning, port parsing and the accepted sender
 * ranges. The object tests create real instances bound to a free UDP port with an injected
 * adapter-list function that points broadcasts at the loopback subnet. They drive a shared
 * io_context from the test thread through runUntil. They check sending, the send timer, receive
 * filtering, adapter refresh, failure on a taken port, and that stop leaves no timer or receive
 * pending.
 */
#include "core/src/discovery/beacon_discovery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_watch.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {
namespace {

using namespace std::chrono_literals;
using asio::ip::udp;

// Two 32-character ids. kIdA is passed as the own id, so beacons carrying it are dropped.
const std::string kIdA = "0123456789abcdef0123456789abcdef";
const std::string kIdB = "fedcba9876543210fedcba9876543210";

TEST(BuildBeacon, NameIsSanitisedAndCut) {
  // A '|' in the name is replaced by '/'.
  EXPECT_EQ(BeaconDiscovery::buildBeacon(kIdA, 47803, "Lab|PC"), "ZVB1|" + kIdA + "|47803|Lab/PC");
  EXPECT_EQ(BeaconDiscovery::buildBeacon(kIdA, 1, ""), "ZVB1|" + kIdA + "|1|");
  EXPECT_EQ(BeaconDiscovery::buildBeacon(kIdA, 47803, "||"), "ZVB1|" + kIdA + "|47803|//");

  const std::string hundred(100, 'n');
  // The name is cut to 64 bytes.
  EXPECT_EQ(BeaconDiscovery::buildBeacon(kIdA, 47803, hundred), "ZVB1|" + kIdA + "|47803|" + std::string(64, 'n'));

  // The cut counts bytes: 63 ASCII bytes and a 2-byte character keep its
  // first byte only.
  const std::string split = std::string(63, 'x') + "\xC3\xA9" + "tail";
  // A cut at byte 64 leaves a lone lead byte 0xC3. The receiving side drops it, as
  // TheNameIsCleanedAsItArrives shows.
  EXPECT_EQ(BeaconDiscovery::buildBeacon(kIdA, 47803, split), "ZVB1|" + kIdA + "|47803|" + std::string(63, 'x') + "\xC3");

  // With a 32-character id a beacon is at most 108 bytes.
  EXPECT_EQ(BeaconDiscovery::buildBeacon(kIdA, 65535, std::string(200, '|')).size(), 108u);
}

// Everything after the third '|' is the name, including further '|'. The port is read after
// leading white space and a '+', stops at the first non-digit, and is truncated to 16 bits: 65537
// gives 1. Loopback, private and link-local senders are accepted.
TEST(ParseBeacon, AcceptedBeacons) {
  struct Case {
    const char* what;
    std::string text;
    std::string sender;
    Candidate expected;
  };
  const Case cases[] = {
      {"plain", "ZVB1|" + kIdB + "|47803|Desk", "192.168.1.30", {kIdB, "Desk", "192.168.1.30", 47803, "beacon"}},
      {"'|' in the name stays", "ZVB1|" + kIdB + "|47803|Lab|PC|2", "10.0.0.2", {kIdB, "Lab|PC|2", "10.0.0.2", 47803, "beacon"}},
      {"empty name", "ZVB1|" + kIdB + "|9|", "172.16.0.1", {kIdB, "", "172.16.0.1", 9, "beacon"}},
      {"white space and sign before the port", "ZVB1|" + kIdB + "| \t+47803x|n", "172.31.255.255",
       {kIdB, "n", "172.31.255.255", 47803, "beacon"}},
      {"port truncated to 16 bits", "ZVB1|" + kIdB + "|65537|n", "127.0.0.1", {kIdB, "n", "127.0.0.1", 1, "beacon"}},
      {"link-local sender", "ZVB1|" + kIdB + "|47803|n", "169.254.1.1", {kIdB, "n", "169.254.1.1", 47803, "beacon"}},
  };
  for (const Case& c : cases) {
    std::optional<Candidate> got = BeaconDiscovery::parseBeacon(c.text, c.sender, kIdA);
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(got->id, c.expected.id) << c.what;
    EXPECT_EQ(got->name, c.expected.name) << c.what;
    EXPECT_EQ(got->address, c.expected.address) << c.what;
    EXPECT_EQ(got->port, c.expected.port) << c.what;
    EXPECT_EQ(got->source, "beacon") << c.what;
  }
}

TEST(ParseBeacon, RejectedBeacons) {
  struct Case {
    const char* what;
    std::string text;
    std::string sender;
  };
  const Case cases[] = {
      {"own id", "ZVB1|" + kIdA + "|47803|me", "192.168.1.20"},
      {"31-character id", "ZVB1|" + kIdB.substr(1) + "|47803|n", "192.168.1.30"},
      {"33-character id", "ZVB1|" + kIdB + "0|47803|n", "192.168.1.30"},
      {"port 0", "ZVB1|" + kIdB + "|0|n", "192.168.1.30"},
      {"port 65536 truncates to 0", "ZVB1|" + kIdB + "|65536|n", "192.168.1.30"},
      {"port without digits", "ZVB1|" + kIdB + "|http|n", "192.168.1.30"},
      {"empty port", "ZVB1|" + kIdB + "||n", "192.168.1.30"},
      {"public sender", "ZVB1|" + kIdB + "|47803|n", "8.8.8.8"},
      {"shared-address-space sender", "ZVB1|" + kIdB + "|47803|n", "100.64.0.1"},
      {"172.32 is public", "ZVB1|" + kIdB + "|47803|n", "172.32.0.1"},
      {"sender text not an address", "ZVB1|" + kIdB + "|47803|n", "desk.local"},
      {"no name separator", "ZVB1|" + kIdB + "|47803", "192.168.1.30"},
      {"no separators at all", "ZVB1|" + kIdB, "192.168.1.30"},
      {"magic only", "ZVB1|", "192.168.1.30"},
      {"too short", "ZVB1", "192.168.1.30"},
      {"other version", "ZVB2|" + kIdB + "|47803|n", "192.168.1.30"},
      {"lower-case magic", "zvb1|" + kIdB + "|47803|n", "192.168.1.30"},
      {"empty", "", "192.168.1.30"},
  };
  for (const Case& c : cases) EXPECT_FALSE(BeaconDiscovery::parseBeacon(c.text, c.sender, kIdA)) << c.what;
}

TEST(ParseBeacon, TheNameIsCleanedAsItArrives) {
  struct Case {
    const char* what;
    std::string name;
    std::string clean;
  };
  // Control bytes are removed, and an invalid byte becomes the replacement character EF BF BD. A
  // trailing incomplete sequence is dropped, and the name is cut to 64 characters.
  const Case cases[] = {
      {"control bytes dropped, a malformed byte marked", std::string("a\0b\n\xFF", 5), "ab\xEF\xBF\xBD"},
      {"a character split by the sender's cut is dropped", std::string(63, 'x') + "\xC3", std::string(63, 'x')},
      {"at most 64 characters", std::string(300, 'n'), std::string(64, 'n')},
      {"non-ASCII kept", "B\xC3\xBCro", "B\xC3\xBCro"},
  };
  for (const Case& c : cases) {
    auto got = BeaconDiscovery::parseBeacon("ZVB1|" + kIdB + "|47803|" + c.name, "10.1.2.3", kIdA);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->name, c.clean) << c.what;
  }
}

// ---- the object over the loopback interface -------------------------------

// Adapter lists made up for the test: the loopback subnet stands in for the
// LAN, so every beacon goes to 127.255.255.255 and stays on this computer.
std::vector<BroadcastTarget> loopbackLan() { return {{0x7F000000u, 0xFF000000u, 0x7FFFFFFFu, false}}; }

// Binding to port 0 lets the OS pick an unused port. The probe closes when it leaves scope, so the
// port is only likely to still be free when the test binds it.
uint16_t freeUdpPort() {
  asio::io_context io;
  udp::socket probe(io);
  asio::error_code error;
  probe.open(udp::v4(), error);
  probe.bind({asio::ip::address_v4::any(), 0}, error);
  EXPECT_FALSE(error) << error.message();
  return probe.local_endpoint(error).port();
}

// Records every reported Candidate in arrival order. The callback captures this.
struct Recorder {
  std::vector<Candidate> seen;
  std::function<void(const Candidate&)> callback() {
    return [this](const Candidate& c) { seen.push_back(c); };
  }
  bool sawId(const std::string& id) const {
    for (const Candidate& c : seen) {
      if (c.id == id) return true;
    }
    return false;
  }
};

// Runs the I/O context until done() holds or the limit passes.
template <typename Done>
bool runUntil(asio::io_context& io, Done done, std::chrono::milliseconds limit = test::kOutcomeWait) {
  // run_one_for leaves the context stopped once it runs out of work, so restart is needed before
  // each step. Each step waits at most 50 ms, so done() and the deadline are checked often.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    io.restart();
    io.run_one_for(50ms);
  }
  return true;
}

struct BeaconObjectTest : ::testing::Test {
  // Earlier tests of the same process may have logged about the same port
  // number: look at this test's lines only.
  test::LogWatch watch;
  // Matches entries of the "discovery" logger whose message starts with prefix.
  bool logged(const std::string& prefix) const {
    for (const LogEntry& e : watch.entries("discovery")) {
      if (e.message.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  asio::io_context io;
  // Each test gets its own port, taken when the fixture is built.
  uint16_t port = freeUdpPort();

  void sendRaw(const std::string& bytes) {
    udp::socket s(io);
    asio::error_code error;
    s.open(udp::v4(), error);
    s.send_to(asio::buffer(bytes), {asio::ip::make_address_v4("127.0.0.1"), port}, 0, error);
    ASSERT_FALSE(error) << error.message();
  }
};

TEST_F(BeaconObjectTest, TwoAgentsOnOnePortFindEachOtherAndNeverThemselves) {
  // Both objects bind the same port. Each also receives its own broadcast and must drop it by id.
  auto a = BeaconDiscovery::create(io, port, loopbackLan);
  auto b = BeaconDiscovery::create(io, port, loopbackLan);
  Recorder heardByA, heardByB;
  ASSERT_TRUE(a->start(kIdA, "Lab|PC", 47803, heardByA.callback()));
  ASSERT_TRUE(b->start(kIdB, "Desk", 47900, heardByB.callback()));
  EXPECT_TRUE(logged("LAN beacon discovery on UDP " + std::to_string(port)));

  ASSERT_TRUE(runUntil(io, [&] { return heardByA.sawId(kIdB) && heardByB.sawId(kIdA); }));
  EXPECT_FALSE(heardByA.sawId(kIdA));
  EXPECT_FALSE(heardByB.sawId(kIdB));
  // The sender address is the loopback address the datagram came from, not anything carried in the
  // beacon text.
  const Candidate& fromA = heardByB.seen.front();
  EXPECT_EQ(fromA.name, "Lab/PC");
  EXPECT_EQ(fromA.address, "127.0.0.1");
  EXPECT_EQ(fromA.port, 47803);
  EXPECT_EQ(fromA.source, "beacon");
  EXPECT_EQ(heardByA.seen.front().port, 47900);

  a->stop();
  b->stop();
  // After both stops, run_for ends early only if no handler is left, which io.stopped() then
  // confirms.
  io.restart();
  io.run_for(test::kOutcomeWait);  // returns once the work has run out
  EXPECT_TRUE(io.stopped()) << "a timer or receive outlived stop";
}

TEST_F(BeaconObjectTest, BeaconOnTheWireAndEveryTwoSeconds) {
  // A plain socket sharing the port sees what the network sees.
  udp::socket wire(io);
  asio::error_code error;
  wire.open(udp::v4(), error);
  // Address reuse lets this socket share the port with the discovery object's socket.
  wire.set_option(asio::socket_base::reuse_address(true), error);
  wire.bind({asio::ip::address_v4::any(), port}, error);
  ASSERT_FALSE(error) << error.message();

  auto a = BeaconDiscovery::create(io, port, loopbackLan);
  const auto startedAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(a->start(kIdA, "Lab|PC", 47803, nullptr));

  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> heard;
  std::array<char, 600> buffer{};
  udp::endpoint from;
  // Re-arms after each datagram. The 600-byte buffer exceeds the largest beacon of 108 bytes.
  std::function<void()> receive = [&] {
    wire.async_receive_from(asio::buffer(buffer), from, [&](const asio::error_code& e, std::size_t n) {
      if (e) return;
      heard.emplace_back(std::string(buffer.data(), n), std::chrono::steady_clock::now());
      receive();
    });
  };
  receive();
  // Waits for up to one interval plus margin, enough for the beacon sent at start and one sent by
  // the timer.
  ASSERT_TRUE(runUntil(io, [&] { return heard.size() >= 2; }, 2s + test::kOutcomeWait));
  EXPECT_EQ(heard[0].first, "ZVB1|" + kIdA + "|47803|Lab/PC");
  EXPECT_EQ(heard[1].first, heard[0].first);
  // One datagram per cycle with one subnet; the second follows the timer, not
  // a second target. Counted from before the start: this thread may have
  // taken the first datagram late, but never the second one early.
  EXPECT_GE(heard[1].second - startedAt, 1500ms);
  // Two sends: one at start and one when the timer first fires.
  EXPECT_EQ(a->sendCount(), 2u);
  a->stop();
  wire.close(error);
}

TEST_F(BeaconObjectTest, PortTakenIsLoggedAndStartFails) {
  // A socket without address reuse holds the port exclusively.
  udp::socket holder(io);
  asio::error_code error;
  holder.open(udp::v4(), error);
  holder.bind({asio::ip::address_v4::any(), port}, error);
  ASSERT_FALSE(error) << error.message();

  Recorder heard;
  auto d = BeaconDiscovery::create(io, port, loopbackLan);
  EXPECT_FALSE(d->start(kIdA, "Lab", 47803, heard.callback()));
  EXPECT_FALSE(d->running());
  EXPECT_TRUE(logged("beacon port " + std::to_string(port) + " unavailable: "));
  EXPECT_FALSE(logged("LAN beacon discovery on UDP " + std::to_string(port)));
  // After a failed start, run_for returns at once only if nothing is pending.
  io.run_for(200ms);
  EXPECT_TRUE(io.stopped()) << "a failed start left work behind";
}

TEST_F(BeaconObjectTest, AdaptersAreEnumeratedEveryFifthCycle) {
  int enumerations = 0;
  auto d = BeaconDiscovery::create(io, port, [&] {
    ++enumerations;
    return loopbackLan();
  });
  ASSERT_TRUE(d->start(kIdA, "Lab", 47803, nullptr));
  // start enumerates, then the first cycle (n = 0) does too.
  const int afterStart = enumerations;
  EXPECT_EQ(d->sendCount(), 1u);
  // sendBeacons is called by hand in place of the timer. Cycles 1 to 4 send without enumerating
  // adapters.
  for (int cycle = 1; cycle < 5; ++cycle) d->sendBeacons();
  EXPECT_EQ(enumerations, afterStart);
  d->sendBeacons();  // n = 5
  EXPECT_EQ(enumerations, afterStart + 1);
  for (int cycle = 6; cycle < 10; ++cycle) d->sendBeacons();
  EXPECT_EQ(enumerations, afterStart + 1);
  d->sendBeacons();  // n = 10
  EXPECT_EQ(enumerations, afterStart + 2);
  d->stop();
  io.run_for(test::kOutcomeWait);  // returns once the work has run out
  EXPECT_TRUE(io.stopped());
}

TEST_F(BeaconObjectTest, RefreshedTargetsReplaceTheOldOnes) {
  std::vector<BroadcastTarget> next = loopbackLan();
  auto d = BeaconDiscovery::create(io, port, [&] { return next; });
  ASSERT_TRUE(d->start(kIdA, "Lab", 47803, nullptr));
  // targets() returns the list from the last enumeration.
  EXPECT_EQ(d->targets(), loopbackLan());
  next = {};  // adapter gone
  // The refresh at cycle 5 replaces the list with the empty one rather than keeping the old
  // targets.
  for (int cycle = 1; cycle <= 5; ++cycle) d->sendBeacons();
  EXPECT_TRUE(d->targets().empty());
  d->stop();
}

TEST_F(BeaconObjectTest, ReceiveFilterAndOversizedDatagrams) {
  // 127.0/16 plays a VirtualBox-like host-only subnet and 127.1/16 the real
  // LAN (both stay on the loopback interface): beacons from 127.0.0.1 are
  // ignored.
  std::vector<BroadcastTarget> targets = {{0x7F010000u, 0xFFFF0000u, 0x7F01FFFFu, false},
                                          {0x7F000000u, 0xFFFF0000u, 0x7F00FFFFu, true}};
  Recorder heard;
  auto d = BeaconDiscovery::create(io, port, [&] { return targets; });
  ASSERT_TRUE(d->start(kIdA, "Lab", 47803, heard.callback()));

  const std::string beacon = "ZVB1|" + kIdB + "|47900|Desk";
  sendRaw(beacon);
  io.restart();
  io.run_for(300ms);
  EXPECT_TRUE(heard.seen.empty()) << "beacon from a virtual-only subnet was reported";

  // The same subnet as a real one: the beacon passes. The new list arrives
  // with the next refresh (cycle 5).
  targets[1].isVirtual = false;
  // Five cycles reach the refresh, so the changed flag takes effect.
  for (int cycle = 1; cycle <= 5; ++cycle) d->sendBeacons();

  // A datagram larger than the receive buffer is dropped whole, even with a
  // valid beacon at its start; receiving goes on.
  sendRaw("ZVB1|" + kIdB + "|47901|" + std::string(600, 'x'));
  // One that fills the buffer exactly may have been cut as well.
  const std::string full = "ZVB1|" + kIdB + "|47902|";
  // Exactly kReceiveBufferSize bytes. A datagram that fills the buffer cannot be told apart from a
  // cut one, so it is dropped too.
  sendRaw(full + std::string(BeaconDiscovery::kReceiveBufferSize - full.size(), 'y'));
  sendRaw(beacon);
  ASSERT_TRUE(runUntil(io, [&] { return !heard.seen.empty(); }));
  io.restart();
  io.run_for(200ms);
  // Only the plain beacon with port 47900 is reported; both oversized datagrams were dropped.
  ASSERT_EQ(heard.seen.size(), 1u);
  EXPECT_EQ(heard.seen[0].port, 47900);
  EXPECT_EQ(heard.seen[0].name, "Desk");
  d->stop();
}

TEST_F(BeaconObjectTest, MalformedDatagramsDoNotStopReceiving) {
  Recorder heard;
  auto d = BeaconDiscovery::create(io, port, loopbackLan);
  ASSERT_TRUE(d->start(kIdA, "Lab", 47803, heard.callback()));
  // Empty text, magic only, 512 bars, port 0 and the own id are each refused. The valid beacon
  // sent afterwards still arrives, showing that receiving went on.
  for (const std::string& junk : {std::string(), std::string("ZVB1|"), std::string(512, '|'),
                                  "ZVB1|" + kIdB + "|0|zero", "ZVB1|" + kIdA + "|1|me"}) {
    sendRaw(junk);
  }
  sendRaw("ZVB1|" + kIdB + "|47900|Desk");
  ASSERT_TRUE(runUntil(io, [&] { return heard.sawId(kIdB); }));
  EXPECT_EQ(heard.seen.size(), 1u);
  d->stop();
}

TEST_F(BeaconObjectTest, StopFromAnotherThreadEndsEveryHandler) {
  Recorder heard;
  auto d = BeaconDiscovery::create(io, port, loopbackLan);
  ASSERT_TRUE(d->start(kIdA, "Lab", 47803, heard.callback()));
  // The work guard keeps run_for busy in the other thread until stop's handlers finish, and
  // guard.reset lets it return.
  auto guard = asio::make_work_guard(io);
  std::thread ioThread([&] { io.run_for(test::kOutcomeWait); });
  // Stopped only once the other thread runs the handlers.
  std::atomic<bool> running{false};
  asio::post(io, [&] { running = true; });
  EXPECT_TRUE(test::waitFor([&] { return running.load(); }, test::kOutcomeWait)) << "the io thread never ran";
  // stop runs on the test thread while handlers run on ioThread.
  d->stop();
  d->stop();  // twice is harmless
  guard.reset();
  ioThread.join();
  EXPECT_TRUE(io.stopped()) << "a timer or receive outlived stop";
  EXPECT_FALSE(d->running());
}

TEST_F(BeaconObjectTest, FactoryOwnerStopsOnDestruction) {
  // The factory returns the IDiscovery interface. Destroying it while started must stop it.
  std::unique_ptr<IDiscovery> d = makeBeaconDiscovery(io, port, loopbackLan);
  EXPECT_EQ(d->name(), "udp-beacon");
  Recorder heard;
  ASSERT_TRUE(d->start(kIdA, "Lab", 47803, heard.callback()));
  d.reset();
  io.run_for(test::kOutcomeWait);  // returns once the work has run out
  EXPECT_TRUE(io.stopped()) << "work left after the owner was destroyed";
}

TEST_F(BeaconObjectTest, ProductFactoryOnATakenPort) {
  udp::socket holder(io);
  asio::error_code error;
  holder.open(udp::v4(), error);
  holder.bind({asio::ip::address_v4::any(), port}, error);
  ASSERT_FALSE(error) << error.message();
  // The overload without an adapter function still fails and logs on a taken port.
  std::unique_ptr<IDiscovery> d = makeBeaconDiscovery(io, port);
  EXPECT_EQ(d->name(), "udp-beacon");
  EXPECT_FALSE(d->start(kIdA, "Lab", 47803, nullptr));
  EXPECT_TRUE(logged("beacon port " + std::to_string(port) + " unavailable: "));
}

TEST_F(BeaconObjectTest, StartAgainAfterStop) {
  Recorder heard;
  auto d = BeaconDiscovery::create(io, port, loopbackLan);
  ASSERT_TRUE(d->start(kIdA, "Lab", 47803, heard.callback()));
  d->stop();  // the close is queued for the I/O thread
  ASSERT_TRUE(d->start(kIdA, "Lab", 47803, heard.callback()));
  sendRaw("ZVB1|" + kIdB + "|47900|Desk");
  ASSERT_TRUE(runUntil(io, [&] { return heard.sawId(kIdB); })) << "the queued close hit the new socket";
  d->stop();
}

}  // namespace
}  // namespace zorvane::core
