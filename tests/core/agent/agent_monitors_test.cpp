// The monitor side inside a started agent, with a real peer link: peers'
// requests and their answers by id, a relay answered by the peer, the agent
// without a monitor backend, and the monitor that follows the keyboard.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "core/src/agent/agent_impl.h"
#include "core/src/agent/monitor_switching.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/agent/node_link.h"
#include "tests/support/agent/scripted_monitors.h"
#include "tests/support/log_watch.h"
#include "tests/support/peer/peer_node.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/peer_manager.h"

namespace zorvane::core {
namespace {

using namespace std::chrono_literals;
using test::ScriptedMonitor;

// Key of the one monitor the scripted backend holds; the commits, reads and follow settings below
// all name that monitor by this key.
constexpr char kDell[] = "0123456789abcdef";
constexpr char kFar[] = "fedcba9876543210";  // a monitor only the peer reaches

// Each test runs twice: with the parameter true the agent gets a scripted backend holding the Dell
// monitor, and with false it gets no monitor backend at all. Tests branch on withMonitors() or
// return early where the two runs differ.
class AgentMonitorsThreads : public ::testing::TestWithParam<bool> {
 protected:
  // A started agent (with scripted monitors unless the parameter says
  // otherwise) and a PeerNode, paired beforehand, online both ways.
  void SetUp() override {
    // The node is stored as paired in the data folder before the agent is built, so the agent
    // starts with it trusted and linkToAgent needs no pairing step.
    node = std::make_unique<test::PeerNode>("node");
    ASSERT_TRUE(test::storeAsPaired(dir.path(), *node, "node"));
    test::FakeBundle bundle = test::makeFakeBundle();
    if (withMonitors()) {
      auto scripted = std::make_unique<test::ScriptedMonitors>();
      ScriptedMonitor dell;
      dell.key = kDell;
      dell.name = "Dell";
      scripted->add(dell);
      // The raw pointer is taken before ownership moves into the bundle. It stays null without a
      // backend, so tests check withMonitors() before using it.
      monitors = scripted.get();
      bundle.platform.monitor = std::move(scripted);
    }
    agent = std::make_unique<AgentCore>(test::testAgentOptions(dir.path()), std::move(bundle.platform));
    std::string error;
    ASSERT_TRUE(agent->start(&error)) << error;
    // linkToAgent fills agentId, which reply() and fromNode() use to filter and address messages.
    ASSERT_TRUE(test::linkToAgent(*node, *agent, agentId));
  }
  void TearDown() override {
    // Both are checked because a failed ASSERT in SetUp returns before the agent, or even the
    // node, is set.
    if (agent) agent->stop();
    if (node) node->stop();
  }
  bool withMonitors() const { return GetParam(); }

