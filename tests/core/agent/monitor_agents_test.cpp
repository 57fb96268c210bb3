// Three agents, each a process of its own, sharing simulated monitors: what
// peers learn of each other's monitors, user switches, relays through a
// peer, switch-back, the monitor that follows the keyboard, and scenes that
// switch monitor inputs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "platform/sim/monitors/sim_monitors.h"
#include "tests/support/agent/agent_trio.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/json.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// The refusal while monitor writes are off, without its full stop; it names the Settings switch.
const std::string kWritesOff =
    "Monitor input switching is disabled. Turn on \"Allow DDC/CI monitor switching\" in Settings first";
constexpr char kDellEdid[] = "DEL2005-0771A94A1DAD.hex";
constexpr char kLgEdid[] = "GSM0001-0381DC198A8B.hex";

// The identity keys of the computer's local monitors once count of them are
// active, in key order.
std::vector<std::string> activeKeys(TrioAgent& agent, std::size_t count) {
  std::vector<std::string> keys;
  (void)agent.waitMonitors(
      [&](const json::Value& m) {
        keys.clear();
        for (const json::Value& local : jsonMember(m, "local").asArray()) {
          if (jsonMember(local, "availability").intValue() == 1) keys.push_back(jsonMember(local, "id").stringValue());
        }
        return keys.size() == count;
      },
      20s);
  return keys;
}

// Whether the peer announces the monitor with this availability (1: its own
// cable reaches it, 2: only through another computer) within timeout.
bool announcedAs(TrioAgent& agent, const std::string& peer, const std::string& key, int64_t availability,
                 std::chrono::milliseconds timeout) {
  return agent
      .waitMonitors(
          [&](const json::Value& v) {
            const json::Value& monitor = jsonMember(jsonMember(jsonMember(v, "remote"), peer), key);
            return jsonMember(monitor, "availability").intValue() == availability;
          },
          timeout)
      .has_value();
}

std::vector<int64_t> ints(const json::Value& array) {
  std::vector<int64_t> out;
  for (const json::Value& v : array.asArray()) out.push_back(v.intValue());
  return out;
}

// The input writes (VCP 0x60) a computer made, as the journal has them, in
// order.
std::vector<platform::sim::SimJournalEntry> inputWriteEntries(const AgentTrio& trio, const std::string& computer) {
  std::vector<platform::sim::SimJournalEntry> writes;
  auto journal = platform::sim::readSimMonitorJournal(trio.dir() / "world.journal");
  if (!journal) return writes;
  for (const platform::sim::SimJournalEntry& e : *journal) {
    if (e.op == "write" && e.computer == computer && e.code == 0x60) writes.push_back(e);
  }
  return writes;
}

// The inputs a computer wrote, in order.
std::vector<uint32_t> inputWrites(const AgentTrio& trio, const std::string& computer) {
  std::vector<uint32_t> writes;
  for (const platform::sim::SimJournalEntry& e : inputWriteEntries(trio, computer)) {
    if (e.value) writes.push_back(*e.value);
  }
  return writes;
}

// The DELL of the sample devices (scripts/run --sim) as one computer's cable
// to a monitor shared with others: it takes 1.5 s to act on an input write
// and stops answering a cable whose input it no longer shows.
std::string sampleDell(const std::string& cableInput, const std::string& shows) {
  const std::optional<json::Value> samples = json::parse(
      readText(std::filesystem::path(ZV_SOURCE_DIR) / "tests/platform/sim/fixtures/samples/monitors.json"), nullptr);
  if (!samples) return "{}";
  json::Value dell = samples->find("monitors")->asArray().at(0);  // shares the parsed tree
  dell.set("shared_id", json::Value("sample-dell"));
  dell.set("input", json::Value(cableInput));
  json::Value vcp = *dell.find("vcp");
  json::Value input = *vcp.find("0x60");
  input.set("current", json::Value(shows));
  return dell.dump(false);
}

// The journal's result of every VCP 0x60 write of a computer, in order.
std::vector<std::string> inputWriteResults(const AgentTrio& trio, const std::string& computer) {
  std::vector<std::string> results;
  for (const platform::sim::SimJournalEntry& e : inputWriteEntries(trio, computer)) results.push_back(e.result);
  return results;
}

