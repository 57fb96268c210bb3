// Peer message dispatch: the state kept of each peer, and the callbacks the
// agent installs. Tests without a network drive the dispatcher directly; the
// Threads suite connects a real peer link to a started agent.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/src/agent/agent_impl.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/agent/node_link.h"
#include "tests/support/log_watch.h"
#include "tests/support/peer/peer_node.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/peer_manager.h"

namespace zorvane::core {
namespace {

using test::TempDir;

Message statusMessage(std::optional<bool> inputReady, std::optional<bool> awake, std::optional<std::string> platform) {
  Message m(MsgType::Status);
  if (inputReady) m.setU64(10, *inputReady ? 1 : 0);
  if (awake) m.setU64(11, *awake ? 1 : 0);
  if (platform) m.setString(7, *platform);
  return m;
}

class AgentDispatch : public ::testing::Test {
 protected:
  AgentDispatch() : agent(test::testAgentOptions(dir.path()), test::makeFakeBundle().platform) {}

  RemotePeerState peer(const std::string& id) {
    AgentCore::Impl& impl = AgentCoreTestAccess::impl(agent);
    std::lock_guard lock(impl.stateMutex);
    return impl.peerStates.at(id);
  }
  void send(const Message& m, const std::string& from = "p1") { AgentCoreTestAccess::message(agent, from, m); }

