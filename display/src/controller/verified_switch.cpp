/*
 * Switches a monitor's input by writing VCP 0x60 and then confirms the switch by reading the value
 * back. switchInputVerified first refuses, writing nothing, when the inspection report shows no
 * DDC answer, shows Input Select unsupported, or when the target was never reported or observed
 * and allowUnlisted is off. It also skips the write when the monitor is already on the target,
 * unless forceWrite is set. After a write that succeeded or timed out, it waits verifyDelayMs and
 * then polls until the target is read locally, a hook reports it from elsewhere, or
 * verifyTimeoutMs has passed. Every wait goes through pause, so the whileWaiting hook keeps
 * running throughout.
 */
#include <algorithm>
#include <chrono>
#include <string>

#include "display/src/controller/input_match.h"
#include "zorvane/display/monitor_controller.h"

namespace zorvane::display {

namespace {

// Counts only entries flagged listed, current or observed that match by sameInput; unflagged
// entries are skipped, and an empty list gives false.
bool reportedOrSeen(const InputList& list, uint16_t target) {
  for (const InputEntry& e : list) {
    if ((e.listed || e.current || e.observed) && sameInput(e.value, target)) return true;
  }
  return false;
}

}  // namespace

// Without a whileWaiting hook this is one plain sleep. With a hook, the hook runs before each
// slice of at most verifyPollMs. With ms 250 and a poll of 100, it runs, sleeps 100, runs, sleeps
// 100, runs, sleeps 50, then the loop ends. Because this is a do-while, the hook runs once even
// when ms is 0 or negative.
void MonitorController::pause(int64_t ms, const VerifyHooks& hooks) {
  if (!hooks.whileWaiting) {
    clock_.sleepMs(ms);
    return;
  }
  const auto until = clock_.now() + std::chrono::milliseconds(ms);
  // The floor of 1 ms keeps a zero or negative verifyPollMs from turning the loop into a busy
  // spin.
  const int64_t slice = std::max<int64_t>(settings_.verifyPollMs, 1);
  do {
    hooks.whileWaiting();
    const int64_t left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_.now()).count();
    if (left <= 0) break;
    clock_.sleepMs(std::min(left, slice));
  } while (clock_.now() < until);
}

