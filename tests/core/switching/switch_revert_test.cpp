/*
 * Calls SwitchTxn::revert directly on hand-built committed monitors, with homeComputer set to H.
 * Each test checks whether revert reports everything back, which Revert events it emits, and which
 * writes it makes. Every monitor is built as set from 0x0F to 0x11 through A, with a chosen list
 * of computers that may switch it back. The cases cover: a monitor still on its old input, reading
 * through the writer then home, trying writers in order, adding the via, the count limit, and
 * skipping uncommitted monitors.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/switching/scripted_switch_env.h"
#include "zorvane/core/switch_txn.h"

namespace zorvane::core {
namespace {

using test::ScriptedSwitchEnv;
using Events = std::vector<std::pair<int, std::string>>;

// Builds a monitor that execute would have committed: written by A from 0x0F to 0x11, with wayBack
// as its returnPathComputers.
TxnMonitor committed(std::string key, std::vector<std::string> wayBack) {
  TxnMonitor m;
  m.monitorKey = key;
  m.monitorName = "Mon " + key;
  m.via = "A";
  m.targetInput = 0x11;
  m.expectedInput = 0x0F;
  m.returnPathComputers = std::move(wayBack);
  m.committed = true;
  return m;
}

Events eventsOf(const TxnResult& r) {
  Events out;
  for (const TxnEvent& e : r.events) out.emplace_back(e.state, e.detail);
  return out;
}

struct RevertRun {
  bool back;
  Events events;
  std::vector<std::string> writes;
};

// A fresh transaction with home H, an empty result and no callback. It returns revert's verdict
// together with its events and only the write calls.
RevertRun runRevert(ScriptedSwitchEnv& env, std::vector<TxnMonitor> monitors, std::size_t count) {
  SwitchTxn txn(env);
  txn.homeComputer = "H";
  TxnResult result;
  const bool back = txn.revert(monitors, count, result, nullptr);
  return {back, eventsOf(result), env.callsOf("write")};
}

TEST(SwitchRevert, MonitorStillOnTheOldInputIsLeftAlone) {
  ScriptedSwitchEnv env;
  // The low byte of 0x10F equals the expected 0x0F, so nothing is written and the monitor counts
  // as back.
  env.input["m1"] = 0x10F;
  const RevertRun run = runRevert(env, {committed("m1", {"A"})}, 1);
  EXPECT_TRUE(run.back);
  EXPECT_EQ(run.events, (Events{{TxnState::Revert, "Mon m1: still on 0x0F, nothing to undo"}}));
  EXPECT_TRUE(run.writes.empty());
}

TEST(SwitchRevert, ReadsThroughTheWriterThenThroughHome) {
  ScriptedSwitchEnv env;
  env.input["m1"] = 0x0F;
  // When A cannot read the monitor, the read is retried through home H. H sees 0x0F, so no write
  // follows.
  env.unreadable.insert({"A", "m1"});
  const RevertRun run = runRevert(env, {committed("m1", {"A"})}, 1);
  EXPECT_TRUE(run.back);
  EXPECT_EQ(env.calls, (std::vector<std::string>{"read A m1", "read H m1"}));
}

TEST(SwitchRevert, WritersAreTriedInOrderUntilOneAccepts) {
  ScriptedSwitchEnv env;
  env.input["m1"] = 0x11;
  env.writeErrors["B m1"] = "busy";
  // B's refusal is reported and C is asked next. C's success ends the attempts, so revert still
  // returns true.
  const RevertRun run = runRevert(env, {committed("m1", {"B", "C"})}, 1);
  EXPECT_TRUE(run.back);
  EXPECT_EQ(run.events, (Events{{TxnState::Revert, "Mon m1: asking B to switch back to 0x0F"},
                                {TxnState::Revert, "Mon m1: revert via B failed: busy"},
                                {TxnState::Revert, "Mon m1: asking C to switch back to 0x0F"}}));
  EXPECT_EQ(run.writes, (std::vector<std::string>{"write B m1 0x0F", "write C m1 0x0F"}));
}

TEST(SwitchRevert, WriterListAddsAnActiveViaOnce) {
  {
    ScriptedSwitchEnv env;  // via already listed: asked once
    env.input["m1"] = 0x11;
    // A is already listed, so A is not appended again as the via: one refused write and a false
    // result.
    env.writeErrors["A m1"] = "refused";
    const RevertRun run = runRevert(env, {committed("m1", {"A"})}, 1);
    EXPECT_FALSE(run.back);
    EXPECT_EQ(run.writes, (std::vector<std::string>{"write A m1 0x0F"}));
  }
  {
    ScriptedSwitchEnv env;  // via not listed and active: asked last
    env.input["m1"] = 0x11;
    const RevertRun run = runRevert(env, {committed("m1", {})}, 1);
    EXPECT_TRUE(run.back);
    EXPECT_EQ(run.writes, (std::vector<std::string>{"write A m1 0x0F"}));
  }
  {
    ScriptedSwitchEnv env;  // no way back, via no longer sees it: false, and no event
    env.input["m1"] = 0x11;
    // With this availability, the case's own comment says the via no longer sees the monitor. No
    // writer remains, so revert returns false without any event or write.
    env.availability[{"A", "m1"}] = 4;
    const RevertRun run = runRevert(env, {committed("m1", {})}, 1);
    EXPECT_FALSE(run.back);
    EXPECT_TRUE(run.events.empty());
    EXPECT_TRUE(run.writes.empty());
  }
}

TEST(SwitchRevert, CountLimitsTheMonitorsAndOneFailureDoesNotStopTheOthers) {
  ScriptedSwitchEnv env;
  env.input = {{"m1", 0x11}, {"m2", 0x11}, {"m3", 0x11}};
  env.writeErrors["A m1"] = "refused";
  std::vector<TxnMonitor> monitors = {committed("m1", {}), committed("m2", {}), committed("m3", {})};
  // A count of 2 limits revert to m1 and m2. m1's refusal makes the result false but does not stop
  // m2 from being written.
  const RevertRun two = runRevert(env, monitors, 2);
  EXPECT_FALSE(two.back);
  EXPECT_EQ(two.writes, (std::vector<std::string>{"write A m1 0x0F", "write A m2 0x0F"}));

  ScriptedSwitchEnv idle;
  // A count of 0 touches nothing and reports true.
  const RevertRun none = runRevert(idle, monitors, 0);
  EXPECT_TRUE(none.back);
  EXPECT_TRUE(none.events.empty());
  EXPECT_TRUE(idle.calls.empty());

  // Uncommitted monitors are skipped; a count past the end stops at the end.
  ScriptedSwitchEnv partial;
  partial.input = {{"m1", 0x11}, {"m2", 0x11}};
  monitors[1].committed = false;
  // m2 is uncommitted and skipped; the count of 5 runs past the two monitors without harm.
  const RevertRun skip = runRevert(partial, {monitors[0], monitors[1]}, 5);
  EXPECT_TRUE(skip.back);
  EXPECT_EQ(skip.writes, (std::vector<std::string>{"write A m1 0x0F"}));
}

}  // namespace
}  // namespace zorvane::core