// A and B cabled to one DELL that answers only the cable whose input it
// shows; it shows 0x0F at first.
std::vector<std::pair<std::string, std::string>> cablesAnsweredWhenShown(const std::string& inputA,
                                                                         const std::string& inputB) {
  return {{"A", worldFixture("A", {sharedMonitorEntry("dell", "office-dell", kDellEdid, inputA,
                                                      R"(, "off_input": {})", "0x0F")})},
          {"B", worldFixture("B", {sharedMonitorEntry("dell", "office-dell", kDellEdid, inputB,
                                                      R"(, "off_input": {})", "0x0F")})}};
}

TEST(MonitorAgentsEndToEnd, PeersLearnMonitorsAndAUserSwitchMovesTheSharedOne) {
  AgentTrio trio({{"A", worldFixture("A", {sharedMonitorEntry("dell", "office-dell", kDellEdid, "0x0F")})},
                  {"B", worldFixture("B", {sharedMonitorEntry("dell", "office-dell", kDellEdid, "0x11")})},
                  {"C", worldFixture("C", {sharedMonitorEntry("dell", "office-dell", kDellEdid, "0x12")})}});
  ASSERT_TRUE(trio.ok()) << trio.transcripts();
  TrioAgent& a = trio[0];
  TrioAgent& b = trio[1];

  // Within 8 s B knows A's monitor, its name and its inputs.
  std::string key;
  const std::optional<json::Value> seen = b.waitMonitors(
      [&](const json::Value& m) {
        for (const auto& [k, v] : jsonMember(jsonMember(m, "remote"), a.id).asObject()) {
          if (ints(jsonMember(v, "inputs")) == std::vector<int64_t>{0x0F, 0x11, 0x12}) key = k;
        }
        return !key.empty();
      },
      8s);
  ASSERT_TRUE(seen) << trio.transcripts();
  EXPECT_EQ(key.size(), 16u);
  EXPECT_FALSE(jsonMember(jsonMember(jsonMember(jsonMember(*seen, "remote"), a.id), key), "name").stringValue().empty());
  EXPECT_EQ(activeKeys(a, 1), std::vector<std::string>{key});  // the same identity key on every computer

  EXPECT_EQ(a.ask("switch " + key + " 0x11"), "error " + kWritesOff + ".");
  ASSERT_EQ(a.ask("writes on"), "ok writes");
  ASSERT_EQ(a.ask("switch " + key + " 0x11"), "ok switch");
  const json::Value sw = a.settledSwitch();
  EXPECT_EQ(jsonMember(sw, "state").intValue(), 2) << sw.dump(false);
  EXPECT_EQ(jsonMember(sw, "result").stringValue(), "writable_verified");
  EXPECT_EQ(jsonMember(sw, "from").intValue(), 0x0F);
  EXPECT_EQ(trio.input(0, "dell"), 0x11u);
  EXPECT_THAT(inputWrites(trio, "A"), ElementsAre(0x11u));
}