  // Goes through updateConfig as the window would, so the change is saved and applied. Commits are
  // answered with a refusal until allow_monitor_writes is on.
  void setWrites(bool on) {
    Config config = agent->snapshot().config;
    config.allow_monitor_writes = on;
    std::string error;
    ASSERT_TRUE(agent->updateConfig(config, error)) << error;
  }
  // The first message of the type from the agent with the id.
  std::optional<Message> reply(MsgType type, uint32_t id) {
    // Every message the node ever received is rescanned on each poll, for up to 15s. The waitFor
    // result is discarded, so a timeout simply returns nullopt.
    std::optional<Message> found;
    (void)test::waitFor(
        [&] {
          for (const test::ReceivedMessage& m : node->messages()) {
            if (m.peerId == agentId && m.message.type == type && m.message.id == id) {
              found = m.message;
              return true;
            }
          }
          return false;
        },
        15s);
    return found;
  }
  // The send result is ignored; a lost send shows up later as a missing reply.
  void fromNode(Message m) { (void)node->manager().send(agentId, std::move(m)); }
  // Sends an availability delta as the node would, then waits until the agent lists the key among
  // the node's remote monitors, so a later switch can find it.
  void announceActive(const std::string& key, uint16_t input) {
    Message delta(MsgType::AvailabilityDelta);
    delta.setString(51, key);
    delta.setU64(60, 1);
    delta.setU64(61, input);
    fromNode(delta);
    ASSERT_TRUE(test::waitFor(
        [&] {
          const AgentSnapshot snap = agent->snapshot();
          const auto peer = snap.remotePeers.find(node->id());
          return peer != snap.remotePeers.end() && peer->second.monitors.contains(key);
        },
        10s));
  }
  // Everything posted to the network thread so far has run.
  void drainNetworkThread() {
    // Handlers posted to the io context run in order, so this one runs only after everything
    // posted before it. The promise lets the test block on that for at most 10s.
    std::promise<void> done;
    asio::post(AgentCoreTestAccess::impl(*agent).io, [&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  }
  MonitorSwitchStatus settled() {
    EXPECT_TRUE(test::waitFor(
        [&] {
          // Waits out both transient states; any other state ends the wait, and the status read
          // afterwards is returned.
          const MonitorSwitchState s = agent->snapshot().monitorSwitch.state;
          return s != MonitorSwitchState::switching && s != MonitorSwitchState::switchingBack;
        },
        40s));
    return agent->snapshot().monitorSwitch;
  }

  test::TempDir dir;
  std::unique_ptr<test::PeerNode> node;
  std::unique_ptr<AgentCore> agent;
  test::ScriptedMonitors* monitors = nullptr;
  std::string agentId;
};

// Writes start disabled, so commit 77 is refused under its own id even when a backend is present,
// and the monitor sees no write.
TEST_P(AgentMonitorsThreads, PeersRequestsAreAnsweredWithTheirIds) {
  Message commit(MsgType::CommitMonitor, 77);
  commit.setString(51, kDell);
  commit.setU64(52, 0x11);
  fromNode(commit);
  std::optional<Message> answer = reply(MsgType::Committed, 77);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->getBool(22), false);
  EXPECT_EQ(answer->getString(91), kWritesDisabledHere);
  // Without a backend only the refusal is checked.
  if (!withMonitors()) return;
  EXPECT_EQ(monitors->count("write"), 0);

  setWrites(true);
  // Waits until the agent lists the monitor, so the second commit has a monitor to write to.
  ASSERT_TRUE(test::waitFor([&] { return agent->snapshot().monitors.size() == 1; }, 10s));
  commit.id = 78;
  fromNode(commit);
  answer = reply(MsgType::Committed, 78);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->getBool(22), true);
  EXPECT_EQ(answer->getString(91), "Verified: monitor now reports 0x11.");
  EXPECT_EQ(monitors->input(kDell), 0x11);

