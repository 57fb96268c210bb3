/*
 * Tests SwitchTxn::plan, which turns a SwitchRequest and the environment's route map into a
 * SwitchPlan of TxnMonitor entries plus readable refusal reasons, without any environment call. A
 * table of PlanCase rows covers which keys are planned, which computer writes each one, missing
 * routes or inputs, and inactive monitors. Other tests check the fields of one planned entry,
 * refusal and override when nobody can switch a monitor back, and stable ordering by the number of
 * ways back. The last tests cover the naming helpers and emit without a callback.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/log_watch.h"
#include "tests/support/switching/scripted_switch_env.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/switch_txn.h"

namespace zorvane::core {
namespace {

using test::route;
using test::ScriptedSwitchEnv;

// A route that can switch the monitor and, while another computer shows it,
// still reads and writes it: a verified way back from any input.
display::RouteEntry full(std::string computer, std::string key, uint16_t input) {
  return route(std::move(computer), std::move(key), input, true, true, true);
}

// Projects plan entries to their keys so that order and duplicates can be compared as a list.
std::vector<std::string> keysOf(const SwitchPlan& plan) {
  std::vector<std::string> keys;
  for (const TxnMonitor& m : plan.entries) keys.push_back(m.monitorKey);
  return keys;
}

// Projects each entry's writer (via) in plan order, parallel to keysOf.
std::vector<std::string> viasOf(const SwitchPlan& plan) {
  std::vector<std::string> vias;
  for (const TxnMonitor& m : plan.entries) vias.push_back(m.via);
  return vias;
}

// An empty requested list asks for the automatic list of monitors. Each inactive pair is given
// availability 0 before planning. keys and vias are the expected entries in order, and reasons are
// expected in request order.
struct PlanCase {
  const char* what;
  std::vector<display::RouteEntry> routes;
  std::vector<std::string> requested;
  bool moveInput;
  std::vector<std::pair<std::string, std::string>> inactive;  // (computer, key) not active
  std::vector<std::string> keys;
  std::vector<std::string> vias;
  std::vector<std::string> reasons;
};

TEST(SwitchPlan, CasesOfTheRouteMap) {
  // Appended directly to the monitor key, so the reason reads like "m1: no computer ...".
  const std::string noWriter =
      ": no computer has a verified way to switch this monitor right now (needs reads_when_active + "
      "write_verified and the monitor active).";
  // Observations from the rows. The automatic list keeps only keys with routes for both A and B
  // (m3 is dropped), each once, in the order of A's first entry. The source writes whenever it
  // qualifies, wherever its entry stands. Without it, D is chosen over the earlier C. When both
  // inputs are unknown, only B's reason is given. A target of 0x10F shares the low byte 0x0F with
  // the source, so it is planned without any way back.
  const std::vector<PlanCase> cases = {
      {"source-only routes, input stays",
       {full("A", "m1", 0x0F)}, {}, false, {}, {}, {},
       {"Nothing to switch: no monitor has a route for both computers."}},
      {"source-only routes, input moves: an empty plan that only moves the input",
       {full("A", "m1", 0x0F)}, {}, true, {}, {}, {}, {}},
      {"automatic list: each key once, in the order of the source's first entry",
       {full("A", "m2", 0x0F), full("A", "m1", 0x0F), full("A", "m2", 0x0F), full("B", "m1", 0x11),
        full("B", "m2", 0x11), full("A", "m3", 0x0F)},
       {}, true, {}, {"m2", "m1"}, {"A", "A"}, {}},
      {"the source writes wherever its entry stands",
       {full("C", "m1", 0x12), full("B", "m1", 0x11), full("A", "m1", 0x0F), full("D", "m1", 0x13)},
       {"m1"}, true, {}, {"m1"}, {"A"}, {}},
      {"without the source, the later qualifying computer writes",
       {full("A", "m1", 0x0F), full("C", "m1", 0x12), full("D", "m1", 0x13),
        route("B", "m1", 0x11, true, false)},
       {"m1"}, true, {{"A", "m1"}}, {"m1"}, {"D"}, {}},
      {"an inactive monitor does not qualify its computer",
       {full("A", "m1", 0x0F), full("B", "m1", 0x11)},
       {"m1"}, true, {{"A", "m1"}, {"B", "m1"}}, {}, {}, {"m1" + noWriter}},
      {"no route for the source",
       {full("B", "m1", 0x11)}, {"m1"}, true, {}, {}, {}, {"m1: no route recorded for A."}},
      {"no route for the target",
       {full("A", "m1", 0x0F)}, {"m1"}, true, {}, {}, {}, {"m1: no route recorded for B."}},
      {"both inputs unknown: only the target's reason",
       {route("A", "m1", std::nullopt), route("B", "m1", std::nullopt)}, {"m1"}, true, {}, {}, {},
       {"m1: the input B is cabled to is not known yet."}},
      {"source input unknown",
       {route("A", "m1", std::nullopt), full("B", "m1", 0x11)}, {"m1"}, true, {}, {}, {},
       {"m1: the input A is cabled to is not known yet."}},
      {"nobody verified to write",
       {route("A", "m1", 0x0F, true, false), route("B", "m1", 0x11, false, true)}, {"m1"}, true, {}, {}, {},
       {"m1" + noWriter}},
      {"a key requested twice is planned twice; reasons keep their order",
       {full("A", "m1", 0x0F), full("B", "m1", 0x11)}, {"m1", "mX", "m1", "mY"}, true, {}, {"m1", "m1"},
       {"A", "A"}, {"mX: no route recorded for A.", "mY: no route recorded for A."}},
      {"target input with the source's low byte needs no way back",
       {route("A", "m1", 0x0F), route("B", "m1", 0x10F)}, {"m1"}, true, {}, {"m1"}, {"A"}, {}},
  };
  for (const PlanCase& c : cases) {
    ScriptedSwitchEnv env;
    env.map.entries = c.routes;
    // An availability of 0 marks that computer's view of the monitor as inactive, which
    // disqualifies it as a writer.
    for (const auto& off : c.inactive) env.availability[off] = 0;
    SwitchTxn txn(env);
    SwitchRequest request;
    request.source = "A";
    request.target = "B";
    request.monitors = c.requested;
    request.moveInput = c.moveInput;
    const SwitchPlan plan = txn.plan(request);
    EXPECT_EQ(keysOf(plan), c.keys) << c.what;
    EXPECT_EQ(viasOf(plan), c.vias) << c.what;
    EXPECT_EQ(plan.reasons, c.reasons) << c.what;
    // plan.monitors echoes the request unchanged, duplicates and unknown keys included, even when
    // entries differ.
    EXPECT_EQ(plan.monitors, c.requested) << c.what;
    // Planning only reads the route map; any read, write, lock or sleep would appear in env.calls.
    EXPECT_TRUE(env.calls.empty()) << c.what << ": planning reads or writes nothing";
  }
}

TEST(SwitchPlan, PlannedEntryCarriesInputsAndTheVerifiedWayBack) {
  ScriptedSwitchEnv env;
  // expectedInput keeps A's full 0x10F rather than its low byte, while targetInput comes from B's
  // route.
  env.map.entries = {full("A", "m1", 0x10F), route("B", "m1", 0x11)};
  env.names["m1"] = "Dell U2723QE";
  SwitchTxn txn(env);
  const SwitchPlan plan = txn.plan(SwitchRequest{"A", "B", {}, true, false});
  ASSERT_EQ(plan.entries.size(), 1u);
  const TxnMonitor& m = plan.entries[0];
  EXPECT_EQ(m.monitorName, "Dell U2723QE");
  EXPECT_EQ(m.targetInput, 0x11);
  EXPECT_EQ(m.expectedInput, 0x10F);
  // A and B are both ways back here: A through its full route, and B through a route with default
  // flags.
  EXPECT_EQ(m.returnPathComputers, (std::vector<std::string>{"A", "B"}));
  // Planned entries start uncommitted and unverified; execute fills in committed and verification
  // later.
  EXPECT_EQ(m.requiredStrength, VerifyStrength::Peer);
  EXPECT_FALSE(m.committed);
  EXPECT_EQ(m.verification, VerifyStrength::None);
}

TEST(SwitchPlan, MissingReturnPathRefusesWithTheExplanationOrIsAllowed) {
  ScriptedSwitchEnv env;
  // Only the source can write, and not once it no longer shows the monitor.
  env.map.entries = {route("A", "m1", 0x0F), route("B", "m1", 0x11, false, false), full("A", "m2", 0x0F),
                     route("B", "m2", 0x11)};
  SwitchTxn txn(env);
  SwitchRequest request{"A", "B", {"m1", "m2"}, true, false};
  const SwitchPlan refused = txn.plan(request);
  const display::ReturnPathExplanation why = display::explainReturnPath(env.map, "m1", "A", 0x11);
  ASSERT_FALSE(why.hasReturnPath);
  // The refusal reason is the key, the explanation from explainReturnPath for input 0x11, and a
  // fixed manual-fallback sentence. Only the refused monitor is dropped from the plan.
  EXPECT_EQ(refused.reasons,
            (std::vector<std::string>{"m1: " + why.explanation +
                                      " Manual fallback: Use the monitor's own input button."}));
  EXPECT_EQ(keysOf(refused), (std::vector<std::string>{"m2"}));

  // The override removes the reason and keeps m1, but moves it after m2 with an empty return path.
  request.allowWithoutReturnPath = true;
  const SwitchPlan allowed = txn.plan(request);
  EXPECT_TRUE(allowed.reasons.empty());
  // The monitor nobody can switch back goes last.
  EXPECT_EQ(keysOf(allowed), (std::vector<std::string>{"m2", "m1"}));
  EXPECT_TRUE(allowed.entries[1].returnPathComputers.empty());
}

// The 40 keys cycle through three kinds, so the plan must group them as two ways back, then one,
// then none, each group in request order. That is only true of a stable sort.
// allowWithoutReturnPath is true so the third group is kept.
TEST(SwitchPlan, SortIsStableOverManyMonitors) {
  ScriptedSwitchEnv env;
  std::vector<std::string> requested;
  std::vector<std::string> twoWaysBack, oneWayBack, noWayBack;
  for (int i = 0; i < 40; ++i) {
    const std::string key = "m" + std::to_string(i);
    requested.push_back(key);
    switch (i % 3) {
      case 0:  // both computers can switch it back
        env.map.entries.push_back(full("A", key, 0x0F));
        env.map.entries.push_back(route("B", key, 0x11));
        twoWaysBack.push_back(key);
        break;
      case 1:  // only the target can
        env.map.entries.push_back(route("A", key, 0x0F));
        env.map.entries.push_back(route("B", key, 0x11));
        oneWayBack.push_back(key);
        break;
      default:  // nobody can
        env.map.entries.push_back(route("A", key, 0x0F));
        env.map.entries.push_back(route("B", key, 0x11, false, false));
        noWayBack.push_back(key);
        break;
    }
  }
  SwitchTxn txn(env);
  const SwitchPlan plan = txn.plan(SwitchRequest{"A", "B", requested, true, true});
  std::vector<std::string> expected = twoWaysBack;
  expected.insert(expected.end(), oneWayBack.begin(), oneWayBack.end());
  expected.insert(expected.end(), noWayBack.begin(), noWayBack.end());
  EXPECT_EQ(keysOf(plan), expected);
}

TEST(SwitchTxnNames, StatesStrengthsAndInputCodes) {
  const std::vector<std::pair<int, std::string>> states = {
      {0, "idle"},   {1, "plan"},          {2, "rejected"}, {3, "preflight"}, {4, "aborted"},
      {5, "commit"}, {6, "verify"},        {7, "input_handoff"}, {8, "confirm"}, {9, "done"},
      {10, "revert"}, {11, "reverted"},    {12, "recover"}, {13, "?"},        {-1, "?"}};
  // Any value outside the known range, negative included, is named "?".
  for (const auto& [state, name] : states) EXPECT_EQ(txnStateName(state), name) << state;
  const std::vector<std::pair<int, std::string>> strengths = {
      {0, "none"}, {1, "weak"}, {2, "peer"}, {3, "strong"}, {4, "?"}, {-1, "?"}};
  for (const auto& [strength, name] : strengths) EXPECT_EQ(verifyStrengthName(strength), name) << strength;
  EXPECT_EQ(formatInputCode(0x0F), "0x0F");
  // Only the low byte is printed, as two uppercase hex digits: 0x1A5 becomes "0xA5" and 0 becomes
  // "0x00".
  EXPECT_EQ(formatInputCode(0x1A5), "0xA5");
  EXPECT_EQ(formatInputCode(0x111), "0x11");
  EXPECT_EQ(formatInputCode(0), "0x00");
}

// With a null callback, emit still appends the event and sets result.state. It also logs to the
// "switch" channel as "<state name>: <detail>".
TEST(SwitchTxnNames, EmitWithoutCallbackStillRecordsAndLogs) {
  test::LogWatch watch;
  ScriptedSwitchEnv env;
  SwitchTxn txn(env);
  TxnResult result;
  txn.emit(result, nullptr, TxnState::Revert, "Left: still on 0x0F, nothing to undo");
  ASSERT_EQ(result.events.size(), 1u);
  EXPECT_EQ(result.state, TxnState::Revert);
  EXPECT_EQ(result.events[0].detail, "Left: still on 0x0F, nothing to undo");
  bool logged = false;
  for (const LogEntry& e : watch.entries("switch")) {
    logged = logged || e.message == "revert: Left: still on 0x0F, nothing to undo";
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace zorvane::core