TEST(MonitorAgentsEndToEnd, RelayThroughThePeerWhoseCableCanSwitch) {
  // A's cable carries no DDC/CI; B's does and is the one shown; C is not
  // cabled to this monitor.
  AgentTrio trio(
      {{"A", worldFixture("A", {sharedMonitorEntry("dell", "office-dell", kDellEdid, "0x0F", R"(, "ddc": false)",
                                                   "0x11")})},
       {"B", worldFixture("B", {sharedMonitorEntry("dell", "office-dell", kDellEdid, "0x11", "", "0x11")})},
       {"C", worldFixture("C", {})}});
  ASSERT_TRUE(trio.ok()) << trio.transcripts();
  TrioAgent& a = trio[0];
  TrioAgent& b = trio[1];
  const std::string key = activeKeys(b, 1).at(0);
  ASSERT_EQ(b.ask("writes on"), "ok writes");
  ASSERT_TRUE(announcedAs(a, b.id, key, 1, 15s));

  // Relayed even though A itself has writes off: B applies its own setting.
  ASSERT_EQ(a.ask("switch " + key + " 0x0F"), "ok switch");
  json::Value sw = a.settledSwitch();
  EXPECT_EQ(jsonMember(sw, "state").intValue(), 2) << sw.dump(false);
  EXPECT_EQ(jsonMember(sw, "result").stringValue(), "relayed");
  EXPECT_EQ(jsonMember(sw, "message").stringValue(), "Via B: Verified: monitor now reports 0x0F.");
  EXPECT_EQ(jsonMember(sw, "from").intValue(), 0x11);  // as B announced it
  EXPECT_EQ(trio.input(1, "dell"), 0x0Fu);
  EXPECT_THAT(inputWrites(trio, "B"), ElementsAre(0x0Fu));
  EXPECT_TRUE(inputWrites(trio, "A").empty());

  // B turns writes off: the relay is refused there, and nothing is written.
  ASSERT_EQ(b.ask("writes off"), "ok writes");
  ASSERT_EQ(a.ask("switch " + key + " 0x12"), "ok switch");
  sw = a.settledSwitch();
  EXPECT_EQ(jsonMember(sw, "state").intValue(), 3) << sw.dump(false);
  EXPECT_EQ(jsonMember(sw, "result").stringValue(), "relay_failed");
  EXPECT_EQ(jsonMember(sw, "message").stringValue(), "Via B: monitor writes are disabled on this computer");
  EXPECT_EQ(trio.input(1, "dell"), 0x0Fu);
  EXPECT_THAT(inputWrites(trio, "B"), ElementsAre(0x0Fu));
}

TEST(MonitorAgentsEndToEnd, RelayToAPeerKilledMidSwitchEndsAfterTwentyFiveSeconds) {
  // B's monitor takes 4 s to answer a write: time enough to kill B under it.
  AgentTrio trio(
      {{"A", worldFixture("A", {sharedMonitorEntry("dell", "office-dell", kDellEdid, "0x0F", R"(, "ddc": false)")})},
       {"B", worldFixture("B", {sharedMonitorEntry("dell", "office-dell", kDellEdid, "0x11",
                                                   R"(, "faults": {"write": {"delay_ms": 4000}})")})},
       {"C", worldFixture("C", {})}});
  ASSERT_TRUE(trio.ok()) << trio.transcripts();
  TrioAgent& a = trio[0];
  TrioAgent& b = trio[1];
  const std::string key = activeKeys(b, 1).at(0);
  ASSERT_EQ(b.ask("writes on"), "ok writes");
  ASSERT_TRUE(announcedAs(a, b.id, key, 1, 15s));

  ASSERT_EQ(a.ask("switch " + key + " 0x0F"), "ok switch");
  ASSERT_TRUE(waitFor([&] { return !inputWrites(trio, "B").empty(); }, 20s));
  b.child->signal(SIGKILL);
  (void)b.child->wait(10s);
  const json::Value sw = a.settledSwitch(40s);
  EXPECT_EQ(jsonMember(sw, "state").intValue(), 3) << sw.dump(false);
  EXPECT_EQ(jsonMember(sw, "result").stringValue(), "relay_failed");
  EXPECT_EQ(jsonMember(sw, "message").stringValue(), "Via B: B did not answer within 25 s.");
}

