// The agent's switch environment over the monitor worker, the peers'
// announcements and the request-response scheme.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "core/src/agent/agent_switch_env.h"
#include "tests/support/agent/monitor_rig.h"
#include "tests/support/wait_for.h"

namespace zorvane::core {
namespace {

using namespace std::chrono_literals;
using test::MonitorRig;
using test::ScriptedMonitor;

// kSelf is passed in as this agent's peer id, kMac is the only peer the links below treat as ready
// and as seeing monitors, and kDell is the key of the one scripted monitor.
constexpr char kSelf[] = "00000000000000000000000000000001";
constexpr char kMac[] = "ffeeddccbbaa99887766554433221100";
constexpr char kDell[] = "0123456789abcdef";

// Holds a MonitorRig together with the state behind every link the switch environment calls, so a
// test can read or change it while the environment runs: router status, focus offers and the
// peer's answer. The links capture this, so the rig must outlive every env it builds.
struct EnvRig {
  EnvRig() {
    ScriptedMonitor m;
    m.key = kDell;
    m.name = "Dell";
    m.capabilities = "(vcp(60(0F 11)))";
    rig.monitors.add(m);
  }
  // Builds an environment wired to this rig. Routes default to an empty map.
  AgentSwitchEnv env(display::RouteMap routes = {}) {
    AgentSwitchEnvLinks l;
    l.selfPeerId = kSelf;
    l.worker = &rig.worker;
    l.switcher = &rig.switcher;
    l.switchLock = &switchLock;
    // Requests go through the rig's pending-request table. The send callback asks answer for a
    // reply and resolves the request at once when it gets one. With no answer set, or an empty
    // reply, the request is left to time out.
    l.requestReply = [this](const std::string& peer, Message m, int64_t timeoutMs) {
      return rig.pending.requestReply(
          [this](const std::string& to, Message request) {
            if (answer) {
              if (std::optional<Message> reply = answer(request)) rig.pending.resolve(to, *reply);
            }
          },
          peer, std::move(m), timeoutMs);
    };
    // Only kMac reports the monitor as available (1) and counts as ready. Every other peer gives 0
    // and is not ready.
    l.peerMonitorAvailability = [](const std::string& peer, const std::string&) { return peer == kMac ? 1 : 0; };
    l.isPeerReady = [](const std::string& peer) { return peer == kMac; };
    l.writesAllowed = [this] { return rig.writesAllowed.load(); };
    // router is read and written under mutex, because these links may run on threads other than
    // the test's.
    l.routerStatus = [this] {
      std::lock_guard lock(mutex);
      return router;
    };
    // Each offer is recorded as "peer reason". The router turns Remote only while acceptsFocus is
    // true, and MovingInput clears that flag to act out a refused offer.
    l.offerFocus = [this](const std::string& peer, const std::string& reason) {
      std::lock_guard lock(mutex);
      offers.push_back(peer + " " + reason);
      if (acceptsFocus) router = RouterStatus{RouterState::Remote, peer, "", 1, 0, 0, reason};
    };
    l.returnFocusToLocal = [this](const std::string& reason) {
      std::lock_guard lock(mutex);
      router = RouterStatus{RouterState::Local, "", "", 1, 0, 0, reason};
    };
    return AgentSwitchEnv(l, std::move(routes));
  }