  Message read(MsgType::ReadInputReq, 79);
  read.setString(51, kDell);
  fromNode(read);
  answer = reply(MsgType::ReadInputResp, 79);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->getU64(61), 0x11u);
}

TEST_P(AgentMonitorsThreads, RelayedSwitchThroughThePeer) {
  // kFar is announced only by the node, with 0x12 as its current input, so switching it has to go
  // through the node.
  announceActive(kFar, 0x12);
  std::string error;
  if (!withMonitors()) {
    // Nothing here could run the relay: refused at once, nothing left in flight.
    EXPECT_FALSE(agent->switchMonitorInput(kFar, 0x0F, error));
    EXPECT_EQ(error, kNoMonitorWorker);
    EXPECT_EQ(agent->snapshot().monitorSwitch.state, MonitorSwitchState::idle);
    return;
  }
  // The status shows the relay as soon as the switch is accepted, before the node has answered.
  ASSERT_TRUE(agent->switchMonitorInput(kFar, 0x0F, error)) << error;
  EXPECT_EQ(agent->snapshot().monitorSwitch.message, "Relaying DDC command via node...");
  // The peer answers the request it got, by its id.
  std::optional<Message> request;
  ASSERT_TRUE(test::waitFor(
      [&] {
        for (const test::ReceivedMessage& m : node->messages()) {
          if (m.message.type == MsgType::CommitMonitor) request = m.message;
        }
        return request.has_value();
      },
      10s));
  EXPECT_EQ(request->getString(51), kFar);
  EXPECT_EQ(request->getU64(52), 0x0Fu);
  EXPECT_NE(request->id, 0u);
  // This answer carries a different id. If the agent took it, the status would not end as
  // switched.
  fromNode(makeCommitted(request->id + 1, false, "not yours"));  // another id: ignored
  Message done(MsgType::Committed, request->id);
  done.setU64(22, 1);
  fromNode(done);
  const MonitorSwitchStatus st = settled();
  EXPECT_EQ(st.state, MonitorSwitchState::switched);
  EXPECT_EQ(st.result, "relayed");
  EXPECT_EQ(st.message, "Via node: Switch command sent via node.");
  // fromInput is the 0x12 the node announced, not a value read locally.
  EXPECT_EQ(st.fromInput, 0x12);
}

// Follow is set so Dell goes to 0x0F when control is local and to 0x11 when the node has the
// keyboard.
TEST_P(AgentMonitorsThreads, MonitorFollowsTheKeyboard) {
  test::LogWatch log;
  Config config = agent->snapshot().config;
  config.allow_monitor_writes = true;
  config.monitor_follow.enabled = true;
  config.monitor_follow.monitor = kDell;
  config.monitor_follow.monitor_name = "Dell";
  config.monitor_follow.local_input = 0x0F;
  config.monitor_follow.peer_inputs[node->id()] = 0x11;
  std::string error;
  ASSERT_TRUE(agent->updateConfig(config, error)) << error;
  if (withMonitors()) {  // the monitor is active here
    ASSERT_TRUE(test::waitFor(
        [&] {
          const AgentSnapshot snap = agent->snapshot();
          return snap.monitors.size() == 1 && snap.monitors[0].availability == 1;
        },
        15s));
  }

  RouterStatus remote;
  remote.state = RouterState::Remote;
  remote.focusPeer = node->id();
  // Forcing the router into Remote with the node in focus fires the follow rule. The drain that
  // follows ensures its handling has run before the log is read.
  AgentCoreTestAccess::routerStatus(*agent, remote);
  drainNetworkThread();
  if (!withMonitors()) {
    // Without a backend the rule is reached but refuses, and it logs the reason.
    EXPECT_TRUE(log.find("monitor follows keyboard: not switched: This monitor is not active on this computer.",
                         "monitor"));
    return;
  }
  // The log line names the monitor, the target input and the first 8 characters of the node's id.
  EXPECT_TRUE(log.find("monitor follows keyboard: Dell -> 0x11 (" + node->id().substr(0, 8) + ")", "monitor"))
      << log.dump();
  // Control comes back while that switch is still in flight.
  RouterStatus local;
  // Control returns to local while the 0x11 switch is still running. The second switch is refused,
  // not queued, so the monitor ends on 0x11 rather than 0x0F.
  local.reason = "app";
  AgentCoreTestAccess::routerStatus(*agent, local);
  drainNetworkThread();
  EXPECT_TRUE(log.find("monitor follows keyboard: not switched: A switch is already in progress.", "monitor"))
      << log.dump();
  EXPECT_EQ(settled().toInput, 0x11);
  EXPECT_EQ(monitors->input(kDell), 0x11);

  // With writes off nothing happens and nothing is said.
  config.allow_monitor_writes = false;
  ASSERT_TRUE(agent->updateConfig(config, error)) << error;
  // Comparing the counts before and after shows that the rule stays silent with writes off. The
  // single write counted is the one from the earlier switch.
  const int lines = log.count("monitor follows keyboard", "monitor");
  AgentCoreTestAccess::routerStatus(*agent, remote);
  drainNetworkThread();
  EXPECT_EQ(log.count("monitor follows keyboard", "monitor"), lines);
  EXPECT_EQ(monitors->count("write"), 1);
}

// Names the two runs after the backend parameter.
INSTANTIATE_TEST_SUITE_P(Backend, AgentMonitorsThreads, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "WithMonitors" : "WithoutMonitorBackend";
                         });

}  // namespace
}  // namespace zorvane::core