TEST(MonitorAgentsEndToEnd, SwitchBackRestoresTheInputOnlyWithWritesOn) {
  AgentTrio trio({{"A", worldFixture("A", {sharedMonitorEntry("dell", "office-dell", kDellEdid, "0x0F")})},
                  {"B", worldFixture("B", {sharedMonitorEntry("dell", "office-dell", kDellEdid, "0x11")})}});
  ASSERT_TRUE(trio.ok()) << trio.transcripts();
  TrioAgent& a = trio[0];
  const std::string key = activeKeys(a, 1).at(0);
  EXPECT_EQ(a.ask("switch-back"), "error Nothing to switch back.");
  ASSERT_EQ(a.ask("writes on"), "ok writes");
  ASSERT_EQ(a.ask("switch " + key + " 0x11"), "ok switch");
  ASSERT_EQ(jsonMember(a.settledSwitch(), "state").intValue(), 2);
  ASSERT_EQ(trio.input(0, "dell"), 0x11u);

  ASSERT_EQ(a.ask("writes off"), "ok writes");
  EXPECT_EQ(a.ask("switch-back"), "error " + kWritesOff + ".");
  EXPECT_EQ(trio.input(0, "dell"), 0x11u);
  EXPECT_EQ(jsonMember(a.settledSwitch(), "state").intValue(), 2);

  ASSERT_EQ(a.ask("writes on"), "ok writes");
  ASSERT_EQ(a.ask("switch-back"), "ok switch-back");
  const json::Value sw = a.settledSwitch();
  EXPECT_EQ(jsonMember(sw, "state").intValue(), 5) << sw.dump(false);
  EXPECT_EQ(jsonMember(sw, "final").intValue(), 0x0F);
  EXPECT_EQ(trio.input(0, "dell"), 0x0Fu);
  EXPECT_THAT(inputWrites(trio, "A"), ElementsAre(0x11u, 0x0Fu));
}

TEST(MonitorAgentsEndToEnd, MonitorFollowsTheKeyboardFromComputerToComputer) {
  AgentTrio trio({{"A", worldFixture("A", {sharedMonitorEntry("dell", "office-dell", kDellEdid, "0x0F")})},
                  {"B", worldFixture("B", {sharedMonitorEntry("dell", "office-dell", kDellEdid, "0x11")})},
                  {"C", worldFixture("C", {sharedMonitorEntry("dell", "office-dell", kDellEdid, "0x12")})}});
  ASSERT_TRUE(trio.ok()) << trio.transcripts();
  TrioAgent& a = trio[0];
  TrioAgent& b = trio[1];
  TrioAgent& c = trio[2];
  const std::string key = activeKeys(a, 1).at(0);
  ASSERT_EQ(a.ask("writes on"), "ok writes");
  ASSERT_EQ(a.ask("follow " + key + " Dell 0x0F " + b.id + "=0x11 " + c.id + "=0x12"), "ok follow");
  // Both peers can take keyboard and mouse.
  ASSERT_TRUE(waitFor(
      [&] {
        const json::Value remote = jsonMember(a.snapshot(), "remote");
        return jsonMember(jsonMember(remote, b.id), "inputReady").boolValue() &&
               jsonMember(jsonMember(remote, c.id), "inputReady").boolValue();
      },
      15s));

  const std::pair<TrioAgent*, uint32_t> steps[] = {{&b, 0x11}, {&c, 0x12}, {nullptr, 0x0F}};
  for (const auto& [to, input] : steps) {
    SCOPED_TRACE(to ? to->name : "A");
    ASSERT_EQ(a.ask(to ? "focus " + to->id : "focus local"), "ok focus");
    ASSERT_TRUE(waitFor([&] { return trio.input(0, "dell") == input; }, 15s)) << trio.transcripts();
    EXPECT_EQ(jsonMember(a.settledSwitch(), "state").intValue(), 2);
  }
  // Control passed from B to C straight: the monitor never went back to A's
  // input in between.
  EXPECT_THAT(inputWrites(trio, "A"), ElementsAre(0x11u, 0x12u, 0x0Fu));
}