SwitchResult MonitorController::switchInputVerified(const MonitorInfo& monitor, uint16_t target,
                                                    const InspectionReport& report, const InputList& observed,
                                                    SwitchOptions options, const VerifyHooks& hooks) {
  SwitchResult result;
  result.target = target;

  // Refusals write nothing and add no step.
  if (report.ddc != DdcReachability::answered) {
    result.status = InputSelectStatus::unknown;
    result.error = makeDdcStatus(OperationStatus::refused, "DDC/CI is not working for this monitor");
    result.message = kRefusedNoDdcAnswer;
    return result;
  }
  if (report.inputSelect == InputSelectStatus::unsupported) {
    result.status = InputSelectStatus::unsupported;
    result.error = makeDdcStatus(OperationStatus::refused, "Input Select unsupported");
    result.message = "Refused: monitor reports Input Select (0x60) unsupported.";
    return result;
  }
  // A value nobody has seen this monitor accept can blank the screen with no
  // way back over DDC/CI.
  if (!options.allowUnlisted && !reportedOrSeen(report.inputs, target) && !reportedOrSeen(observed, target)) {
    result.status = InputSelectStatus::notTested;
    result.error = makeDdcStatus(OperationStatus::refused, "value not reported by monitor nor previously observed");
    result.message = "Refused: " + hexValue(target) +
                     " is not an input this monitor reported or that Zorvane has observed. Record inputs first, or "
                     "pass --allow-unlisted if you accept the risk.";
    return result;
  }

  result.inputBefore = report.currentInput;
  // With no current input in the report, the no-op path cannot be taken and the write always goes
  // ahead.
  if (!options.forceWrite && report.currentInput && sameInput(*report.currentInput, target)) {
    result.status = InputSelectStatus::readable;
    result.inputAfter = report.currentInput;
    result.message = "Monitor is already on " + hexValue(target) + "; nothing written.";
    result.steps.push_back(makeInspectionStep("switch", StepStatus::info, result.message, {}, 0));
    return result;
  }

  const OperationResult write = writeVcpTimed(monitor, 0x60, target);
  // A write that ran out of time (or whose answer got lost on the way) may
  // have reached the monitor all the same: only the monitor can tell.
  const bool writeMayHaveApplied = write.code == OperationStatus::timedOut;
  const DdcStatus writeStatus = makeDdcStatus(write.code, write.message, write.systemError);
  const std::string writeFailedText = "Set VCP 0x60 failed: " + write.message;
  // Every other failure is final: one failed write step, no delay and no read-back.
  if (write.code != OperationStatus::ok && !writeMayHaveApplied) {
    result.status = InputSelectStatus::writeFailed;
    result.error = writeStatus;
    result.message = writeFailedText;
    result.steps.push_back(makeInspectionStep("write", StepStatus::failed, result.message, result.error,
                                              write.durationMs));
    return result;
  }
  if (writeMayHaveApplied) {
    result.steps.push_back(makeInspectionStep("write", StepStatus::warning, writeFailedText, writeStatus,
                                              write.durationMs));
  } else {
    result.steps.push_back(makeInspectionStep("write", StepStatus::ok,
                                              "Set VCP 0x60 = " + hexValue(target) + " accepted by the OS/monitor",
                                              {}, write.durationMs));
  }

  // The deadline starts after this delay, so the whole verification can take verifyDelayMs plus
  // verifyTimeoutMs, plus the last read and poll.
  pause(settings_.verifyDelayMs, hooks);
  const auto deadline = clock_.now() + std::chrono::milliseconds(settings_.verifyTimeoutMs);
  bool answeredAfterWrite = false;
  DdcStatus lastRead;
  for (;;) {
    // A successful read of a different value does not end the loop, since the monitor may still be
    // switching. In that case inputAfter holds the last value read.
    const VcpResult read = backend_->readVcp(chosenRecord(monitor), 0x60);
    lastRead = makeDdcStatus(read.code, read.message, read.systemError);
    if (read.code == OperationStatus::ok) {
      answeredAfterWrite = true;
      result.inputAfter = read.current;
      if (sameInput(read.current, target)) {
        result.status = InputSelectStatus::writableVerified;
        result.message = "Verified: monitor now reports " + hexValue(read.current) + ".";
        result.steps.push_back(makeInspectionStep("verify", StepStatus::ok, result.message, {}, 0));
        return result;
      }
    } else if (hooks.elsewhere) {
      // Silent here: the monitor may now show a computer that can read it.
      if (const std::optional<ReadBackElsewhere> other = hooks.elsewhere();
          other && sameInput(other->value, target)) {
        // The elsewhere hook is consulted only when the local read failed. A value it reports that
        // differs from the target does not set answeredAfterWrite.
        result.status = InputSelectStatus::writableVerified;
        result.inputAfter = other->value;
        result.message = "Verified: monitor now reports " + hexValue(other->value) + " to " + other->reader + ".";
        result.steps.push_back(makeInspectionStep("verify", StepStatus::ok, result.message, {}, 0));
        return result;
      }
    }
    // The check comes after the read, so at least one read-back happens even when verifyTimeoutMs
    // is 0.
    if (clock_.now() >= deadline) break;
    pause(settings_.verifyPollMs, hooks);
  }

  if (writeMayHaveApplied) {
    // Not confirmed, so it stays the failed write it looked like; no input is
    // reported after it, since callers take a monitor still on its old input
    // after an accepted write for one that switched away without saying so.
    result.status = InputSelectStatus::writeFailed;
    result.error = writeStatus;
    result.message = writeFailedText;
    // answeredAfterWrite is set only by a successful read, which also set inputAfter, so the
    // dereference has a value.
    const std::string seen = answeredAfterWrite
                                 ? "Not confirmed: monitor still reports " + hexValue(*result.inputAfter) + "."
                                 : "Not confirmed: the monitor did not answer the read-back.";
    result.inputAfter.reset();
    result.steps.push_back(makeInspectionStep("verify", StepStatus::failed, seen, lastRead, 0));
  } else if (answeredAfterWrite) {
    result.status = InputSelectStatus::writeFailed;
    result.message = "Not switched: monitor still reports " + hexValue(*result.inputAfter) + " after " +
                     std::to_string(settings_.verifyTimeoutMs) +
                     " ms. The value may be wrong for this monitor or the target input has no signal.";
    result.error = makeDdcStatus(OperationStatus::transferFailed, "read-back mismatch");
    result.steps.push_back(makeInspectionStep("verify", StepStatus::failed, result.message, result.error, 0));
  } else {
    // What a switch away from this computer usually looks like.
    result.status = InputSelectStatus::writeAcceptedUnverified;
    result.message =
        "Unverified: the write was accepted but the monitor stopped answering on this connection. This is expected "
        "for many monitors once they switch away from this computer. Check the screen.";
    result.error = lastRead;
    result.steps.push_back(makeInspectionStep("verify", StepStatus::warning, result.message, result.error, 0));
  }
  return result;
}

}  // namespace zorvane::display
