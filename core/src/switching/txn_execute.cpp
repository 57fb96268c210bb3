/*
 * Runs a switch plan as a transaction against env. A plan that carries reasons is rejected.
 * Otherwise read-only preflight checks run, the monitors are locked, and each monitor's target
 * input is written and verified in plan order. After the monitors, keyboard and mouse can be
 * handed to the target, followed by a wait for its confirmation. Any failure after a write reverts
 * the committed monitors, releases the lock and returns input locally. When the revert cannot
 * restore every monitor, the result carries a manual instruction and ends in Recover. homeComputer
 * is set first because revert reads through it.
 */
#include <initializer_list>
#include <string>

#include "zorvane/core/switch_txn.h"

namespace zorvane::core {

namespace {

// Compares only the low byte of each code, so a read of 0x0F11 matches a wanted 0x11. An
// unreadable input never matches.
bool sameInput(std::optional<unsigned short> read, uint16_t wanted) {
  return read && (*read & 0xFF) == (wanted & 0xFF);
}

std::string joinReasons(const std::vector<std::string>& reasons) {
  std::string joined;
  for (const std::string& reason : reasons) {
    // Compares addresses rather than text, so only the first element goes without a leading space,
    // even when reasons repeat.
    if (&reason != &reasons.front()) joined += ' ';
    joined += reason;
  }
  return joined;
}

}  // namespace

TxnResult SwitchTxn::execute(const SwitchPlan& plan, const TxnEventCallback& onEvent) {
  TxnResult result;
  result.monitors = plan.entries;
  homeComputer = plan.source;
  emit(result, onEvent, TxnState::Plan,
       std::to_string(plan.entries.size()) + " monitor(s), move input: " + (plan.moveInput ? "yes" : "no"));

  if (!plan.reasons.empty()) {
    const std::string joined = joinReasons(plan.reasons);
    result.message = "Nothing was changed. " + joined;
    emit(result, onEvent, TxnState::Rejected, joined);
    return result;
  }

  // Every abort comes before any write and before the lock is taken, so it only records the
  // message and the Aborted event.
  auto abort = [&](std::string message, std::string detail) {
    result.message = std::move(message);
    emit(result, onEvent, TxnState::Aborted, std::move(detail));
    return result;
  };

  // Nothing is written before every one of these checks has passed.
  if (!plan.entries.empty() && !env.monitorWritesAllowed()) {
    return abort(
        "Nothing was changed. Monitor writes are disabled: turn on \"Allow DDC/CI monitor switching\" in "
        "Settings.",
        "monitor writes are disabled in this build's configuration");
  }
  if (!env.isPeerReady(plan.target)) {
    return abort("Nothing was changed. " + plan.target +
                     " is not connected or not ready (asleep, locked or missing permissions).",
                 plan.target + " is not ready");
  }
  std::vector<std::string> lockList;
  for (const TxnMonitor& m : plan.entries) {
    lockList.push_back(m.monitorKey);
    if (env.isMonitorFlapping(m.monitorKey)) {
      return abort("Nothing was changed. " + m.monitorName + " keeps connecting and disconnecting.",
                   m.monitorName + " link is flapping");
    }
    // A monitor that is not showing the source's expected input aborts the whole plan. The detail
    // gives the code that was read, or "unreadable".
    const std::optional<unsigned short> now = env.readInput(m.via, m.monitorKey);
    if (!sameInput(now, m.expectedInput)) {
      return abort("Nothing was changed. " + m.monitorName + " is not showing " + plan.source + " right now.",
                   m.monitorName + ": current input " +
                       (now ? formatInputCode(*now) : std::string("unreadable")) + ", expected " +
                       formatInputCode(m.expectedInput));
    }
  }
  // Taken only now, so that a failed check above never has to release it.
  if (!lockList.empty() && !env.tryLockSwitch(lockList)) {
    return abort("Nothing was changed. Another switch is in progress.", "monitor lock not acquired");
  }
  emit(result, onEvent, TxnState::Preflight, "all checks passed");

  for (std::size_t i = 0; i < result.monitors.size(); ++i) {
    TxnMonitor& m = result.monitors[i];
    emit(result, onEvent, TxnState::Commit,
         m.monitorName + ": " + m.via + " sets input " + formatInputCode(m.targetInput));
    std::string error;
    // Monitor i was never written, so revert covers only monitors 0..i-1. With i == 0, revert
    // returns true at once and the Reverted event follows.
    if (!env.writeInput(m.via, m.monitorKey, m.targetInput, error)) {
      m.error = "write failed: " + error;
      emit(result, onEvent, TxnState::Commit, m.monitorName + ": write failed: " + error);
      const bool reverted = revert(result.monitors, i, result, onEvent);
      env.unlockSwitch(lockList);
      env.returnInputToLocal("switch failed");
      if (reverted) {
        emit(result, onEvent, TxnState::Reverted, "earlier monitors switched back; input stays on " + plan.source);
      } else {
        // revert(count i) can only fail when i > 0: the instruction names the
        // last monitor that was changed.
        result.message = manualFallbackText(plan, result.monitors[i == 0 ? 0 : i - 1]);
        emit(result, onEvent, TxnState::Recover, result.message);
      }
      return result;
    }

    m.committed = true;
    // Verification first waits settleMs, then polls every pollMs until verifyTimeoutMs has
    // elapsed. For example, with settle 500, poll 250 and timeout 1000, it reads at 500, 750 and
    // 1000 ms. A match read through the writer gives Strong. Failing that, a match read by the
    // target computer, when it sees the monitor, gives Peer.
    env.sleepFor(settleMs);
    uint64_t elapsed = settleMs;
    int strength = VerifyStrength::None;
    for (;;) {
      if (sameInput(env.readInput(m.via, m.monitorKey), m.targetInput)) {
        strength = VerifyStrength::Strong;
        break;
      }
      if (env.monitorAvailability(plan.target, m.monitorKey) == 1 &&
          sameInput(env.readInput(plan.target, m.monitorKey), m.targetInput)) {
        strength = VerifyStrength::Peer;
        break;
      }
      if (elapsed >= verifyTimeoutMs) break;
      env.sleepFor(pollMs);
      elapsed += pollMs;
    }
    m.verification = strength;
    emit(result, onEvent, TxnState::Verify, m.monitorName + ": verification " + verifyStrengthName(strength));
    // Plans require Peer, so a monitor that reaches that strength is kept. Otherwise revert covers
    // i + 1 monitors, this one included, because it was committed.
    if (m.verification >= m.requiredStrength) continue;

    const bool reverted = revert(result.monitors, i + 1, result, onEvent);
    env.unlockSwitch(lockList);
    env.returnInputToLocal("switch could not be verified");
    if (reverted) {
      emit(result, onEvent, TxnState::Reverted,
           result.monitors[i].monitorName + " could not be verified and was switched back");
    } else {
      result.message = manualFallbackText(plan, result.monitors[i]);
      emit(result, onEvent, TxnState::Recover, result.message);
    }
    return result;
  }

  // Without an input move, the transaction ends after the monitors and releases the lock. Input
  // never left, so returnInputToLocal is not called.
  if (!plan.moveInput) {
    env.unlockSwitch(lockList);
    emit(result, onEvent, TxnState::Done, "switched to " + plan.target);
    return result;
  }

  auto lastFallback = [&] {
    // Returns an empty string when the plan has no monitors, so a plan that only moves input gives
    // no manual instruction.
    return result.monitors.empty() ? std::string() : manualFallbackText(plan, result.monitors.back());
  };

  emit(result, onEvent, TxnState::InputHandoff, "moving keyboard and mouse to " + plan.target);
  // Here input goes back to the local computer before the monitors are reverted, which is the
  // reverse of the order used after a failed write.
  if (!env.moveInputTo(plan.target)) {
    env.returnInputToLocal("target did not accept input");
    const bool reverted = revert(result.monitors, result.monitors.size(), result, onEvent);
    env.unlockSwitch(lockList);
    if (reverted) {
      emit(result, onEvent, TxnState::Reverted, plan.target + " did not accept input; monitors switched back");
    } else {
      result.message = lastFallback();
      emit(result, onEvent, TxnState::Recover, plan.target + " did not accept input. " + result.message);
    }
    return result;
  }

  result.inputMoved = true;
  emit(result, onEvent, TxnState::Confirm, "waiting for " + plan.target + " to confirm");
  if (env.isInputOn(plan.target, confirmTimeoutMs)) {
    env.unlockSwitch(lockList);
    emit(result, onEvent, TxnState::Done, "switched to " + plan.target);
    return result;
  }
  env.returnInputToLocal("target did not confirm");
  // Reset because input was just returned to the local computer.
  result.inputMoved = false;
  const bool reverted = revert(result.monitors, result.monitors.size(), result, onEvent);
  env.unlockSwitch(lockList);
  if (reverted) {
    emit(result, onEvent, TxnState::Reverted, plan.target + " did not confirm; everything switched back");
  } else {
    result.message = lastFallback();
    emit(result, onEvent, TxnState::Recover, plan.target + " did not confirm. " + result.message);
  }
  return result;
}

bool SwitchTxn::revert(std::vector<TxnMonitor>& monitors, std::size_t count, TxnResult& result,
                       const TxnEventCallback& onEvent) {
  // Nothing was committed, so there is nothing to undo and the revert counts as complete.
  if (count == 0) return true;
  bool allBack = true;
  for (std::size_t i = 0; i < count && i < monitors.size(); ++i) {
    const TxnMonitor& m = monitors[i];
    if (!m.committed) continue;

    bool settled = false;
    // A monitor already back on its original input, as read by the writer or by the source
    // computer, is skipped instead of being written again. An empty computer name is not asked.
    for (const std::string* reader : std::initializer_list<const std::string*>{&m.via, &homeComputer}) {
      if (reader->empty()) continue;
      if (sameInput(env.readInput(*reader, m.monitorKey), m.expectedInput)) {
        emit(result, onEvent, TxnState::Revert,
             m.monitorName + ": still on " + formatInputCode(m.expectedInput) + ", nothing to undo");
        settled = true;
        break;
      }
    }
    if (settled) continue;

    // The writers are the verified return-path computers, plus the original writer when it sees
    // the monitor and is not already listed. The first successful write stops the attempts. A
    // monitor with no writers counts as not restored.
    std::vector<std::string> writers = m.returnPathComputers;
    if (env.monitorAvailability(m.via, m.monitorKey) == 1) {
      bool listed = false;
      for (const std::string& w : writers) listed = listed || w == m.via;
      if (!listed) writers.push_back(m.via);
    }
    bool back = false;
    for (const std::string& writer : writers) {
      emit(result, onEvent, TxnState::Revert,
           m.monitorName + ": asking " + writer + " to switch back to " + formatInputCode(m.expectedInput));
      std::string error;
      if (env.writeInput(writer, m.monitorKey, m.expectedInput, error)) {
        back = true;
        break;
      }
      emit(result, onEvent, TxnState::Revert, m.monitorName + ": revert via " + writer + " failed: " + error);
    }
    // A monitor that cannot be restored does not stop the others from being tried.
    if (!back) allBack = false;
  }
  return allBack;
}

}  // namespace zorvane::core