TEST(MonitorAgentsEndToEnd, SceneSwitchesItsMonitorsFirstAndUndoesThemWhenALaterStepFails) {
  const auto computer = [](const std::string& name, const std::string& input) {
    return worldFixture(name, {sharedMonitorEntry("dell", "office-dell", kDellEdid, input),
                               sharedMonitorEntry("lg", "office-lg", kLgEdid, input,
                                                  R"(, "source_device_name": "\\\\.\\DISPLAY2")")});
  };
  AgentTrio trio({{"A", computer("A", "0x0F")}, {"B", computer("B", "0x11")}});
  ASSERT_TRUE(trio.ok()) << trio.transcripts();
  TrioAgent& a = trio[0];
  const std::vector<std::string> keys = activeKeys(a, 2);
  ASSERT_EQ(keys.size(), 2u);
  ASSERT_EQ(a.ask("writes on"), "ok writes");
  // No audio device of that name: the scene fails after its monitor inputs.
  ASSERT_EQ(a.ask("monitor-scene desk local no-such-speaker " + keys[0] + "=0x11 " + keys[1] + "=0x11"),
            "ok monitor-scene");
  ASSERT_EQ(a.ask("scene desk"), "ok scene");
  const std::optional<json::Value> done = a.waitMonitors(
      [](const json::Value& m) {
        return !jsonMember(m, "sceneRunning").boolValue() && jsonMember(m, "lastScene").kind() == json::ValueKind::Object;
      },
      60s);
  ASSERT_TRUE(done) << trio.transcripts();
  const json::Value& scene = jsonMember(*done, "lastScene");
  EXPECT_FALSE(jsonMember(scene, "ok").boolValue());
  EXPECT_EQ(jsonMember(scene, "summary").stringValue(),
            "Scene \"desk\" not activated: audio output: audio switching not supported here; changes were undone");
  const json::Array& steps = jsonMember(scene, "steps").asArray();
  ASSERT_EQ(steps.size(), 3u) << scene.dump(false);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(jsonMember(steps[i], "name").stringValue(), "monitor");
    EXPECT_TRUE(jsonMember(steps[i], "ok").boolValue());
    EXPECT_TRUE(jsonMember(steps[i], "undone").boolValue()) << scene.dump(false);
  }
  EXPECT_EQ(jsonMember(steps[2], "name").stringValue(), "audio-output");
  EXPECT_FALSE(jsonMember(steps[2], "ok").boolValue());
  // Both switched first, then both back, the last one first.
  const json::Array& events = jsonMember(*done, "sceneEvents").asArray();
  ASSERT_GE(events.size(), 4u);
  EXPECT_THAT(jsonMember(events[0], "detail").stringValue(), StartsWith("Switching display "));
  EXPECT_THAT(jsonMember(events[1], "detail").stringValue(), StartsWith("Switching display "));
  EXPECT_EQ(trio.input(0, "dell"), 0x0Fu);
  EXPECT_EQ(trio.input(0, "lg"), 0x0Fu);
  EXPECT_EQ(inputWrites(trio, "A").size(), 4u);

  // With writes off each monitor input is refused; the rest of the scene
  // still runs, and the summary says a display did not switch.
  ASSERT_EQ(a.ask("writes off"), "ok writes");
  ASSERT_EQ(a.ask("scene desk"), "ok scene");
  const std::optional<json::Value> refused = a.waitMonitors(
      [](const json::Value& m) {
        return !jsonMember(m, "sceneRunning").boolValue() &&
               jsonMember(jsonMember(m, "lastScene"), "summary").stringValue().starts_with("A display");
      },
      60s);
  ASSERT_TRUE(refused) << trio.transcripts();
  const json::Value& again = jsonMember(*refused, "lastScene");
  EXPECT_EQ(jsonMember(again, "summary").stringValue(),
            "A display did not switch. Scene \"desk\" not activated: display " + keys[0].substr(0, 8) +
                " -> 0x11: " + kWritesOff + "; nothing was changed");
  const json::Array& refusedSteps = jsonMember(again, "steps").asArray();
  ASSERT_EQ(refusedSteps.size(), 3u);
  EXPECT_FALSE(jsonMember(refusedSteps[0], "ok").boolValue());
  EXPECT_EQ(jsonMember(refusedSteps[0], "message").stringValue(),
            "display " + keys[0].substr(0, 8) +
                " -> 0x11: " + kWritesOff + ".");
  EXPECT_EQ(inputWrites(trio, "A").size(), 4u);
}

