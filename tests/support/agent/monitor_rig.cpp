/*
 * Builds the agent's monitor side for tests. A worker reads the scripted monitors through the
 * read-only controller, and a switcher writes through the write controller. Every link the
 * switcher has to the rest of the agent is answered from maps guarded by mutex_, which the test
 * fills through the setters. Worker broadcasts and link sends are appended to vectors, and
 * broadcasts() and sent() copy them out under the same mutex. Request and reply go through
 * `pending`, which the scripted peer answer resolves at once. pass() counts "enum" journal entries
 * and then posts a task to learn when the pass has ended.
 */
#include "tests/support/agent/monitor_rig.h"

#include <gtest/gtest.h>

#include <future>

#include "tests/support/wait_for.h"

namespace zorvane::test {

using namespace std::chrono_literals;

display::MonitorControllerSettings fastControllerSettings() {
  return display::MonitorControllerSettings{1, 0, 0, 0, 300, 20};
}

// Members are built in declaration order, so the monitors, view, controllers, storage and pending
// already exist when the worker and the switcher are given pointers and references to them.
MonitorRig::MonitorRig(int64_t passPeriodMs)
    : worker(storage.slots(), readController, view,
             [this](core::Message m) {
               // The worker may call this from a thread other than the test's. Locking lets
               // broadcasts() copy the list while entries are still being added.
               std::lock_guard lock(mutex_);
               broadcasts_.push_back(std::move(m));
             },
             core::MonitorWorker::Settings{passPeriodMs, {2, 60000, 4}}),
      switcher(&worker, &writeController, &monitors, links()) {}

// Stopping here, in the destructor body, runs before any member is destroyed. Callbacks still
// running on the worker cannot then touch mutex_ or the recorded vectors after they are gone.
MonitorRig::~MonitorRig() { worker.stop(); }

core::MonitorAgentLinks MonitorRig::links() {
  core::MonitorAgentLinks l;
  // The atomic is read on each call, so a test can withdraw write permission between or during
  // switches.
  l.writesAllowed = [this] { return writesAllowed.load(); };
  // A key with no relay peer set yields nullopt.
  l.findRelayPeer = [this](const std::string& key) -> std::optional<core::RelayPeer> {
    std::lock_guard lock(mutex_);
    const auto it = relayPeers_.find(key);
    if (it == relayPeers_.end()) return std::nullopt;
    return it->second;
  };
  // An unknown peer id yields an empty name rather than failing.
  l.peerName = [this](const std::string& peerId) {
    std::lock_guard lock(mutex_);
    const auto it = peerNames_.find(peerId);
    return it == peerNames_.end() ? std::string() : it->second;
  };
  l.send = [this](const std::string& peerId, core::Message m) {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(peerId, std::move(m));
  };
  // Both requestReply links share this sender. peerAnswer_ is copied under the lock and called
  // outside it, so the scripted answer may call the rig's setters without deadlocking on mutex_.
  const auto send = [this](const std::string& to, core::Message request) {
    std::function<std::optional<core::Message>(const std::string&, const core::Message&)> answer;
    {
      std::lock_guard lock(mutex_);
      answer = peerAnswer_;
    }
    // With no answer function set, nothing resolves the slot, and the request runs until the
    // timeout that `pending` enforces.
    if (!answer) return;
    // The slot exists before the send, so an answer that comes at once
    // is not lost.
    if (std::optional<core::Message> reply = answer(to, request)) pending.resolve(to, *reply);
  };
  l.requestReply = [this, send](const std::string& peerId, core::Message m, int64_t timeoutMs) {
    return pending.requestReply(send, peerId, std::move(m), timeoutMs);
  };
  // Same as requestReply, but the poll interval and giveUp predicate are passed through to
  // `pending` unchanged.
  l.requestReplyUntil = [this, send](const std::string& peerId, core::Message m, int64_t timeoutMs, int64_t pollMs,
                                     const std::function<bool()>& giveUp) {
    return pending.requestReply(send, peerId, std::move(m), timeoutMs, pollMs, giveUp);
  };
  // An unknown key yields an empty list of peers.
  l.sharingPeers = [this](const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = sharingPeers_.find(key);
    return it == sharingPeers_.end() ? std::vector<std::string>{} : it->second;
  };
  return l;
}

void MonitorRig::startActive() {
  worker.start();
  // The first pass comes from start() itself. On a timeout, ASSERT_TRUE records a fatal failure
  // and returns from startActive only, so the second pass is skipped.
  ASSERT_TRUE(waitFor([&] { return passes() >= 1; }, 10s));
  pass();
}

void MonitorRig::pass() {
  // The count of "enum" entries in the monitors' journal is the pass counter, so the baseline must
  // be taken before asking for the rescan.
  const int before = passes();
  worker.requestRescan();
  ASSERT_TRUE(waitFor([&] { return passes() > before; }, 10s));
  // The pass has enumerated; wait until it has finished too (a task posted
  // now would run after it).
  std::promise<void> done;
  // Tasks posted to the worker run after the pass it is busy with, so this promise becomes ready
  // only once that pass is done.
  worker.post([&] { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

std::vector<core::Message> MonitorRig::broadcasts() const {
  std::lock_guard lock(mutex_);
  return broadcasts_;
}

// Polls a fresh copy for up to 10 s; returns false if fewer than count broadcasts arrive.
bool MonitorRig::waitBroadcasts(std::size_t count) const {
  return waitFor([&] { return broadcasts().size() >= count; }, 10s);
}

std::vector<std::pair<std::string, core::Message>> MonitorRig::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

bool MonitorRig::waitSent(std::size_t count) const {
  return waitFor([&] { return sent().size() >= count; }, 10s);
}

core::MonitorSwitchStatus MonitorRig::settled() const {
  // EXPECT_TRUE records a non-fatal failure on timeout, and the status is still returned, possibly
  // still in flight.
  EXPECT_TRUE(waitFor([&] { return !core::switchInFlight(worker.switchStatus()); }, 20s));
  return worker.switchStatus();
}

void MonitorRig::setRelayPeer(const std::string& key, core::RelayPeer peer) {
  std::lock_guard lock(mutex_);
  relayPeers_[key] = std::move(peer);
}

void MonitorRig::setSharingPeers(const std::string& key, std::vector<std::string> peerIds) {
  std::lock_guard lock(mutex_);
  sharingPeers_[key] = std::move(peerIds);
}

void MonitorRig::setPeerName(const std::string& peerId, const std::string& name) {
  std::lock_guard lock(mutex_);
  peerNames_[peerId] = name;
}

// Replaces any earlier answer function. An empty function makes every later request go unanswered.
void MonitorRig::setPeerAnswer(
    std::function<std::optional<core::Message>(const std::string& peerId, const core::Message&)> f) {
  std::lock_guard lock(mutex_);
  peerAnswer_ = std::move(f);
}

}  // namespace zorvane::test