  TempDir dir;
  AgentCore agent;
};

TEST_F(AgentDispatch, StatusAndWillSleepFollowTheAwakeState) {
  send(statusMessage(true, std::nullopt, "macos"));
  EXPECT_TRUE(peer("p1").inputReady);
  EXPECT_TRUE(peer("p1").awake);  // no tag 11: awake
  EXPECT_EQ(peer("p1").platform, "macos");

  send(Message(MsgType::WillSleep));
  EXPECT_FALSE(peer("p1").awake);
  EXPECT_TRUE(peer("p1").inputReady);

  send(statusMessage(std::nullopt, std::nullopt, std::nullopt));
  EXPECT_TRUE(peer("p1").awake);
  EXPECT_FALSE(peer("p1").inputReady);   // absent: false
  EXPECT_EQ(peer("p1").platform, "macos");  // absent: kept

  send(statusMessage(true, false, "windows"));
  EXPECT_FALSE(peer("p1").awake);
  EXPECT_EQ(peer("p1").platform, "windows");

  // A WillSleep from a peer without an entry creates one.
  send(Message(MsgType::WillSleep), "p2");
  EXPECT_FALSE(peer("p2").awake);
  EXPECT_FALSE(peer("p2").inputReady);

  AgentCoreTestAccess::disconnected(agent, "p1");
  EXPECT_EQ(agent.snapshot().remotePeers.count("p1"), 0u);
  EXPECT_EQ(agent.snapshot().remotePeers.count("p2"), 1u);
}

TEST_F(AgentDispatch, AvailabilityDeltaTable) {
  auto delta = [](std::optional<std::string> id, std::optional<uint64_t> availability,
                  std::optional<std::vector<uint8_t>> input, std::optional<std::string> name,
                  std::optional<std::vector<uint8_t>> inputs) {
    Message m(MsgType::AvailabilityDelta);
    if (id) m.setString(51, *id);
    if (availability) m.setU64(60, *availability);
    if (input) m.setBytes(61, *input);
    if (name) m.setString(3, *name);
    if (inputs) m.setBytes(62, *inputs);
    return m;
  };
  const std::vector<uint8_t> input0x0F = {0, 0, 0, 0, 0, 0, 0x01, 0x0F};  // narrowed to 16 bits

  send(delta("m1", 1, input0x0F, "DELL", std::vector<uint8_t>{0x00, 0x0F, 0x00, 0x11}));
  RemotePeerState p = peer("p1");
  EXPECT_EQ(p.monitors.at("m1").availability, 1);
  EXPECT_EQ(p.monitors.at("m1").input, uint16_t{0x010F});
  EXPECT_EQ(p.monitorNames.at("m1"), "DELL");
  EXPECT_EQ(p.monitorInputs.at("m1"), (std::vector<uint16_t>{0x0F, 0x11}));

  struct Case {
    const char* what;
    Message message;
    int32_t availability;
    std::optional<uint16_t> input;
    std::string name;
    std::vector<uint16_t> inputs;
  };
  const std::vector<uint8_t> bytes64(64, 0x01);
  const Case cases[] = {
      {"availability 9 becomes 0, no tag 61 clears the input, empty name keeps the old",
       delta("m1", 9, std::nullopt, "", std::nullopt), 0, std::nullopt, "DELL", {0x0F, 0x11}},
      {"input field of 4 bytes counts as 0; odd input list ignored",
       delta("m1", 4, std::vector<uint8_t>{0, 0, 0, 7}, std::nullopt, std::vector<uint8_t>{1, 2, 3}), 4, 0, "DELL",
       {0x0F, 0x11}},
      {"66-byte list ignored", delta("m1", 2, input0x0F, "U2720Q", std::vector<uint8_t>(66, 0)), 2, 0x010F, "U2720Q",
       {0x0F, 0x11}},
      {"empty list stored", delta("m1", 3, std::nullopt, std::nullopt, std::vector<uint8_t>{}), 3, std::nullopt,
       "U2720Q", {}},
      {"64 bytes: 32 inputs", delta("m1", std::nullopt, std::nullopt, std::nullopt, bytes64), 0, std::nullopt,
       "U2720Q", std::vector<uint16_t>(32, 0x0101)},
  };
  for (const Case& c : cases) {
    send(c.message);
    p = peer("p1");
    EXPECT_EQ(p.monitors.at("m1").availability, c.availability) << c.what;
    EXPECT_EQ(p.monitors.at("m1").input, c.input) << c.what;
    EXPECT_EQ(p.monitorNames.at("m1"), c.name) << c.what;
    EXPECT_EQ(p.monitorInputs.at("m1"), c.inputs) << c.what;
  }

  send(delta(std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(peer("p1").monitors.at("").availability, 1);
}

Message announcement(const std::string& id, uint64_t availability, const std::string& name = {}) {
  Message m(MsgType::AvailabilityDelta);
  m.setString(51, id);
  m.setU64(60, availability);
  if (!name.empty()) m.setString(3, name);
  return m;
}

// An identity key: 16 hex digits, in the order of i.
std::string monitorKey(int i) {
  char text[17];
  std::snprintf(text, sizeof text, "%016x", i);
  return std::string(text);
}

TEST_F(AgentDispatch, APeersAnnouncementsStayWithinTheirLimitLoggedOnce) {
  test::LogWatch log;
  for (int i = 0; i < 1000; ++i) send(announcement(monitorKey(i), 1));
  RemotePeerState p = peer("p1");
  ASSERT_EQ(p.monitors.size(), 64u);
  EXPECT_EQ(p.monitors.rbegin()->first, monitorKey(63));  // the first 64 announced
  // Those it has keep following its announcements; a new one stays out.
  send(announcement(monitorKey(5), 2, "DELL\x1b[31m U2720Q"));
  send(announcement(monitorKey(5000), 1));
  p = peer("p1");
  EXPECT_EQ(p.monitors.at(monitorKey(5)).availability, 2);
  EXPECT_EQ(p.monitorNames.at(monitorKey(5)), "DELL[31m U2720Q");  // a peer's name, cleaned as one
  EXPECT_EQ(p.monitors.count(monitorKey(5000)), 0u);
  // An id far longer than any identity key is not kept either.
  send(announcement(std::string(100000, 'a'), 1), "p2");
  send(announcement(std::string(65, 'b'), 1), "p2");
  send(announcement(std::string(64, 'c'), 1), "p2");
  EXPECT_EQ(peer("p2").monitors.size(), 1u);
  EXPECT_EQ(log.count("Ignoring monitor announcements of p1 beyond its limit: it announced more than 64 monitors",
                      "monitor"),
            1);
  EXPECT_EQ(log.count("Ignoring monitor announcements of p2 beyond its limit: it announced a monitor id of 100000 "
                      "bytes",
                      "monitor"),
            1);
  EXPECT_EQ(log.count("Ignoring monitor announcements", "monitor"), 2);
  // Once the peer reconnects, an overflow is worth one line again.
  AgentCoreTestAccess::disconnected(agent, "p1");
  for (int i = 0; i < 70; ++i) send(announcement(monitorKey(i), 1));
  EXPECT_EQ(log.count("Ignoring monitor announcements of p1", "monitor"), 2);
}

// A peer's monitors come and go within one connection (a laptop docked at
// one desk after another). Each round it announces every monitor it has
// seen, those that went away as absent (4), as the agent's own rounds do.
// The ones that went away give way to those that are there; the bound still
// holds against a flood.
TEST_F(AgentDispatch, MonitorsThatWentAwayGiveWayToThoseThatAreThere) {
  constexpr uint64_t kActive = 1, kAbsent = 4;
  constexpr int kGone = 64;
  const std::vector<int> current = {100, 101, 102};
  test::LogWatch log;
  const auto round = [&] {
    for (int i = 0; i < kGone; ++i) send(announcement(monitorKey(i), kAbsent));
    for (int i : current) send(announcement(monitorKey(i), kActive, "Desk " + std::to_string(i)));
  };
  const auto expectCurrentKnown = [&](const char* when) {
    const RemotePeerState p = peer("p1");
    for (int i : current) {
      ASSERT_EQ(p.monitors.count(monitorKey(i)), 1u) << when << ": " << i;
      EXPECT_EQ(p.monitors.at(monitorKey(i)).availability, 1) << when;
      EXPECT_EQ(p.monitorNames.at(monitorKey(i)), "Desk " + std::to_string(i)) << when;
    }
    EXPECT_LE(p.monitors.size(), 64u) << when;
    EXPECT_LE(p.monitorNames.size(), 64u) << when;
    EXPECT_LE(p.monitorInputs.size(), 64u) << when;
  };

  for (int i = 0; i < kGone; ++i) {
    Message m = announcement(monitorKey(i), kActive, "Desk " + std::to_string(i));
    m.setBytes(62, std::vector<uint8_t>{0x00, 0x0F});
    send(m);
  }
  round();
  expectCurrentKnown("the round after the others went away");
  round();
  expectCurrentKnown("the next round, which names the gone ones again");
  EXPECT_EQ(log.count("Ignoring monitor announcements", "monitor"), 0) << log.dump();

  // A flood of new monitors takes the room of those that went away, never
  // that of the ones there.
  for (int i = 1000; i < 2000; ++i) send(announcement(monitorKey(i), kActive));
  expectCurrentKnown("after a flood that says its monitors are there");
  EXPECT_EQ(peer("p1").monitors.size(), 64u);
  EXPECT_EQ(log.count("Ignoring monitor announcements of p1 beyond its limit: it announced more than 64 monitors",
                      "monitor"),
            1);
  const RemotePeerState full = peer("p1");
  for (int i = 5000; i < 6000; ++i) send(announcement(monitorKey(i), kAbsent));
  EXPECT_EQ(peer("p1"), full) << "absent newcomers take no room";
  round();
  expectCurrentKnown("a round after the floods");
}

TEST_F(AgentDispatch, ReceiverStateWithoutPeerLinkOnlyKeepsTheFlag) {
  int calls = 0;
  agent.setRavOzeradeStateHandler([&](const std::string&, bool) { ++calls; });
  Message m(MsgType::RavOzeradeState);
  m.setU64(22, 1);
  send(m);
  EXPECT_TRUE(peer("p1").ravOzeradeActive);
  EXPECT_FALSE(peer("p1").audioStreamActive);
  EXPECT_EQ(calls, 0);
  Message audio(MsgType::AudioStreamState);
  audio.setU64(22, 1);
  send(audio);
  EXPECT_TRUE(peer("p1").audioStreamActive);
  send(Message(MsgType::RavOzeradeState));  // no tag: false
  EXPECT_FALSE(peer("p1").ravOzeradeActive);
}

TEST_F(AgentDispatch, AudioSelectChangesTheDefaultOffTheCallingThread) {
  AgentCore::Impl& impl = AgentCoreTestAccess::impl(agent);
  auto* audio = static_cast<test::FakeAudio*>(impl.platform.audio.get());
  audio->held = true;
  Message m(MsgType::AudioSelect);
  m.setString(70, "dell");  // part of a name, any case
  send(m);
  // Back while the change still waits to be made.
  EXPECT_EQ(impl.audioWorker.selectionsDone(), 0u);
  audio->held = false;
  ASSERT_TRUE(test::waitFor([&] { return impl.audioWorker.selectionsDone() == 1; }, test::kOutcomeWait));
  EXPECT_EQ(audio->setCalls(), std::vector<std::string>{"hdmi-2"});
  ASSERT_EQ(audio->setThreads().size(), 1u);
  EXPECT_NE(audio->setThreads()[0], std::this_thread::get_id());

  // A name that matches no output changes nothing; nor does an input device.
  Message unknown(MsgType::AudioSelect);
  unknown.setString(70, "Microphone");
  send(unknown);
  ASSERT_TRUE(test::waitFor([&] { return impl.audioWorker.selectionsDone() == 2; }, test::kOutcomeWait));
  EXPECT_EQ(audio->setCalls().size(), 1u);
}

TEST_F(AgentDispatch, LatestAudioSelectWins) {
  AgentCore::Impl& impl = AgentCoreTestAccess::impl(agent);
  auto* audio = static_cast<test::FakeAudio*>(impl.platform.audio.get());
  // Held until all four are sent, however slowly this thread sends them.
  audio->held = true;
  for (const char* name : {"spk-1", "Speakers", "hdmi-2", "DELL"}) {
    Message m(MsgType::AudioSelect);
    m.setString(70, name);
    send(m);
  }
  audio->held = false;
  // The first may already have started; of those queued behind it only the last runs.
  ASSERT_TRUE(test::waitFor(
      [&] {
        const std::vector<std::string> calls = audio->setCalls();
        return !calls.empty() && calls.back() == "hdmi-2";
      },
      test::kOutcomeWait));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const std::vector<std::string> calls = audio->setCalls();
  ASSERT_LE(calls.size(), 2u);
  EXPECT_EQ(calls.back(), "hdmi-2");
}

TEST_F(AgentDispatch, FocusChangesPostOneFollowStepEach) {
  // The follow step itself is posted to the network thread; here only the
  // target bookkeeping is visible.
  AgentCore::Impl& impl = AgentCoreTestAccess::impl(agent);
  auto target = [&] {
    std::lock_guard lock(impl.focusMutex);
    return impl.lastFocusTarget;
  };
  RouterStatus status;
  status.state = RouterState::Offering;
  status.focusPeer = "A";
  AgentCoreTestAccess::routerStatus(agent, status);
  EXPECT_EQ(target(), "");
  status.state = RouterState::Remote;
  AgentCoreTestAccess::routerStatus(agent, status);
  EXPECT_EQ(target(), "A");
  RouterStatus local;
  local.reason = "switching to another peer";
  AgentCoreTestAccess::routerStatus(agent, local);
  EXPECT_EQ(target(), "");
  status.focusPeer = "B";
  AgentCoreTestAccess::routerStatus(agent, status);
  EXPECT_EQ(target(), "B");
}

// --- with a real peer link ---

class AgentDispatchThreads : public ::testing::Test {
 protected:
  // A started agent and a PeerNode, paired beforehand, online both ways.
  void SetUp() override {
    node = std::make_unique<test::PeerNode>("node");
    ASSERT_TRUE(test::storeAsPaired(dir.path(), *node, "node"));
    test::FakeBundle bundle = test::makeFakeBundle();
    audio = bundle.audio;
    agent = std::make_unique<AgentCore>(test::testAgentOptions(dir.path()), std::move(bundle.platform));
    std::string error;
    ASSERT_TRUE(agent->start(&error)) << error;
    ASSERT_TRUE(test::linkToAgent(*node, *agent, agentId));
  }
  void TearDown() override {
    if (audio != nullptr) audio->held = false;  // a failed test may leave a change held
    if (agent) agent->stop();
    if (node) node->stop();
  }
  std::optional<Message> received(MsgType type) {
    for (const test::ReceivedMessage& m : node->messages()) {
      if (m.message.type == type && m.peerId == agentId) return m.message;
    }
    return std::nullopt;
  }

  TempDir dir;
  std::unique_ptr<test::PeerNode> node;
  std::unique_ptr<AgentCore> agent;
  test::FakeAudio* audio = nullptr;
  std::string agentId;
};

TEST_F(AgentDispatchThreads, ConnectedPeerHearsStatusAndReceiverStates) {
  ASSERT_TRUE(test::waitFor([&] { return received(MsgType::Status).has_value(); }, test::kOutcomeWait));
  const Message status = *received(MsgType::Status);
  EXPECT_EQ(status.getBool(10), true);  // the fake injector may inject
  EXPECT_EQ(status.getBool(11), true);
  EXPECT_EQ(status.getString(7), "test");

  agent->setRavOzeradeState(true);
  ASSERT_TRUE(test::waitFor([&] { return received(MsgType::RavOzeradeState).has_value(); }, test::kOutcomeWait));
  EXPECT_EQ(received(MsgType::RavOzeradeState)->getBool(22), true);
}

TEST_F(AgentDispatchThreads, ReceiverHandlerGetsThePeersBareAddress) {
  std::mutex mutex;
  std::vector<std::pair<std::string, bool>> calls;
  agent->setAudioStreamStateHandler([&](const std::string& host, bool enable) {
    std::lock_guard lock(mutex);
    calls.emplace_back(host, enable);
  });
  Message m(MsgType::AudioStreamState);
  m.setU64(22, 1);
  ASSERT_TRUE(node->manager().send(agentId, m));
  ASSERT_TRUE(test::waitFor(
      [&] {
        std::lock_guard lock(mutex);
        return !calls.empty();
      },
      test::kOutcomeWait));
  std::lock_guard lock(mutex);
  EXPECT_EQ(calls[0], (std::pair<std::string, bool>{"127.0.0.1", true}));
}

// The change is held for as long as the test looks: the agent's network
// thread, which carries the link's heartbeats, goes on reading what the
// peer sends behind the AudioSelect meanwhile.
TEST_F(AgentDispatchThreads, SlowAudioSelectLeavesTheLinkOnline) {
  audio->held = true;
  Message m(MsgType::AudioSelect);
  m.setString(70, "hdmi-2");
  ASSERT_TRUE(node->manager().send(agentId, m));
  ASSERT_TRUE(node->manager().send(agentId, statusMessage(true, true, "sent after the AudioSelect")));
  AgentCore::Impl& impl = AgentCoreTestAccess::impl(*agent);
  auto platformOfNode = [&] {
    std::lock_guard lock(impl.stateMutex);
    const auto it = impl.peerStates.find(node->id());
    return it == impl.peerStates.end() ? std::string() : it->second.platform;
  };
  ASSERT_TRUE(test::waitFor([&] { return platformOfNode() == "sent after the AudioSelect"; }, test::kOutcomeWait));
  EXPECT_TRUE(audio->setCalls().empty()) << "the change was made before it was let go";
  audio->held = false;
  ASSERT_TRUE(test::waitFor([&] { return audio->setCalls().size() == 1; }, test::kOutcomeWait));
  EXPECT_EQ(audio->setCalls()[0], "hdmi-2");
}

TEST_F(AgentDispatchThreads, DiscoveredPeersAreDialledOnlyWhenPairedOrPairing) {
  // An unpaired listener: its accept count tells whether the agent dialled.
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  const uint16_t port = acceptor.local_endpoint().port();
  std::atomic<int> accepts{0};
  std::function<void()> accept;
  std::vector<std::shared_ptr<asio::ip::tcp::socket>> sockets;
  accept = [&] {
    auto socket = std::make_shared<asio::ip::tcp::socket>(io);
    sockets.push_back(socket);
    acceptor.async_accept(*socket, [&](const std::error_code& ec) {
      if (!ec) ++accepts;
      accept();
    });
  };
  accept();

  Candidate stranger{"0123456789abcdef0123456789abcdef", "stranger", "127.0.0.1", port, "beacon"};
  AgentCore::Impl& impl = AgentCoreTestAccess::impl(*agent);
  asio::post(impl.io, [&] { AgentCoreTestAccess::discovered(*agent, stranger); });
  io.run_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(accepts.load(), 0);

  agent->setPairingMode(true);
  ASSERT_TRUE(test::waitFor([&] { return agent->snapshot().pairingMode; }, test::kOutcomeWait));
  asio::post(impl.io, [&] { AgentCoreTestAccess::discovered(*agent, stranger); });
  const auto deadline = std::chrono::steady_clock::now() + test::kOutcomeWait;
  while (accepts.load() == 0 && std::chrono::steady_clock::now() < deadline) io.run_for(std::chrono::milliseconds(100));
  EXPECT_GE(accepts.load(), 1);
  acceptor.close();
  io.run_for(std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace zorvane::core