TEST(MonitorAgentsEndToEnd, RelayAndSwitchBackWithTheSampleMonitorEndVerifiedWhereTheMonitorIsSeen) {
  // The sample DELL cabled to A on 0x11 and to B on 0x0F, showing B: B has
  // it active, A's cable is silent. A switch to A's input goes through B,
  // whose cable the monitor then leaves; A's own cable reads it.
  AgentTrio trio({{"A", worldFixture("A", {sampleDell("0x11", "0x0F")})},
                  {"B", worldFixture("B", {sampleDell("0x0F", "0x0F")})}});
  ASSERT_TRUE(trio.ok()) << trio.transcripts();
  TrioAgent& a = trio[0];
  TrioAgent& b = trio[1];
  const std::string key = activeKeys(b, 1).at(0);
  ASSERT_EQ(b.ask("writes on"), "ok writes");
  ASSERT_EQ(a.ask("writes on"), "ok writes");
  ASSERT_TRUE(announcedAs(a, b.id, key, 1, 15s));

  ASSERT_EQ(a.ask("switch " + key + " 0x11"), "ok switch");
  json::Value sw = a.settledSwitch();
  EXPECT_EQ(jsonMember(sw, "state").intValue(), 2) << sw.dump(false);
  EXPECT_EQ(jsonMember(sw, "result").stringValue(), "relayed");
  EXPECT_EQ(jsonMember(sw, "message").stringValue(), "Via B: Verified: monitor now reports 0x11 to this computer.");
  EXPECT_EQ(trio.input(0, "dell"), 0x11u);
  EXPECT_THAT(inputWrites(trio, "B"), ElementsAre(0x11u));
  // Both views follow at once, not two 3 s passes later: A reaches the
  // monitor now, B no longer does. 4 s leave a loaded machine room for the
  // announcement and the questions that read it; two passes take 6 s.
  EXPECT_TRUE(announcedAs(b, a.id, key, 1, 4s));
  EXPECT_TRUE(announcedAs(a, b.id, key, 2, kOutcomeWait));

  // The switch back goes out on A's own cable, which the monitor leaves in
  // turn; B reads the input it comes back to.
  ASSERT_EQ(a.ask("switch-back"), "ok switch-back");
  sw = a.settledSwitch();
  EXPECT_EQ(jsonMember(sw, "state").intValue(), 5) << sw.dump(false);
  EXPECT_EQ(jsonMember(sw, "result").stringValue(), "writable_verified");
  EXPECT_EQ(jsonMember(sw, "message").stringValue(), "Verified: monitor now reports 0x0F to B.");
  EXPECT_EQ(trio.input(1, "dell"), 0x0Fu);
  EXPECT_THAT(inputWrites(trio, "A"), ElementsAre(0x0Fu));
}

TEST(MonitorAgentsEndToEnd, AMonitorNoComputerReadsAfterTheSwitchStaysUnverified) {
  // The monitor is switched to 0x12, which no computer of the world is
  // cabled to, and it answers only the cable it shows: nobody can read it
  // back.
  AgentTrio trio(cablesAnsweredWhenShown("0x11", "0x0F"));
  ASSERT_TRUE(trio.ok()) << trio.transcripts();
  TrioAgent& a = trio[0];
  TrioAgent& b = trio[1];
  const std::string key = activeKeys(b, 1).at(0);
  ASSERT_EQ(b.ask("writes on"), "ok writes");
  ASSERT_TRUE(announcedAs(a, b.id, key, 1, 15s));
  ASSERT_EQ(a.ask("switch " + key + " 0x12"), "ok switch");
  const json::Value sw = a.settledSwitch();
  EXPECT_EQ(jsonMember(sw, "state").intValue(), 2) << sw.dump(false);
  EXPECT_THAT(jsonMember(sw, "message").stringValue(),
              StartsWith("Via B: Unverified: the write was accepted but the monitor stopped answering"));
  EXPECT_EQ(trio.input(1, "dell"), 0x12u);
}