  MonitorRig rig;
  // The single flag behind tryLockSwitch, whatever monitors are named.
  std::atomic<bool> switchLock{false};
  // Empty by default, so a request sent to a peer gets no reply.
  std::function<std::optional<Message>(const Message&)> answer;
  std::mutex mutex;
  RouterStatus router;
  bool acceptsFocus = true;
  std::vector<std::string> offers;
};

// For this computer, availability comes from the worker: 4 before the rig starts, 1 once it has.
// Peers get theirs from the link: 1 for kMac, 0 for anyone else. A name comes from the worker's
// monitor first, then from the first route entry that has one. Otherwise the key is cut to 8
// characters, so 7777777777777777 gives 77777777 while "77" stays whole.
TEST(AgentSwitchEnvThreads, AvailabilityNamesAndFlappingFromTheWorker) {
  EnvRig r;
  display::RouteMap routes;
  display::RouteEntry unnamed;
  unnamed.computer = kMac;
  unnamed.monitor_key = "5555555555555555";
  display::RouteEntry named = unnamed;
  named.computer = kSelf;
  named.monitor_name = "Side";
  routes.entries = {unnamed, named};
  AgentSwitchEnv env = r.env(routes);
  EXPECT_EQ(env.monitorAvailability(kSelf, kDell), 4);  // never seen here
  r.rig.startActive();
  EXPECT_EQ(env.monitorAvailability(kSelf, kDell), 1);
  EXPECT_EQ(env.monitorAvailability(kMac, kDell), 1);
  EXPECT_EQ(env.monitorAvailability("someone else", kDell), 0);
  EXPECT_EQ(env.monitorName(kDell), "Dell");
  EXPECT_EQ(env.monitorName("5555555555555555"), "Side");  // the first entry with a name
  EXPECT_EQ(env.monitorName("7777777777777777"), "77777777");
  EXPECT_EQ(env.monitorName("77"), "77");
  EXPECT_FALSE(env.isMonitorFlapping(kDell));
  EXPECT_FALSE(env.isMonitorFlapping("7777777777777777"));
  EXPECT_TRUE(env.isPeerReady(kMac));
  // Each call returns a reference to the same stored map, not a new copy.
  EXPECT_EQ(&env.routeMap(), &env.routeMap());
  EXPECT_EQ(env.routeMap().entries.size(), 2u);
}

// One flag guards every monitor. While kDell holds the lock, any other key is refused. Unlocking
// with any list, even an unrelated key, releases the flag.
TEST(AgentSwitchEnvThreads, OneSwitchLockForAllMonitors) {
  EnvRig r;
  AgentSwitchEnv env = r.env();
  EXPECT_TRUE(env.tryLockSwitch({kDell}));
  EXPECT_FALSE(env.tryLockSwitch({"another"}));
  env.unlockSwitch({"another"});
  EXPECT_TRUE(env.tryLockSwitch({}));
  env.unlockSwitch({});
  EXPECT_FALSE(r.switchLock.load());
}

// On this computer, reads and writes go through the worker. 0x0F is the scripted input, and an
// unknown key reads as nullopt. A successful write still fills error, with the verified value.
// Once writes are disallowed, monitorWritesAllowed and writeInput both refuse, and the error is
// kWritesDisabledHere.
TEST(AgentSwitchEnvThreads, ReadsAndWritesOnThisComputerGoThroughTheWorker) {
  EnvRig r;
  AgentSwitchEnv env = r.env();
  r.rig.startActive();
  EXPECT_EQ(env.readInput(kSelf, kDell), 0x0F);
  EXPECT_EQ(env.readInput(kSelf, "9999999999999999"), std::nullopt);
  std::string error;
  EXPECT_TRUE(env.writeInput(kSelf, kDell, 0x11, error));
  EXPECT_EQ(error, "Verified: monitor now reports 0x11.");
  EXPECT_EQ(r.rig.monitors.input(kDell), 0x11);
  r.rig.writesAllowed = false;
  EXPECT_FALSE(env.monitorWritesAllowed());
  EXPECT_FALSE(env.writeInput(kSelf, kDell, 0x0F, error));
  EXPECT_EQ(error, kWritesDisabledHere);
}

TEST(AgentSwitchEnvThreads, AWriteGivenUpOnIsNeverMadeLater) {
  EnvRig r;
  AgentSwitchEnv env = r.env();
  // With 200 ms limits, the blocked worker outlasts both the write and the read.
  env.localWriteTimeoutMs = 200;
  env.localReadTimeoutMs = 200;
  r.rig.startActive();
  // The worker is busy with something long.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // This task holds the worker until release is set, so every job posted after it waits in line.
  r.rig.worker.post([released] { released.wait(); });
  std::string error;
  EXPECT_FALSE(env.writeInput(kSelf, kDell, 0x11, error));
  EXPECT_EQ(error, kLocalWriteTimedOut);
  EXPECT_EQ(env.readInput(kSelf, kDell), std::nullopt);
  // Counted before the worker is freed. The count must not grow afterwards: a timed-out write is
  // dropped, not run late.
  const int writes = r.rig.monitors.count("write");
  release.set_value();
  // Once the worker is free, the abandoned write does not happen.
  std::promise<void> drained;
  // Posted after the abandoned write, so once this task runs the worker has gone past it.
  r.rig.worker.post([&] { drained.set_value(); });
  ASSERT_EQ(drained.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(r.rig.monitors.count("write"), writes);
  EXPECT_EQ(r.rig.monitors.input(kDell), 0x0F);
}

// Here the write has already reached the monitor and is held there. The time-out still reports
// failure, yet once the hold is lifted, 0x11 lands.
TEST(AgentSwitchEnvThreads, AWriteAlreadyUnderwayStillLandsAfterTheTimeOut) {
  // What cannot be recalled: the DDC/CI call was already on its way.
  EnvRig r;
  AgentSwitchEnv env = r.env();
  env.localWriteTimeoutMs = 200;
  r.rig.startActive();
  r.rig.monitors.holdWrites(true);
  std::string error;
  EXPECT_FALSE(env.writeInput(kSelf, kDell, 0x11, error));
  EXPECT_EQ(error, kLocalWriteTimedOut);
  ASSERT_TRUE(r.rig.monitors.waitForHeldWrite(10000));
  r.rig.monitors.holdWrites(false);
  EXPECT_TRUE(test::waitFor([&] { return r.rig.monitors.input(kDell) == 0x11; }, 10s));
}

// Through a peer, reads and writes travel as request messages. The scripted answer replies to a
// read with 0x10011 only for kDell, which comes back as 0x0011. A commit succeeds only for input
// 0x11 and carries the peer's text.
TEST(AgentSwitchEnvThreads, ReadsAndWritesThroughAPeer) {
  EnvRig r;
  AgentSwitchEnv env = r.env();
  env.remoteReadTimeoutMs = 200;
  env.remoteWriteTimeoutMs = 200;
  std::vector<Message> requests;
  r.answer = [&](const Message& request) -> std::optional<Message> {
    requests.push_back(request);
    if (request.type == MsgType::ReadInputReq) {
      Message reply(MsgType::ReadInputResp, request.id);
      if (request.getString(51) == kDell) reply.setU64(61, 0x10011);  // low 16 bits count
      return reply;
    }
    return makeCommitted(request.id, request.getU64(52) == 0x11, "their text");
  };
  EXPECT_EQ(env.readInput(kMac, kDell), 0x0011);
  EXPECT_EQ(env.readInput(kMac, "other"), std::nullopt);
  std::string error;
  // On success, error holds the text from the peer's reply.
  EXPECT_TRUE(env.writeInput(kMac, kDell, 0x11, error));
  EXPECT_EQ(error, "their text");
  EXPECT_FALSE(env.writeInput(kMac, kDell, 0x12, error));
  // Four requests in all: two reads, then two writes. The third is the commit for 0x11.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].type, MsgType::CommitMonitor);
  EXPECT_EQ(requests[2].getString(51), kDell);
  EXPECT_EQ(requests[2].getU64(52), 0x11u);

  // With no replies, the write fails with "<peer> did not answer", the read gives nullopt, and no
  // request is left waiting.
  r.answer = nullptr;  // the peer is gone
  EXPECT_FALSE(env.writeInput(kMac, kDell, 0x11, error));
  EXPECT_EQ(error, std::string(kMac) + " did not answer");
  EXPECT_EQ(env.readInput(kMac, kDell), std::nullopt);
  EXPECT_EQ(r.rig.pending.waiting(), 0u);
}

// Input moves by offering focus and then watching the router status. returnInputToLocal sets the
// status to Local with the given reason.
TEST(AgentSwitchEnvThreads, MovingInput) {
  EnvRig r;
  AgentSwitchEnv env = r.env();
  EXPECT_FALSE(env.isInputOn(kMac, 10000));
  EXPECT_TRUE(env.moveInputTo(kMac));
  EXPECT_TRUE(env.isInputOn(kMac, 10000));
  EXPECT_FALSE(env.isInputOn("other", 10000));
  env.returnInputToLocal("switch failed");
  EXPECT_FALSE(env.isInputOn(kMac, 10000));
  {
    std::lock_guard lock(r.mutex);
    EXPECT_EQ(r.router.reason, "switch failed");
    r.acceptsFocus = false;
  }
  // Refused at once: false on the fourth look, about 300 ms later.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(env.moveInputTo(kMac));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  std::lock_guard lock(r.mutex);
  // Two offers in all, one per moveInputTo call, both with the reason "scene". The refused call
  // does not offer again while it keeps looking.
  EXPECT_THAT(r.offers, ::testing::ElementsAre(std::string(kMac) + " scene", std::string(kMac) + " scene"));
}

}  // namespace
}  // namespace zorvane::core
