/*
 * Names transaction states and verification strengths for events and logs, and builds the
 * manual-fallback instruction. It also provides emit, which every step of a switch transaction
 * calls to record its new state.
 */
#include <utility>

#include "zorvane/core/logger.h"
#include "zorvane/core/switch_txn.h"

namespace zorvane::core {

ISwitchEnv::~ISwitchEnv() = default;

const char* txnStateName(int state) {
  static constexpr const char* kNames[] = {"idle",   "plan",          "rejected", "preflight", "aborted",
                                           "commit", "verify",        "input_handoff", "confirm", "done",
                                           "revert", "reverted",      "recover"};
  // Any state outside the name table, whether negative or past its last entry, yields "?" rather
  // than an out-of-bounds read.
  if (state < 0 || state >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return "?";
  return kNames[state];
}

const char* verifyStrengthName(int strength) {
  switch (strength) {
    case VerifyStrength::None: return "none";
    case VerifyStrength::Weak: return "weak";
    case VerifyStrength::Peer: return "peer";
    case VerifyStrength::Strong: return "strong";
    default: return "?";
  }
}

std::string formatInputCode(uint16_t code) { return display::hexLowByte(code); }

std::string manualFallbackText(const SwitchPlan& plan, const TxnMonitor& monitor) {
  return "Press the input button on " + monitor.monitorName + " and select the input for " + plan.source +
         " (" + formatInputCode(monitor.expectedInput) + ").";
}

void SwitchTxn::emit(TxnResult& result, const TxnEventCallback& onEvent, int32_t state, std::string detail) {
  result.state = state;
  result.events.push_back(TxnEvent{state, std::move(detail)});
  // The detail has already been moved into the stored event, so both the callback and the log read
  // it from there. The callback sees the event before it is logged.
  const TxnEvent& event = result.events.back();
  if (onEvent) onEvent(event);
  Logger::instance().log(LogLevel::Info, "switch", std::string(txnStateName(state)) + ": " + event.detail);
}

}  // namespace zorvane::core