TEST(MonitorAgentsEndToEnd, SwitchesOneSecondApartFollowTheMonitorFromComputerToComputer) {
  // Each cable goes silent once the monitor leaves its input, so every
  // switch moves where the monitor can be reached; the next one, a second
  // later, must already know.
  AgentTrio trio(cablesAnsweredWhenShown("0x0F", "0x11"));
  ASSERT_TRUE(trio.ok()) << trio.transcripts();
  TrioAgent& a = trio[0];
  TrioAgent& b = trio[1];
  const std::string key = activeKeys(a, 1).at(0);
  ASSERT_EQ(a.ask("writes on"), "ok writes");
  ASSERT_EQ(b.ask("writes on"), "ok writes");
  ASSERT_TRUE(announcedAs(b, a.id, key, 1, 15s));

  struct Step {
    TrioAgent* from;
    const char* input;
    uint32_t shows;
    const char* message;
  };
  const Step steps[] = {
      {&a, "0x11", 0x11, "Verified: monitor now reports 0x11 to B."},          // on A's cable, read by B
      {&a, "0x0F", 0x0F, "Via B: Verified: monitor now reports 0x0F to this computer."},  // through B
      {&b, "0x11", 0x11, "Via A: Verified: monitor now reports 0x11 to this computer."},  // from B, through A
      {&b, "0x0F", 0x0F, "Verified: monitor now reports 0x0F to A."},          // on B's cable, read by A
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.from->name + " -> " + step.input);
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(step.from->ask("switch " + key + " " + step.input), "ok switch");
    const json::Value sw = step.from->settledSwitch();
    EXPECT_EQ(jsonMember(sw, "state").intValue(), 2) << sw.dump(false);
    EXPECT_EQ(jsonMember(sw, "message").stringValue(), step.message) << trio.transcripts();
    EXPECT_EQ(trio.input(0, "dell"), step.shows);
  }
  // Every write was one a cable carried: none was refused or sent to a
  // cable the monitor had left.
  std::vector<std::string> results = inputWriteResults(trio, "A");
  for (const std::string& r : inputWriteResults(trio, "B")) results.push_back(r);
  EXPECT_THAT(results, ::testing::Each(std::string("ok")));
  EXPECT_EQ(results.size(), 4u);
}

TEST(MonitorAgentsEndToEnd, ASceneWhoseSwitchBackFailsNamesTheMonitorLeftSwitched) {
  // The monitor answers only the cable it shows. The scene switches it from
  // A's input to B's, then fails; switching it back must go through B,
  // whose writes are off, so it stays on B's input.
  AgentTrio trio(cablesAnsweredWhenShown("0x0F", "0x11"));
  ASSERT_TRUE(trio.ok()) << trio.transcripts();
  TrioAgent& a = trio[0];
  TrioAgent& b = trio[1];
  const std::string key = activeKeys(a, 1).at(0);
  ASSERT_EQ(a.ask("writes on"), "ok writes");
  ASSERT_TRUE(announcedAs(a, b.id, key, 2, 15s));
  ASSERT_EQ(a.ask("monitor-scene desk local no-such-speaker " + key + "=0x11"), "ok monitor-scene");
  ASSERT_EQ(a.ask("scene desk"), "ok scene");
  const std::optional<json::Value> done = a.waitMonitors(
      [](const json::Value& m) {
        return !jsonMember(m, "sceneRunning").boolValue() && jsonMember(m, "lastScene").kind() == json::ValueKind::Object;
      },
      90s);
  ASSERT_TRUE(done) << trio.transcripts();
  const json::Value& scene = jsonMember(*done, "lastScene");
  EXPECT_FALSE(jsonMember(scene, "ok").boolValue());
  const std::string summary = jsonMember(scene, "summary").stringValue();
  EXPECT_THAT(summary, StartsWith("Scene \"desk\" not activated: audio output: audio switching not supported here; "
                                  "not undone: "));
  EXPECT_THAT(summary, ::testing::EndsWith(" left on 0x11 (Via B: monitor writes are disabled on this computer)"));
  EXPECT_THAT(summary, ::testing::Not(::testing::HasSubstr("changes were undone")));
  const json::Array& steps = jsonMember(scene, "steps").asArray();
  ASSERT_FALSE(steps.empty());
  EXPECT_TRUE(jsonMember(steps[0], "ok").boolValue());
  EXPECT_FALSE(jsonMember(steps[0], "undone").boolValue());
  EXPECT_EQ(trio.input(0, "dell"), 0x11u);
  EXPECT_THAT(inputWrites(trio, "A"), ElementsAre(0x11u));
  EXPECT_TRUE(inputWrites(trio, "B").empty());
}

}  // namespace
}  // namespace zorvane::test
