/*
 * Tests MonitorController::switchInputVerified against a scripted backend and a counted clock, so
 * every backend call and every sleep can be checked exactly. A switch first decides from the
 * inspection report, the observed list and SwitchOptions whether to write at all, and a refusal or
 * an already-there answer touches no backend. Otherwise it writes VCP 0x60 once, then waits a
 * settle time and a verify delay and polls read-backs until the target shows or the window ends.
 * VerifyHooks can ask another connection when this one is silent and can run caller work between
 * waits. Each SwitchResult carries a status, message, error, the inputs before and after, and the
 * steps taken.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/display/controller/scripted_backend.h"
#include "zorvane/display/monitor_controller.h"
#include "zorvane/display/read_only_backend.h"

namespace zorvane::display {
namespace {

using test::CountedClock;
using test::ScriptedBackend;
using test::vcp;
using test::vcpOk;
using OS = OperationStatus;

using Fixture = test::ControllerFixture;

// A report of a monitor that answered, showing 0x0F, listing 0x0F and 0x12.
InspectionReport answeringReport() {
  // Tests change a copy of this report to build their cases. 0x11 is absent from it, so a switch
  // to 0x11 needs an observed entry or allowUnlisted, while 0x12 passes as listed.
  InspectionReport r;
  r.monitor = test::externalMonitor();
  r.ddc = DdcReachability::answered;
  r.inputSelect = InputSelectStatus::readable;
  r.currentInput = 0x0F;
  r.inputs.add(0x0F).listed = true;
  r.inputs.add(0x12).listed = true;
  r.inputs.add(0x0F).current = true;
  return r;
}

// Every case targets 0x11, which all three reports leave unlisted, so the DDC and Input Select
// refusals are shown to win over the not-listed one. A refusal must leave the backend untouched
// and record no step, yet still echo the target.
TEST(VerifiedSwitch, RefusalsWriteNothingAndAddNoStep) {
  struct Case {
    const char* what;
    InspectionReport report;
    // The status differs per refusal: unknown when DDC did not answer, unsupported from the
    // report, and notTested when only the listing blocks the write.
    InputSelectStatus status;
    std::string message;
    std::string error;
  };
  InspectionReport silent = answeringReport();
  silent.ddc = DdcReachability::noAnswer;
  InspectionReport unsupported = answeringReport();
  unsupported.inputSelect = InputSelectStatus::unsupported;
  const std::vector<Case> cases = {
      {"did not answer", silent, InputSelectStatus::unknown, "Refused: DDC/CI did not respond during inspection.",
       "DDC/CI is not working for this monitor"},
      {"unsupported", unsupported, InputSelectStatus::unsupported,
       "Refused: monitor reports Input Select (0x60) unsupported.", "Input Select unsupported"},
      {"never listed nor observed", answeringReport(), InputSelectStatus::notTested,
       "Refused: 0x11 is not an input this monitor reported or that Zorvane has observed. Record inputs first, or "
       "pass --allow-unlisted if you accept the risk.",
       "value not reported by monitor nor previously observed"},
  };
  for (const Case& c : cases) {
    // A fresh fixture per case, so backend.calls holds only this case's traffic.
    Fixture f;
    const SwitchResult r = f.controller.switchInputVerified(test::externalMonitor(), 0x11, c.report, {}, {});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
    EXPECT_EQ(r.error.code, OS::refused) << c.what;
    EXPECT_EQ(r.error.message, c.error) << c.what;
    EXPECT_TRUE(r.steps.empty()) << c.what;
    EXPECT_TRUE(f.backend.calls.empty()) << c.what;
    EXPECT_EQ(r.target, 0x11) << c.what;
  }
}

TEST(VerifiedSwitch, ObservedOrAllowedValuesAreWritten) {
  {
    Fixture f;  // seen on this monitor before (0x0111 matches 0x11 by its low byte)
    InputList observed;
    observed.add(0x0111).observed = true;
    // The read-back script answers the target, so the switch ends verified.
    f.backend.reads[0x60] = {vcpOk(0x11)};
    const SwitchResult r = f.controller.switchInputVerified(test::externalMonitor(), 0x11, answeringReport(), observed, {});
    EXPECT_EQ(r.status, InputSelectStatus::writableVerified);
  }
  {
    Fixture f;  // an entry without any flag does not count
    InputList unflagged;
    // add without setting listed or observed leaves the entry counting as neither, so 0x11 stays
    // unknown and the switch is refused.
    unflagged.add(0x11);
    const SwitchResult r =
        f.controller.switchInputVerified(test::externalMonitor(), 0x11, answeringReport(), unflagged, {});
    EXPECT_EQ(r.error.code, OS::refused);
  }
  {
    Fixture f;  // the caller accepts the risk
    f.backend.reads[0x60] = {vcpOk(0x11)};
    // SwitchOptions{true, false} sets allowUnlisted, the first field, and leaves forceWrite off,
    // so the unlisted 0x11 is written.
    const SwitchResult r =
        f.controller.switchInputVerified(test::externalMonitor(), 0x11, answeringReport(), {}, SwitchOptions{true, false});
    // Exactly one write for one switch; the log entry names the monitor and 0x60=0x11.
    EXPECT_EQ(f.backend.callsStartingWith("write"), (std::vector<std::string>{"write win:1:0 0x60=0x11"}));
    EXPECT_EQ(r.status, InputSelectStatus::writableVerified);
  }
}

TEST(VerifiedSwitch, AlreadyOnTheTargetWritesNothingUnlessForced) {
  InspectionReport report = answeringReport();
  // 0x0111 has the low byte 0x11, so the monitor already counts as on the target.
  report.currentInput = 0x0111;
  // Listing 0x11 lets the target pass the listing check, so the outcome rests only on the current
  // input.
  report.inputs.add(0x11).listed = true;
  Fixture f;
  const SwitchResult r = f.controller.switchInputVerified(test::externalMonitor(), 0x11, report, {}, {});
  // Nothing was written, so the status stays readable and both inputs are the raw 0x0111 as
  // reported.
  EXPECT_EQ(r.status, InputSelectStatus::readable);
  EXPECT_EQ(r.message, "Monitor is already on 0x11; nothing written.");
  EXPECT_EQ(r.inputBefore, std::optional<uint16_t>(0x0111));
  EXPECT_EQ(r.inputAfter, std::optional<uint16_t>(0x0111));
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(r.steps[0].key, "switch");
  EXPECT_EQ(r.steps[0].status, StepStatus::info);
  EXPECT_TRUE(f.backend.calls.empty());

  Fixture forced;
  forced.backend.reads[0x60] = {vcpOk(0x11)};
  // SwitchOptions{false, true} sets forceWrite, which writes although the monitor already reports
  // the target.
  const SwitchResult w = forced.controller.switchInputVerified(test::externalMonitor(), 0x11, report, {},
                                                               SwitchOptions{false, true});
  EXPECT_EQ(forced.backend.callsStartingWith("write").size(), 1u);
  EXPECT_EQ(w.status, InputSelectStatus::writableVerified);
}

TEST(VerifiedSwitch, RefusedWriteThroughTheReadOnlyView) {
  CountedClock clock;
  ScriptedBackend raw(clock);
  // ReadOnlyBackend wraps raw and counts each write it refuses.
  ReadOnlyBackend view(raw);
  MonitorController controller(&view, MonitorControllerSettings{}, clock);
  const SwitchResult r = controller.switchInputVerified(test::externalMonitor(), 0x12, answeringReport(), {}, {});
  // The refused write ends the switch: status writeFailed, the error keeps the refused code, one
  // failed write step, and no read-back follows.
  EXPECT_EQ(r.status, InputSelectStatus::writeFailed);
  EXPECT_EQ(r.message, "Set VCP 0x60 failed: Read-only mode: VCP writes are disabled");
  EXPECT_EQ(r.error.code, OS::refused);
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(r.steps[0].key, "write");
  EXPECT_EQ(r.steps[0].status, StepStatus::failed);
  EXPECT_TRUE(raw.calls.empty()) << "the wrapped backend never sees the write";
  EXPECT_EQ(view.refusalCount(), 1u);
}

TEST(VerifiedSwitch, ReadBackOutcomes) {
  {
    Fixture f;  // confirmed on the third read-back
    // Reads are taken from the script in turn; the target appears on the third.
    f.backend.reads[0x60] = {vcpOk(0x0F), vcpOk(0x0F), vcpOk(0x12)};
    const SwitchResult r = f.controller.switchInputVerified(test::externalMonitor(), 0x12, answeringReport(), {}, {});
    EXPECT_EQ(r.status, InputSelectStatus::writableVerified);
    EXPECT_EQ(r.message, "Verified: monitor now reports 0x12.");
    EXPECT_EQ(r.inputBefore, std::optional<uint16_t>(0x0F));
    EXPECT_EQ(r.inputAfter, std::optional<uint16_t>(0x12));
    EXPECT_EQ(f.backend.callsStartingWith("read").size(), 3u);
    // With a 50 ms settle, a 1500 ms verify delay and 500 ms between polls, the three reads happen
    // at 1550, 2050 and 2550 ms.
    EXPECT_EQ(f.clock.sleeps, (std::vector<int64_t>{50, 1500, 500, 500})) << "settle, verify delay, two polls";
    ASSERT_EQ(r.steps.size(), 2u);
    EXPECT_EQ(r.steps[0].message, "Set VCP 0x60 = 0x12 accepted by the OS/monitor");
    EXPECT_EQ(r.steps[1].key, "verify");
  }
  {
    Fixture f;  // keeps answering the old input
    // The one scripted value is what the read-backs return, so none of them ever shows 0x12.
    f.backend.reads[0x60] = {vcpOk(0x0F)};
    const SwitchResult r = f.controller.switchInputVerified(test::externalMonitor(), 0x12, answeringReport(), {}, {});
    EXPECT_EQ(r.status, InputSelectStatus::writeFailed);
    EXPECT_EQ(r.message,
              "Not switched: monitor still reports 0x0F after 8000 ms. The value may be wrong for this monitor or "
              "the target input has no signal.");
    EXPECT_EQ(r.error.code, OS::transferFailed);
    EXPECT_EQ(r.error.message, "read-back mismatch");
    EXPECT_EQ(r.steps.back().status, StepStatus::failed);
    // The clock ends at 9550 ms: settle, verify delay and the full 8000 ms window.
    EXPECT_EQ(f.clock.nowMs(), 50 + 1500 + 8000);
  }
  {
    Fixture f;  // stops answering once it switched away
    // A timed-out read-back after an accepted write is no failure: the switch ends unverified,
    // with the read's code as its error and no input after.
    f.backend.reads[0x60] = {vcp(OS::timedOut, 0, "The monitor did not answer in time")};
    const SwitchResult r = f.controller.switchInputVerified(test::externalMonitor(), 0x12, answeringReport(), {}, {});
    EXPECT_EQ(r.status, InputSelectStatus::writeAcceptedUnverified);
    EXPECT_EQ(r.message,
              "Unverified: the write was accepted but the monitor stopped answering on this connection. This is "
              "expected for many monitors once they switch away from this computer. Check the screen.");
    EXPECT_EQ(r.error.code, OS::timedOut);
    EXPECT_EQ(r.steps.back().status, StepStatus::warning);
    EXPECT_FALSE(r.inputAfter.has_value());
    EXPECT_EQ(f.clock.nowMs(), 50 + 1500 + 8000) << "about 1.5 s + 8 s";
  }
  {
    CountedClock clock;  // however short the time-out, one read-back is made
    ScriptedBackend backend(clock);
    backend.reads[0x60] = {vcpOk(0x12)};
    // With these settings in place of the defaults, the test checks that the target still gets
    // confirmed, so at least one read-back follows the write.
    MonitorController quick(&backend, MonitorControllerSettings{3, 0, 0, 0, 0, 0}, clock);
    EXPECT_EQ(quick.switchInputVerified(test::externalMonitor(), 0x12, answeringReport(), {}, {}).status,
              InputSelectStatus::writableVerified);
  }
}

TEST(VerifiedSwitch, AnotherConnectionsReadBackVerifiesOnlyWhenThisOneIsSilent) {
  struct Case {
    const char* what;
    VcpResult here;                             // every read-back on this connection
    std::optional<ReadBackElsewhere> elsewhere;  // what the other connection reads
    InputSelectStatus status;
    const char* message;
    int asked;  // how often the other connection was asked
  };
  const VcpResult silent = vcp(OS::noDdcChannel, 0, "no answer");
  // A value elsewhere matches the target by its low byte, as 0x0112 does for 0x12, but the message
  // and inputAfter show the value as read there. The 17 asks are one per read-back from 1550 to
  // 9550 ms at 500 ms polls: 8000 / 500 + 1.
  const Case cases[] = {
      {"silent here, the target elsewhere", silent, ReadBackElsewhere{0x12, "PC A"},
       InputSelectStatus::writableVerified, "Verified: monitor now reports 0x12 to PC A.", 1},
      {"a vendor high byte elsewhere still matches", silent, ReadBackElsewhere{0x0112, "PC A"},
       InputSelectStatus::writableVerified, "Verified: monitor now reports 0x112 to PC A.", 1},
      {"silent here, the old input elsewhere", silent, ReadBackElsewhere{0x0F, "PC A"},
       InputSelectStatus::writeAcceptedUnverified, "Unverified: ", 17},
      {"silent everywhere", silent, std::nullopt, InputSelectStatus::writeAcceptedUnverified, "Unverified: ", 17},
      {"answering here: nobody else is asked", vcpOk(0x12), ReadBackElsewhere{0x12, "PC A"},
       InputSelectStatus::writableVerified, "Verified: monitor now reports 0x12.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.backend.reads[0x60] = {c.here};
    int asked = 0;
    VerifyHooks hooks;
    // The hook counts its calls and returns the case's answer; nullopt means no other connection
    // answered.
    hooks.elsewhere = [&]() -> std::optional<ReadBackElsewhere> {
      ++asked;
      return c.elsewhere;
    };
    const SwitchResult r =
        f.controller.switchInputVerified(test::externalMonitor(), 0x12, answeringReport(), {}, {}, hooks);
    EXPECT_EQ(r.status, c.status);
    // rfind at position 0 checks that the message starts with the expected text, since the
    // unverified messages go on past their shared prefix.
    EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << r.message;
    EXPECT_EQ(asked, c.asked);
    if (c.status == InputSelectStatus::writableVerified) {
      EXPECT_EQ(r.steps.back().status, StepStatus::ok);
      // A confirmation from elsewhere sets inputAfter to the value read there; one from this
      // connection sets it to the target.
      EXPECT_EQ(r.inputAfter, c.asked ? std::optional<uint16_t>(c.elsewhere->value) : std::optional<uint16_t>(0x12));
    }
  }
}

TEST(VerifiedSwitch, TheCallerWorksWhileTheSwitchWaits) {
  Fixture f;
  f.backend.reads[0x60] = {vcpOk(0x0F), vcpOk(0x12)};
  std::vector<int64_t> calledAt;
  VerifyHooks hooks;
  // The hook records the counted clock each time it runs, which shows where the waits were cut.
  hooks.whileWaiting = [&] { calledAt.push_back(f.clock.nowMs()); };
  const SwitchResult r =
      f.controller.switchInputVerified(test::externalMonitor(), 0x12, answeringReport(), {}, {}, hooks);
  EXPECT_EQ(r.status, InputSelectStatus::writableVerified);
  // The 1500 ms verify delay in slices of the 500 ms poll, then one poll.
  EXPECT_EQ(calledAt, (std::vector<int64_t>{50, 550, 1050, 1550}));
  // The second read, at 2050 ms, confirms, so the wait stops after one poll.
  EXPECT_EQ(f.clock.nowMs(), 50 + 1500 + 500);
}

// A write that reports a transfer failure is final: no second write and no read-back, so the call
// log holds that single write.
TEST(VerifiedSwitch, FailedWriteIsNotRetried) {
  Fixture f;
  OperationResult failed;
  failed.code = OS::transferFailed;
  failed.message = "I2C NAK";
  failed.attempts = 1;
  // The scripted backend answers the first write with this failure.
  f.backend.writes = {failed};
  const SwitchResult r = f.controller.switchInputVerified(test::externalMonitor(), 0x12, answeringReport(), {}, {});
  EXPECT_EQ(r.status, InputSelectStatus::writeFailed);
  EXPECT_EQ(r.message, "Set VCP 0x60 failed: I2C NAK");
  EXPECT_EQ(f.backend.calls, (std::vector<std::string>{"write win:1:0 0x60=0x12"}));
}

// A write that ran out of time may have reached the monitor: the read-back
// decides, and without a confirmation it stays the failed write it was.
TEST(VerifiedSwitch, AWriteThatTimedOutIsDecidedByTheReadBack) {
  // On a failed outcome this write message reappears after the Set VCP prefix, while the verify
  // step says why the read-back did not help.
  const std::string timedOut = "Set VCP did not complete within 2 s; the value may or may not have been applied";
  struct Case {
    const char* what;
    VcpResult here;                             // every read-back on this connection
    std::optional<ReadBackElsewhere> elsewhere;
    InputSelectStatus status;
    std::string message;
    std::string verifyStep;
  };
  const VcpResult silent = vcp(OS::timedOut, 0, "The monitor did not answer in time");
  const Case cases[] = {
      {"reads the target", vcpOk(0x12), std::nullopt, InputSelectStatus::writableVerified,
       "Verified: monitor now reports 0x12.", "Verified: monitor now reports 0x12."},
      {"the target elsewhere", silent, ReadBackElsewhere{0x12, "PC A"}, InputSelectStatus::writableVerified,
       "Verified: monitor now reports 0x12 to PC A.", "Verified: monitor now reports 0x12 to PC A."},
      {"still the old input", vcpOk(0x0F), std::nullopt, InputSelectStatus::writeFailed,
       "Set VCP 0x60 failed: " + timedOut, "Not confirmed: monitor still reports 0x0F."},
      {"silent", silent, std::nullopt, InputSelectStatus::writeFailed, "Set VCP 0x60 failed: " + timedOut,
       "Not confirmed: the monitor did not answer the read-back."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    OperationResult write;
    write.code = OS::timedOut;
    write.message = timedOut;
    write.attempts = 1;
    f.backend.writes = {write};
    f.backend.reads[0x60] = {c.here};
    VerifyHooks hooks;
    hooks.elsewhere = [&] { return c.elsewhere; };
    const SwitchResult r =
        f.controller.switchInputVerified(test::externalMonitor(), 0x12, answeringReport(), {}, {}, hooks);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
    ASSERT_EQ(r.steps.size(), 2u);
    EXPECT_EQ(r.steps[0].key, "write");
    // A timed-out write is kept as a warning rather than a failure, because it may have been
    // applied.
    EXPECT_EQ(r.steps[0].status, StepStatus::warning);
    EXPECT_EQ(r.steps[0].outcome.code, OS::timedOut);
    EXPECT_EQ(r.steps[1].message, c.verifyStep);
    // The read-back is made even though the write did not report success.
    EXPECT_FALSE(f.backend.callsStartingWith("read").empty());
    EXPECT_EQ(f.backend.callsStartingWith("write").size(), 1u) << "never written twice";
    if (c.status == InputSelectStatus::writeFailed) {
      EXPECT_EQ(r.error.code, OS::timedOut);
      EXPECT_EQ(r.error.message, timedOut);
      EXPECT_EQ(r.steps[1].status, StepStatus::failed);
      // Callers take an input reported after a failed write for a monitor
      // that took an accepted write without showing it.
      EXPECT_FALSE(r.inputAfter.has_value());
      // A failed decision waits out the whole window, as in the read-back tests.
      EXPECT_EQ(f.clock.nowMs(), 50 + 1500 + 8000);
    }
  }
}

}  // namespace
}  // namespace zorvane::display
