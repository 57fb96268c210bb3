/*
 * Tests MonitorController::inspect against the scripted backend. Each test scripts answers for VCP
 * 0x10, the capabilities string and VCP 0x60, inspects one monitor, and compares the report with
 * expected text. The report fields checked are the steps, reachability, input-select status, input
 * list, write assessment and notes. Steps and inputs are first flattened to strings, so one vector
 * comparison covers every field of every entry. The backend logs each call it receives, which lets
 * the tests prove that an inspection sends no writes, and sends nothing at all when there is no
 * DDC path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/display/controller/scripted_backend.h"
#include "zorvane/display/monitor_controller.h"

namespace zorvane::display {
namespace {

using test::CountedClock;
using test::ScriptedBackend;
using test::vcp;
using test::vcpOk;
using OS = OperationStatus;

using Fixture = test::ControllerFixture;

// Flattens each step to "key status message", with the status as its enum's integer, so whole step
// sequences compare as string vectors; for example, "ddc_path 0 OS exposes a DDC/CI channel".
std::vector<std::string> stepLines(const InspectionReport& r) {
  std::vector<std::string> out;
  for (const InspectionStep& s : r.steps) out.push_back(s.key + " " + std::to_string(static_cast<int>(s.status)) + " " + s.message);
  return out;
}

// Renders an input as its name plus " listed" and/or " current"; an entry with neither flag is its
// bare name, as in "HDMI 1 (raw 0x0111) current" versus "DisplayPort 1 listed".
std::vector<std::string> inputLines(const InputList& list) {
  std::vector<std::string> out;
  for (const InputEntry& e : list) {
    out.push_back(e.name + (e.listed ? " listed" : "") + (e.current ? " current" : ""));
  }
  return out;
}

// A built-in panel and an external monitor without a channel must both stop after a single failed
// ddc_path step, and they differ only in that step's message.
TEST(Inspection, BuiltInPanelOrNoChannelEndsAtTheFirstStep) {
  for (bool builtIn : {true, false}) {
    Fixture f;
    MonitorInfo m = test::externalMonitor();
    m.builtIn = builtIn;
    // This makes ddcChannel equal to builtIn, so the built-in case still has a channel and must
    // fail on builtIn alone.
    m.ddcChannel = !builtIn ? false : true;
    const InspectionReport r = f.controller.inspect(m);
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].key, "ddc_path");
    EXPECT_EQ(r.steps[0].status, StepStatus::failed);
    EXPECT_EQ(r.steps[0].message, builtIn ? "Built-in panel: DDC/CI not applicable"
                                          : "No DDC/CI channel exposed by the OS for this monitor");
    EXPECT_EQ(r.steps[0].outcome.code, OS::noDdcChannel);
    EXPECT_EQ(r.steps[0].outcome.message, "no DDC path");
    EXPECT_EQ(r.ddc, DdcReachability::noChannel);
    EXPECT_EQ(r.inputSelect, InputSelectStatus::unknown);
    EXPECT_EQ(r.writeAssessment, "not possible: no DDC/CI path");
    // The backend logs every call, so an empty log proves that no probe, capabilities read or
    // input read was attempted.
    EXPECT_TRUE(f.backend.calls.empty()) << "nothing is asked of the monitor";
  }
}

TEST(Inspection, AnsweringMonitorWithItsInputsListed) {
  Fixture f;
  // Scripts a brightness answer for the probe, a capabilities string listing 10, 12 and 60 (the
  // last with values 0F, 11 and 12), and a current input of 0x11.
  f.backend.reads[0x10] = {vcpOk(75)};
  f.backend.caps = {test::capsOk("(prot(monitor)type(lcd)vcp(10 12 60(0F 11 12)))")};
  f.backend.reads[0x60] = {vcpOk(0x11)};
  MonitorInfo m = test::externalMonitor();
  // The checksum status, identity note and warning reappear in the report's notes, in that order.
  m.edid.status = EdidStatus::checksumMismatch;
  m.identityNotes = {"identity note"};
  m.warnings = {"a warning"};
  const InspectionReport r = f.controller.inspect(m);
  // "3 VCP code(s)" counts 10, 12 and 60; only the final assessment step carries status 2, while
  // every earlier step is 0.
  EXPECT_EQ(stepLines(r), (std::vector<std::string>{
                              "ddc_path 0 OS exposes a DDC/CI channel",
                              "ddc_probe 0 Monitor answered Get VCP 0x10 (brightness = 75)",
                              "capabilities 0 3 VCP code(s) listed",
                              "vcp60_listed 0 Input Select (0x60) listed with 3 value(s)",
                              "vcp60_read 0 Current input raw value 0x11",
                              "vcp60_write_assessment 2 likely: 0x60 is listed and readable (not yet tested) \u2014 "
                              "read-only mode, nothing written",
                          }));
  EXPECT_EQ(r.ddc, DdcReachability::answered);
  EXPECT_EQ(r.inputSelect, InputSelectStatus::readable);
  EXPECT_EQ(r.currentInput, std::optional<uint16_t>(0x11));
  EXPECT_FALSE(r.inputsNotReported);
  EXPECT_EQ(inputLines(r.inputs).size(), 3u);
  // Entry 1 is the listed 0x11, the second value in the capabilities list, and it matches the
  // value read back.
  EXPECT_TRUE(r.inputs[1].current);
  EXPECT_EQ(r.notes, (std::vector<std::string>{"EDID checksum_mismatch", "identity note", "a warning"}));
  EXPECT_EQ(r.platform, "test");
  // Only the timestamp's length is pinned, not its content.
  EXPECT_EQ(r.timestamp.size(), 20u);
  EXPECT_TRUE(f.backend.callsStartingWith("write").empty()) << "an inspection never writes";
}

// One table row: the scripted probe, capabilities and 0x60 answers, then the expected
// reachability, input status, rendered inputs, assessment and notes.
struct InspectCase {
  const char* what;
  std::vector<VcpResult> probe;
  CapabilitiesResult caps;
  std::vector<VcpResult> input;
  DdcReachability ddc;
  InputSelectStatus inputSelect;
  std::vector<std::string> inputs;
  std::string assessment;
  std::vector<std::string> notes;
};

TEST(Inspection, ReachabilityInputsAndAssessmentTable) {
  const CapabilitiesResult none{OS::transferFailed, "no caps", {}, "", 1, 0};
  const CapabilitiesResult noChannelCaps{OS::noDdcChannel, "no channel", {}, "", 1, 0};
  const CapabilitiesResult hung{OS::timedOut, "hung", {}, "", 1, 0};
  const std::string notReported =
      "Available inputs are not reported by this monitor. Switch inputs manually and run `monitor inputs --record` "
      "on each to learn them.";
  const std::string inaccurate =
      "Current input value is not in the monitor's own list; its capabilities string may be inaccurate";
  // The rows show four things. A current value of 0x0111 marks the listed 0x11. When 0x11 is not
  // listed, the value is appended as its own entry and the list is doubted. A missing list with a
  // readable 0x60 yields the notReported note. When the probe's status is noDdcChannel, the note
  // quotes the probe's own message.
  const std::vector<InspectCase> cases = {
      {"answers 0x10 but not 0x60, lists 0x0F and 0x11",
       {vcpOk(50)}, test::capsOk("(vcp(10 60(0F 11)))"), {vcp(OS::transferFailed)},
       DdcReachability::answered, InputSelectStatus::unknown, {"DisplayPort 1 listed", "HDMI 1 listed"},
       "unknown: 0x60 listed but could not be read", {}},
      {"current 0x0111 marks the listed 0x11",
       {vcpOk(50)}, test::capsOk("(vcp(60(0F 11)))"), {vcpOk(0x0111)},
       DdcReachability::answered, InputSelectStatus::readable, {"DisplayPort 1 listed", "HDMI 1 listed current"},
       "likely: 0x60 is listed and readable (not yet tested)", {}},
      {"current 0x0111 with only 0x0F listed is added, and the list is doubted",
       {vcpOk(50)}, test::capsOk("(vcp(60(0F)))"), {vcpOk(0x0111)},
       DdcReachability::answered, InputSelectStatus::readable,
       {"DisplayPort 1 listed", "HDMI 1 (raw 0x0111) current"},
       "likely: 0x60 is listed and readable (not yet tested)", {inaccurate}},
      {"0x60 readable but not listed",
       {vcpOk(50)}, test::capsOk("(vcp(10 12))"), {vcpOk(0x0F)},
       DdcReachability::answered, InputSelectStatus::readable, {"DisplayPort 1 current"},
       "unknown: 0x60 readable but not listed (not yet tested)", {notReported}},
      {"no capabilities string, 0x60 readable",
       {vcp(OS::vcpUnsupported)}, none, {vcpOk(0x11)},
       DdcReachability::answered, InputSelectStatus::readable, {"HDMI 1 current"},
       "unknown: 0x60 readable but not listed (not yet tested)", {notReported}},
      {"input select unsupported",
       {vcpOk(50)}, test::capsOk("(vcp(10))"), {vcp(OS::vcpUnsupported)},
       DdcReachability::answered, InputSelectStatus::unsupported, {}, "not supported by this monitor", {}},
      {"the OS reports no channel for all three",
       {vcp(OS::noDdcChannel, 0, "The monitor has no DDC channel")}, noChannelCaps, {vcp(OS::unavailableInSession)},
       DdcReachability::noChannel, InputSelectStatus::unknown, {}, "unknown",
       {"The OS reports no usable DDC/CI channel on this connection (The monitor has no DDC channel)"}},
      {"a channel that never answers",
       {vcp(OS::timedOut)}, hung, {vcp(OS::timedOut)},
       DdcReachability::noAnswer, InputSelectStatus::unknown, {}, "unknown",
       {"DDC/CI path exists but the monitor did not answer. Common causes: DDC/CI disabled in the monitor menu, a "
        "dock/adapter/KVM that blocks DDC, or the monitor is asleep."}},
  };
  for (const InspectCase& c : cases) {
    Fixture f;
    // The vectors are copied into the backend's deques; the backend repeats the last entry, so one
    // failing answer serves every retry.
    f.backend.reads[0x10] = {c.probe.begin(), c.probe.end()};
    f.backend.caps = {c.caps};
    f.backend.reads[0x60] = {c.input.begin(), c.input.end()};
    const InspectionReport r = f.controller.inspect(test::externalMonitor());
    EXPECT_EQ(r.ddc, c.ddc) << c.what;
    EXPECT_EQ(r.inputSelect, c.inputSelect) << c.what;
    EXPECT_EQ(inputLines(r.inputs), c.inputs) << c.what;
    EXPECT_EQ(r.writeAssessment, c.assessment) << c.what;
    EXPECT_EQ(r.notes, c.notes) << c.what;
    // The last step's message is always the assessment followed by the read-only suffix.
    EXPECT_EQ(r.steps.back().message, c.assessment + " \u2014 read-only mode, nothing written") << c.what;
  }
}

TEST(Inspection, StepTextsOfFailuresAndWarnings) {
  Fixture f;
  // transferFailed is retried, so with default settings the probe's step reports three attempts
  // and keeps the backend's "I2C error" in its outcome.
  f.backend.reads[0x10] = {vcp(OS::transferFailed, 0, "I2C error")};
  f.backend.caps = {test::capsOk("(vcp(10 60(0F 11) 62")};  // unclosed: parse warnings
  f.backend.reads[0x60] = {vcpOk(0x0F)};
  const InspectionReport r = f.controller.inspect(test::externalMonitor());
  ASSERT_GE(r.steps.size(), 5u);
  EXPECT_EQ(r.steps[1].message, "No valid answer to Get VCP 0x10 after 3 attempt(s)");
  EXPECT_EQ(r.steps[1].outcome.message, "I2C error");
  EXPECT_NE(r.steps[2].message.find(" (with parse warnings)"), std::string::npos);
  bool capabilityNote = false;
  // rfind(prefix, 0) == 0 is a starts-with test, so any note beginning "Capabilities: " passes.
  for (const std::string& n : r.notes) capabilityNote = capabilityNote || n.rfind("Capabilities: ", 0) == 0;
  EXPECT_TRUE(capabilityNote);

  // Without a capabilities string, step 2 reports the fallback and step 3 says no list exists.
  // Step 4 splits 0x1F11 into low byte 0x11 and high byte 0x1F.
  Fixture g;
  g.backend.reads[0x10] = {vcpOk(1)};
  g.backend.caps = {CapabilitiesResult{OS::transferFailed, "x", {}, "", 1, 0}};
  g.backend.reads[0x60] = {vcpOk(0x1F11)};
  const InspectionReport h = g.controller.inspect(test::externalMonitor());
  EXPECT_EQ(h.steps[2].message, "Capabilities string not available; falling back to conservative discovery");
  EXPECT_EQ(h.steps[3].message, "No capabilities string");
  EXPECT_EQ(h.steps[4].message,
            "Current input raw value 0x1F11 (low byte 0x11; high byte looks vendor-specific)");

  // A list holding only 0x10 makes step 3 say that 0x60 is unlisted but will still be read.
  Fixture n;
  n.backend.reads[0x10] = {vcpOk(1)};
  n.backend.caps = {test::capsOk("(vcp(10))")};
  n.backend.reads[0x60] = {vcpOk(0x0F)};
  EXPECT_EQ(n.controller.inspect(test::externalMonitor()).steps[3].message,
            "Input Select (0x60) not listed in capabilities; will still attempt a read (lists are sometimes "
            "incomplete)");
}

}  // namespace
}  // namespace zorvane::display
