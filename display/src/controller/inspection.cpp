/*
 * MonitorController::inspect builds a read-only report for one monitor by running a fixed sequence
 * of steps: the DDC path check, a Get VCP 0x10 probe, the capabilities string, whether 0x60 is
 * listed, a read of 0x60, and a write assessment. Each step appends an InspectionStep, while notes
 * collect EDID, identity and backend warnings plus interpretations of the results. The reads go
 * through readVcpTimed and readCapabilitiesTimed, so their retries and settle delays apply here.
 * Reachability is decided from the three DDC calls together, and the input list merges the listed
 * 0x60 values with the input read back.
 */
#include <string>
#include <vector>

#include "display/src/controller/input_match.h"
#include "zorvane/display/monitor_controller.h"
#include "zorvane/display/utc_time.h"

namespace zorvane::display {

namespace {

// Turns a backend result's code, message and system error into the DdcStatus a step carries.
DdcStatus statusOf(const VcpResult& r) { return makeDdcStatus(r.code, r.message, r.systemError); }
DdcStatus statusOf(const CapabilitiesResult& r) { return makeDdcStatus(r.code, r.message, r.systemError); }

// Null when the capabilities were not parsed or do not list the code; the pointer refers into
// caps, so caps must outlive it.
const VcpEntry* findVcp(const CapabilitiesInfo& caps, uint8_t code) {
  if (!caps.parsed) return nullptr;
  for (const VcpEntry& e : caps.vcp) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

// True only for the two statuses meaning the OS offers no DDC/CI channel, as opposed to a channel
// on which the monitor stayed silent.
bool noChannel(OperationStatus code) {
  return code == OperationStatus::unavailableInSession || code == OperationStatus::noDdcChannel;
}

}  // namespace

InspectionReport MonitorController::inspect(const MonitorInfo& monitor) {
  InspectionReport report;
  report.monitor = monitor;
  report.platform = backend_->platformName();
  report.timestamp = utcNowIso8601();

  if (monitor.edid.status != EdidStatus::valid) {
    report.notes.push_back(std::string("EDID ") + edidStatusName(monitor.edid.status));
  }
  for (const std::string& note : monitor.identityNotes) report.notes.push_back(note);
  for (const std::string& warning : monitor.warnings) report.notes.push_back(warning);

  // Built-in panels and monitors without a channel end the report here: no DDC call is made, and
  // ddc, inputSelect and writeAssessment get their no-path values.
  if (monitor.builtIn || !monitor.ddcChannel) {
    report.ddc = DdcReachability::noChannel;
    report.inputSelect = InputSelectStatus::unknown;
    report.steps.push_back(makeInspectionStep(
        "ddc_path", StepStatus::failed,
        monitor.builtIn ? "Built-in panel: DDC/CI not applicable" : "No DDC/CI channel exposed by the OS for this monitor",
        makeDdcStatus(OperationStatus::noDdcChannel, "no DDC path"), 0));
    report.writeAssessment = "not possible: no DDC/CI path";
    return report;
  }
  report.steps.push_back(makeInspectionStep("ddc_path", StepStatus::ok, "OS exposes a DDC/CI channel", {}, 0));

  // Set by any reply from the monitor, including one saying a code is unsupported, since that
  // still proves the channel works.
  bool answered = false;
  // The probe's outcome feeds only answered and the probe step; the steps below run whatever it
  // returned.
  const VcpResult probe = readVcpTimed(monitor, 0x10);
  if (probe.code == OperationStatus::ok) {
    answered = true;
    report.steps.push_back(makeInspectionStep(
        "ddc_probe", StepStatus::ok, "Monitor answered Get VCP 0x10 (brightness = " + std::to_string(probe.current) + ")",
        {}, probe.durationMs));
  } else if (probe.code == OperationStatus::vcpUnsupported) {
    answered = true;
    report.steps.push_back(makeInspectionStep("ddc_probe", StepStatus::ok,
                                              "Monitor answered (brightness reported unsupported)", statusOf(probe),
                                              probe.durationMs));
  } else {
    report.steps.push_back(makeInspectionStep(
        "ddc_probe", StepStatus::failed,
        "No valid answer to Get VCP 0x10 after " + std::to_string(probe.attempts) + " attempt(s)", statusOf(probe),
        probe.durationMs));
  }

  // Runs even after a failed probe; on failure report.capabilities keeps its default value and the
  // step is only a warning.
  const CapabilitiesResult caps = readCapabilitiesTimed(monitor);
  if (caps.code == OperationStatus::ok) {
    report.capabilities = parseCapabilities(caps.capabilities);
    std::string text = std::to_string(report.capabilities.vcp.size()) + " VCP code(s) listed";
    if (!report.capabilities.warnings.empty()) text += " (with parse warnings)";
    report.steps.push_back(makeInspectionStep("capabilities", StepStatus::ok, text, {}, caps.durationMs));
    for (const std::string& w : report.capabilities.warnings) report.notes.push_back("Capabilities: " + w);
  } else {
    report.steps.push_back(makeInspectionStep("capabilities", StepStatus::warning,
                                              "Capabilities string not available; falling back to conservative "
                                              "discovery",
                                              statusOf(caps), caps.durationMs));
  }

  // Null both when capabilities are unparsed and when they lack 0x60; the branches below tell
  // those two cases apart.
  const VcpEntry* inputSelect = findVcp(report.capabilities, 0x60);
  if (!report.capabilities.parsed) {
    report.steps.push_back(makeInspectionStep("vcp60_listed", StepStatus::info, "No capabilities string", {}, 0));
  } else if (inputSelect != nullptr) {
    report.steps.push_back(makeInspectionStep(
        "vcp60_listed", StepStatus::ok,
        "Input Select (0x60) listed with " + std::to_string(inputSelect->values.size()) + " value(s)", {}, 0));
  } else {
    report.steps.push_back(makeInspectionStep(
        "vcp60_listed", StepStatus::warning,
        "Input Select (0x60) not listed in capabilities; will still attempt a read (lists are sometimes incomplete)",
        {}, 0));
  }

  // Input Select is read whether or not the capabilities list it, since lists can be incomplete.
  const VcpResult input = readVcpTimed(monitor, 0x60);
  if (input.code == OperationStatus::ok) {
    report.currentInput = input.current;
    report.inputSelect = InputSelectStatus::readable;
    answered = true;
    std::string text = "Current input raw value " + hexValue(input.current);
    // A value above 0xFF carries a high byte: 0x0F11 is shown with low byte 0x11, the byte
    // sameInput compares.
    if (input.current > 0xFF) {
      text += " (low byte " + hexValue(input.current & 0xFF) + "; high byte looks vendor-specific)";
    }
    report.steps.push_back(makeInspectionStep("vcp60_read", StepStatus::ok, text, {}, input.durationMs));
  } else if (input.code == OperationStatus::vcpUnsupported) {
    report.inputSelect = InputSelectStatus::unsupported;
    answered = true;
    report.steps.push_back(makeInspectionStep("vcp60_read", StepStatus::failed,
                                              "Monitor reports Input Select unsupported", statusOf(input),
                                              input.durationMs));
  } else {
    report.inputSelect = InputSelectStatus::unknown;
    report.steps.push_back(makeInspectionStep("vcp60_read", StepStatus::failed, "Could not read Input Select",
                                              statusOf(input), input.durationMs));
  }

  // A missing channel needs all three calls to report one; any other mix of failures counts as a
  // channel where the monitor did not answer. The note quotes the probe's message.
  if (answered) {
    report.ddc = DdcReachability::answered;
  } else if (noChannel(probe.code) && noChannel(caps.code) && noChannel(input.code)) {
    report.ddc = DdcReachability::noChannel;
    report.notes.push_back("The OS reports no usable DDC/CI channel on this connection (" + probe.message + ")");
  } else {
    report.ddc = DdcReachability::noAnswer;
    report.notes.push_back(
        "DDC/CI path exists but the monitor did not answer. Common causes: DDC/CI disabled in the monitor menu, a "
        "dock/adapter/KVM that blocks DDC, or the monitor is asleep.");
  }

  // Listed values enter the input list first; inputsNotReported is cleared only when the list is
  // non-empty.
  if (inputSelect != nullptr) {
    for (uint16_t value : inputSelect->values) report.inputs.add(value).listed = true;
    if (!inputSelect->values.empty()) report.inputsNotReported = false;
  }
  // Every entry sameInput matches to the current value is marked current, so a read of 0x0F11
  // marks a listed 0x11. Matches are collected before marking so nothing is added while entries()
  // is being iterated. With no match the raw value itself is added as current, and a note flags a
  // non-empty list that missed it.
  if (report.currentInput) {
    std::vector<uint16_t> matching;
    for (const InputEntry& e : report.inputs.entries()) {
      if (sameInput(e.value, *report.currentInput)) matching.push_back(e.value);
    }
    for (uint16_t value : matching) report.inputs.add(value).current = true;
    if (matching.empty()) {
      report.inputs.add(*report.currentInput).current = true;
      if (inputSelect != nullptr && !inputSelect->values.empty()) {
        report.notes.push_back(
            "Current input value is not in the monitor's own list; its capabilities string may be inaccurate");
      }
    }
  }
  // The hint to record inputs manually appears only when the input can be read but no list came
  // with it.
  if (report.inputsNotReported && report.inputSelect == InputSelectStatus::readable) {
    report.notes.push_back(
        "Available inputs are not reported by this monitor. Switch inputs manually and run `monitor inputs "
        "--record` on each to learn them.");
  }

  // The assessment combines the read outcome with whether 0x60 is listed; since nothing is
  // written, readable is at best likely.
  switch (report.inputSelect) {
    case InputSelectStatus::unsupported: report.writeAssessment = "not supported by this monitor"; break;
    case InputSelectStatus::readable:
      report.writeAssessment = inputSelect != nullptr ? "likely: 0x60 is listed and readable (not yet tested)"
                                                      : "unknown: 0x60 readable but not listed (not yet tested)";
      break;
    default:
      report.writeAssessment = inputSelect != nullptr ? "unknown: 0x60 listed but could not be read" : "unknown";
      break;
  }
  report.steps.push_back(makeInspectionStep("vcp60_write_assessment", StepStatus::info,
                                            report.writeAssessment + " \u2014 read-only mode, nothing written", {}, 0));
  return report;
}

}  // namespace zorvane::display
