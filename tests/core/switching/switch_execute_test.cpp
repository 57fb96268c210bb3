/*
 * Runs SwitchTxn::execute against a ScriptedSwitchEnv and checks the full event list, the final
 * message, whether the input moved, and the order of the environment calls it recorded. A table of
 * ExecCase rows drives most of it: each row starts from a fresh two-monitor environment and plan,
 * changes them through its arrange function, and runs one execute. The rules every path must keep
 * about the lock and about writes are then checked for that row. Separate tests cover an empty
 * plan that only moves the input, read-back timing, comparing only the low byte of inputs, and the
 * error recorded on a failed monitor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/switching/scripted_switch_env.h"
#include "zorvane/core/switch_txn.h"

namespace zorvane::core {
namespace {

using test::ScriptedSwitchEnv;
using Events = std::vector<std::pair<int, std::string>>;

// Plain int copies of each TxnState, so the Events tables can hold (int, string) pairs and compare
// directly with what eventsOf copies out of TxnEvent::state.
constexpr int kPlan = TxnState::Plan, kRejected = TxnState::Rejected, kPreflight = TxnState::Preflight,
              kAborted = TxnState::Aborted, kCommit = TxnState::Commit, kVerify = TxnState::Verify,
              kHandoff = TxnState::InputHandoff, kConfirm = TxnState::Confirm, kDone = TxnState::Done,
              kRevert = TxnState::Revert, kReverted = TxnState::Reverted, kRecover = TxnState::Recover;

// Every monitor built here is written by A, is expected on 0x0F and is set to 0x11. It lists A
// then B as ways back, which is why the unrecoverable cases show a revert through A failing before
// B is asked.
TxnMonitor monitor(std::string key, std::string name) {
  TxnMonitor m;
  m.monitorKey = std::move(key);
  m.monitorName = std::move(name);
  m.via = "A";
  m.targetInput = 0x11;
  m.expectedInput = 0x0F;
  m.returnPathComputers = {"A", "B"};
  return m;
}

// Two monitors on A's input 0x0F, to be moved to B's 0x11, written by A.
SwitchPlan twoMonitors() {
  SwitchPlan plan;
  plan.source = "A";
  plan.target = "B";
  // The entry order fixes the event order: Left (m1) is committed and verified before Right (m2),
  // and a failure on m2 reverts m1.
  plan.entries = {monitor("m1", "Left"), monitor("m2", "Right")};
  return plan;
}

// Puts both monitors on 0x0F, the expectedInput from monitor(), so the preflight input check
// passes unless a case changes a value.
void onInputA(ScriptedSwitchEnv& env) {
  env.input["m1"] = 0x0F;
  env.input["m2"] = 0x0F;
}

// Reduces each event to its (state, detail) pair so that whole lists can be compared with one
// EXPECT_EQ and a mismatch prints both lists.
Events eventsOf(const TxnResult& r) {
  Events out;
  for (const TxnEvent& e : r.events) out.emplace_back(e.state, e.detail);
  return out;
}

// rfind(prefix, 0) == 0 is a starts-with test. When nothing matches, the result is calls.size(),
// so a missing call sorts after every present one in the EXPECT_LT below.
std::size_t indexOf(const std::vector<std::string>& calls, const std::string& prefix) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].rfind(prefix, 0) == 0) return i;
  }
  return calls.size();
}

// One execute scenario. arrange mutates the env and plan before the run; events is the complete
// expected list; message is empty both on success and when every monitor was switched back;
// callOrder entries are prefixes, so "lock" also matches "lock [m1,m2]".
struct ExecCase {
  const char* what;
  std::function<void(ScriptedSwitchEnv&, SwitchPlan&)> arrange;
  Events events;
  std::string message;
  bool inputMoved;
  // The environment calls after the first one of these, in order (a subsequence check).
  std::vector<std::string> callOrder;
};

// The message shown to the user. The Aborted event detail words the same condition differently, so
// the case checks both texts.
const char* const kDisabled =
    "Nothing was changed. Monitor writes are disabled: turn on \"Allow DDC/CI monitor switching\" in Settings.";

TEST(SwitchExecute, OutcomesWithFullEventLists) {
  // The common prefix for runs where preflight passes and both monitors commit and verify
  // strongly. Cases that reach the handoff append their own tail through then.
  const Events preflightAndBoth = {
      {kPlan, "2 monitor(s), move input: yes"},
      {kPreflight, "all checks passed"},
      {kCommit, "Left: A sets input 0x11"},
      {kVerify, "Left: verification strong"},
      {kCommit, "Right: A sets input 0x11"},
      {kVerify, "Right: verification strong"},
  };
  // head is taken by value, so the shared prefix is copied and stays unchanged for the next case.
  auto then = [](Events head, const Events& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // From the callOrder lists, preflight runs in this order: check that writes are allowed, check
  // that B is ready, read m1 then m2 through A, then take the lock over both keys. Each abort
  // stops at the first failing step. In the stuckReads case, A's read-back keeps showing 0x0F
  // while the read through B shows the change. That yields "peer" strength, which still completes
  // the switch.
  const std::vector<ExecCase> cases = {
      {"rejected: reasons joined, nothing called",
       [](ScriptedSwitchEnv&, SwitchPlan& p) { p.reasons = {"Left: no route recorded for A.", "Right: x."}; },
       {{kPlan, "2 monitor(s), move input: yes"}, {kRejected, "Left: no route recorded for A. Right: x."}},
       "Nothing was changed. Left: no route recorded for A. Right: x.", false, {}},
      {"aborted: writes not allowed",
       [](ScriptedSwitchEnv& e, SwitchPlan&) { e.writesAllowed = false; },
       {{kPlan, "2 monitor(s), move input: yes"},
        {kAborted, "monitor writes are disabled in this build's configuration"}},
       kDisabled, false, {"allowed"}},
      {"aborted: target not ready",
       [](ScriptedSwitchEnv& e, SwitchPlan&) { e.peerReady = false; },
       {{kPlan, "2 monitor(s), move input: yes"}, {kAborted, "B is not ready"}},
       "Nothing was changed. B is not connected or not ready (asleep, locked or missing permissions).", false,
       {"allowed", "ready B"}},
      {"aborted: second monitor flapping",
       [](ScriptedSwitchEnv& e, SwitchPlan&) { e.flapping.insert("m2"); },
       {{kPlan, "2 monitor(s), move input: yes"}, {kAborted, "Right link is flapping"}},
       "Nothing was changed. Right keeps connecting and disconnecting.", false,
       {"allowed", "ready B", "read A m1"}},
      {"aborted: input unreadable",
       [](ScriptedSwitchEnv& e, SwitchPlan&) { e.unreadable.insert({"A", "m1"}); },
       {{kPlan, "2 monitor(s), move input: yes"}, {kAborted, "Left: current input unreadable, expected 0x0F"}},
       "Nothing was changed. Left is not showing A right now.", false, {"read A m1"}},
      {"aborted: monitor on another input",
       [](ScriptedSwitchEnv& e, SwitchPlan&) { e.input["m2"] = 0x12; },
       {{kPlan, "2 monitor(s), move input: yes"}, {kAborted, "Right: current input 0x12, expected 0x0F"}},
       "Nothing was changed. Right is not showing A right now.", false, {"read A m1", "read A m2"}},
      {"aborted: lock held elsewhere",
       [](ScriptedSwitchEnv& e, SwitchPlan&) { e.lockOk = false; },
       {{kPlan, "2 monitor(s), move input: yes"}, {kAborted, "monitor lock not acquired"}},
       "Nothing was changed. Another switch is in progress.", false, {"read A m2", "lock [m1,m2]"}},
      {"done with the input moved",
       [](ScriptedSwitchEnv&, SwitchPlan&) {},
       then(preflightAndBoth, {{kHandoff, "moving keyboard and mouse to B"},
                               {kConfirm, "waiting for B to confirm"},
                               {kDone, "switched to B"}}),
       "", true,
       {"lock [m1,m2]", "write A m1 0x11", "write A m2 0x11", "move B", "inputOn B 10000", "unlock [m1,m2]"}},
      {"done without moving the input",
       [](ScriptedSwitchEnv&, SwitchPlan& p) { p.moveInput = false; },
       {{kPlan, "2 monitor(s), move input: no"},
        {kPreflight, "all checks passed"},
        {kCommit, "Left: A sets input 0x11"},
        {kVerify, "Left: verification strong"},
        {kCommit, "Right: A sets input 0x11"},
        {kVerify, "Right: verification strong"},
        {kDone, "switched to B"}},
       "", false, {"write A m2 0x11", "unlock [m1,m2]"}},
      {"confirmed only through the target: peer strength is enough",
       [](ScriptedSwitchEnv& e, SwitchPlan&) { e.stuckReads[{"A", "m2"}] = 0x0F; },
       then({{kPlan, "2 monitor(s), move input: yes"},
             {kPreflight, "all checks passed"},
             {kCommit, "Left: A sets input 0x11"},
             {kVerify, "Left: verification strong"},
             {kCommit, "Right: A sets input 0x11"},
             {kVerify, "Right: verification peer"}},
            {{kHandoff, "moving keyboard and mouse to B"},
             {kConfirm, "waiting for B to confirm"},
             {kDone, "switched to B"}}),
       "", true, {"write A m2 0x11", "read A m2", "read B m2"}},
      {"second monitor never changes: both switched back",
       [](ScriptedSwitchEnv& e, SwitchPlan&) { e.effectDelayMs["m2"] = ScriptedSwitchEnv::kNever; },
       {{kPlan, "2 monitor(s), move input: yes"},
        {kPreflight, "all checks passed"},
        {kCommit, "Left: A sets input 0x11"},
        {kVerify, "Left: verification strong"},
        {kCommit, "Right: A sets input 0x11"},
        {kVerify, "Right: verification none"},
        {kRevert, "Left: asking A to switch back to 0x0F"},
        {kRevert, "Right: still on 0x0F, nothing to undo"},
        {kReverted, "Right could not be verified and was switched back"}},
       "", false,
       {"write A m2 0x11", "write A m1 0x0F", "unlock [m1,m2]", "return switch could not be verified"}},
      {"verify failure that cannot be switched back: manual instruction for the failed monitor",
       [](ScriptedSwitchEnv& e, SwitchPlan&) {
         // m2 never takes the new input, so its verification is None and both monitors must be
         // reverted. The "A m1 0x0F" key names the value, so the commit write of 0x11 still
         // succeeds and only the revert through A fails. The "B m1" key also fails the second way
         // back. Left therefore stays on 0x11, and the run ends in Recover with a manual
         // instruction.
         e.effectDelayMs["m2"] = ScriptedSwitchEnv::kNever;
         e.writeErrors["A m1 0x0F"] = "DDC busy";
         e.writeErrors["B m1"] = "not connected";
       },
       {{kPlan, "2 monitor(s), move input: yes"},
        {kPreflight, "all checks passed"},
        {kCommit, "Left: A sets input 0x11"},
        {kVerify, "Left: verification strong"},
        {kCommit, "Right: A sets input 0x11"},
        {kVerify, "Right: verification none"},
        {kRevert, "Left: asking A to switch back to 0x0F"},
        {kRevert, "Left: revert via A failed: DDC busy"},
        {kRevert, "Left: asking B to switch back to 0x0F"},
        {kRevert, "Left: revert via B failed: not connected"},
        {kRevert, "Right: still on 0x0F, nothing to undo"},
        {kRecover, "Press the input button on Right and select the input for A (0x0F)."}},
       "Press the input button on Right and select the input for A (0x0F).", false,
       {"unlock [m1,m2]", "return switch could not be verified"}},
      {"write refused on the first monitor",
       [](ScriptedSwitchEnv& e, SwitchPlan&) { e.writeErrors["A m1 0x11"] = "DDC busy"; },
       {{kPlan, "2 monitor(s), move input: yes"},
        {kPreflight, "all checks passed"},
        {kCommit, "Left: A sets input 0x11"},
        {kCommit, "Left: write failed: DDC busy"},
        {kReverted, "earlier monitors switched back; input stays on A"}},
       "", false, {"write A m1 0x11", "unlock [m1,m2]", "return switch failed"}},
      {"write refused on the second monitor: the first is switched back",
       [](ScriptedSwitchEnv& e, SwitchPlan&) { e.writeErrors["A m2"] = "no DDC channel"; },
       {{kPlan, "2 monitor(s), move input: yes"},
        {kPreflight, "all checks passed"},
        {kCommit, "Left: A sets input 0x11"},
        {kVerify, "Left: verification strong"},
        {kCommit, "Right: A sets input 0x11"},
        {kCommit, "Right: write failed: no DDC channel"},
        {kRevert, "Left: asking A to switch back to 0x0F"},
        {kReverted, "earlier monitors switched back; input stays on A"}},
       "", false, {"write A m2 0x11", "write A m1 0x0F", "unlock [m1,m2]", "return switch failed"}},
      {"target refuses the input",
       [](ScriptedSwitchEnv& e, SwitchPlan&) { e.moveOk = false; },
       then(preflightAndBoth, {{kHandoff, "moving keyboard and mouse to B"},
                               {kRevert, "Left: asking A to switch back to 0x0F"},
                               {kRevert, "Right: asking A to switch back to 0x0F"},
                               {kReverted, "B did not accept input; monitors switched back"}}),
       "", false,
       {"move B", "return target did not accept input", "write A m1 0x0F", "write A m2 0x0F", "unlock [m1,m2]"}},
      {"target never confirms",
       [](ScriptedSwitchEnv& e, SwitchPlan&) { e.inputOnOk = false; },
       then(preflightAndBoth, {{kHandoff, "moving keyboard and mouse to B"},
                               {kConfirm, "waiting for B to confirm"},
                               {kRevert, "Left: asking A to switch back to 0x0F"},
                               {kRevert, "Right: asking A to switch back to 0x0F"},
                               {kReverted, "B did not confirm; everything switched back"}}),
       "", false,
       {"inputOn B 10000", "return target did not confirm", "write A m1 0x0F", "write A m2 0x0F",
        "unlock [m1,m2]"}},
      {"target never confirms and the monitors cannot go back",
       [](ScriptedSwitchEnv& e, SwitchPlan&) {
         // Same failure pattern as above, but it follows a failed confirmation instead of a failed
         // verify, so the Recover text is prefixed with "B did not confirm."
         e.inputOnOk = false;
         e.writeErrors["A m1 0x0F"] = "e1";
         e.writeErrors["B m1"] = "e2";
       },
       then(preflightAndBoth, {{kHandoff, "moving keyboard and mouse to B"},
                               {kConfirm, "waiting for B to confirm"},
                               {kRevert, "Left: asking A to switch back to 0x0F"},
                               {kRevert, "Left: revert via A failed: e1"},
                               {kRevert, "Left: asking B to switch back to 0x0F"},
                               {kRevert, "Left: revert via B failed: e2"},
                               {kRevert, "Right: asking A to switch back to 0x0F"},
                               {kRecover, "B did not confirm. Press the input button on Right and select the "
                                          "input for A (0x0F)."}}),
       "Press the input button on Right and select the input for A (0x0F).", false,
       {"return target did not confirm", "unlock [m1,m2]"}},
  };

  // A fresh environment and plan for every row keeps recorded calls, inputs and errors from
  // leaking between cases.
  for (const ExecCase& c : cases) {
    ScriptedSwitchEnv env;
    onInputA(env);
    env.names = {{"m1", "Left"}, {"m2", "Right"}};
    SwitchPlan plan = twoMonitors();
    c.arrange(env, plan);
    SwitchTxn txn(env);
    std::vector<TxnEvent> seen;
    // The callback copies each event as it is emitted. Its count is compared with r.events below
    // to show that no event bypasses it.
    const TxnResult r = txn.execute(plan, [&](const TxnEvent& e) { seen.push_back(e); });

    EXPECT_EQ(eventsOf(r), c.events) << c.what;
    ASSERT_FALSE(r.events.empty()) << c.what;
    // The result's state is always the state of its last event.
    EXPECT_EQ(r.state, r.events.back().state) << c.what;
    EXPECT_EQ(seen.size(), r.events.size()) << c.what << ": the callback sees every event";
    EXPECT_EQ(r.message, c.message) << c.what;
    EXPECT_EQ(r.inputMoved, c.inputMoved) << c.what;
    // After execute, homeComputer holds the plan's source. The revert test relies on it as the
    // fallback reader.
    EXPECT_EQ(txn.homeComputer, "A") << c.what;

    // The calls named by the case happen in that order.
    std::size_t from = 0;
    // Subsequence check: each expected prefix is searched from one past the previous match. The
    // calls may have others in between, but never in a different order.
    for (const std::string& call : c.callOrder) {
      auto it = std::find_if(env.calls.begin() + static_cast<std::ptrdiff_t>(from), env.calls.end(),
                             [&](const std::string& made) { return made.rfind(call, 0) == 0; });
      ASSERT_NE(it, env.calls.end()) << c.what << ": missing or out of order: " << call;
      from = static_cast<std::size_t>(it - env.calls.begin()) + 1;
    }

    // Shared rules: no input write before preflight passed, the lock released
    // exactly once by every path that took it, and never without it.
    const auto locks = env.callsOf("lock");
    // passedLock really means "preflight passed", detected by any Preflight event. That differs
    // from whether lock was called, since an empty plan unlocks without locking.
    const auto unlocks = env.callsOf("unlock");
    const bool passedLock = std::any_of(r.events.begin(), r.events.end(),
                                        [](const TxnEvent& e) { return e.state == kPreflight; });
    // Every path past preflight, including revert and recover, releases the lock exactly once.
    // Paths that abort earlier never unlock.
    EXPECT_EQ(unlocks.size(), passedLock ? 1u : 0u) << c.what;
    EXPECT_LE(locks.size(), 1u) << c.what;
    if (passedLock) {
      // When preflight passed, the first lock call comes before the first write. When it did not,
      // no write happens at all.
      EXPECT_LT(indexOf(env.calls, "lock"), indexOf(env.calls, "write")) << c.what;
    } else {
      EXPECT_TRUE(env.callsOf("write").empty()) << c.what;
    }
  }
}

// With no monitors, no reads, lock or writes happen, yet "unlock []" is still recorded once. The
// whole run is just readiness, moving the input and waiting for confirmation.
TEST(SwitchExecute, EmptyPlanThatMovesInputTakesNoLockButUnlocksOnce) {
  ScriptedSwitchEnv env;
  SwitchPlan plan;
  plan.source = "A";
  plan.target = "B";
  SwitchTxn txn(env);
  const TxnResult r = txn.execute(plan, nullptr);
  EXPECT_EQ(eventsOf(r), (Events{{kPlan, "0 monitor(s), move input: yes"},
                                 {kPreflight, "all checks passed"},
                                 {kHandoff, "moving keyboard and mouse to B"},
                                 {kConfirm, "waiting for B to confirm"},
                                 {kDone, "switched to B"}}));
  EXPECT_EQ(env.calls, (std::vector<std::string>{"ready B", "move B", "inputOn B 10000", "unlock []"}));
  EXPECT_TRUE(r.inputMoved);
}

// With the defaults, the first read comes after a 1500 ms settle, then every 500 ms. A change at
// 2300 ms is missed at 1500 and 2000 and seen at 2500, after three sleeps.
TEST(SwitchExecute, ReadBackTimingFollowsSettlePollAndTimeout) {
  ScriptedSwitchEnv env;
  onInputA(env);
  SwitchPlan plan = twoMonitors();
  // Only m1 remains and the input stays, so a successful run ends in Done without handoff.
  plan.entries.resize(1);
  plan.moveInput = false;

  // Takes effect 2300 ms after the write: seen at the third round (1500, 2000, 2500).
  env.effectDelayMs["m1"] = 2300;
  SwitchTxn txn(env);
  TxnResult r = txn.execute(plan, nullptr);
  EXPECT_EQ(r.state, kDone);
  EXPECT_EQ(env.callsOf("sleep"), (std::vector<std::string>{"sleep 1500", "sleep 500", "sleep 500"}));

  // Never: 14 rounds, the last at 8000 ms of counted time.
  ScriptedSwitchEnv never;
  onInputA(never);
  never.effectDelayMs["m1"] = ScriptedSwitchEnv::kNever;
  SwitchTxn slow(never);
  r = slow.execute(plan, nullptr);
  EXPECT_EQ(r.state, kReverted);
  // For a monitor that never changes, there is one settle plus 13 polls: 1500 + 13 × 500 = 8000 ms
  // of simulated time. The read at exactly the timeout still happens.
  EXPECT_EQ(never.callsOf("sleep").size(), 1u + 13u);
  EXPECT_EQ(never.nowMs, 8000u);

  // Injected times are honoured.
  ScriptedSwitchEnv quick;
  onInputA(quick);
  quick.effectDelayMs["m1"] = ScriptedSwitchEnv::kNever;
  SwitchTxn fast(quick);
  // Settle 0, poll 10 and timeout 30 give reads at 0, 10, 20 and 30, hence four sleeps. This again
  // shows that the timeout bound is inclusive.
  fast.settleMs = 0;
  fast.pollMs = 10;
  fast.verifyTimeoutMs = 30;
  r = fast.execute(plan, nullptr);
  EXPECT_EQ(quick.callsOf("sleep"), (std::vector<std::string>{"sleep 0", "sleep 10", "sleep 10", "sleep 10"}));
}

// Inputs are compared as their low byte. Reading 0x10F matches the expected 0x0F, and writing
// 0x111 verifies as 0x11, with strong strength.
TEST(SwitchExecute, OnlyTheLowByteOfInputsIsCompared) {
  ScriptedSwitchEnv env;
  env.input["m1"] = 0x10F;  // reads as 0x0F
  SwitchPlan plan = twoMonitors();
  plan.entries.resize(1);
  plan.entries[0].targetInput = 0x111;
  SwitchTxn txn(env);
  const TxnResult r = txn.execute(plan, nullptr);
  EXPECT_EQ(r.state, kDone);
  EXPECT_EQ(r.monitors[0].verification, VerifyStrength::Strong);
  EXPECT_TRUE(r.monitors[0].committed);
}

// m1 keeps committed true and no error even after it is switched back. m2's error carries the
// "write failed: " prefix plus the environment's text.
TEST(SwitchExecute, FailedWriteIsRecordedOnItsMonitor) {
  ScriptedSwitchEnv env;
  onInputA(env);
  env.writeErrors["A m2"] = "no DDC channel";
  SwitchTxn txn(env);
  const TxnResult r = txn.execute(twoMonitors(), nullptr);
  EXPECT_TRUE(r.monitors[0].committed);
  EXPECT_EQ(r.monitors[0].error, "");
  EXPECT_FALSE(r.monitors[1].committed);
  EXPECT_EQ(r.monitors[1].error, "write failed: no DDC channel");
}

}  // namespace
}  // namespace zorvane::core
