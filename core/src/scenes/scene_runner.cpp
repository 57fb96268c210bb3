/*
 * Activates a scene in a fixed order: clipboard sync, audio output, audio input, then one of three
 * actions: returning input here, a monitor-switch transaction, or moving input to the target.
 * During run(), result_ points at the local SceneResult, where each step is recorded. selectAudio
 * pushes the current default device onto undo_ before switching. On failure, run() restores audio
 * newest first, sets clipboard sync back and marks steps undone. sceneUndoReport,
 * sceneFailureReason and sceneFailureSummary then turn the steps into the logged summary.
 */
#include "zorvane/core/scene_runner.h"

#include "zorvane/core/logger.h"
#include "core/src/text/ascii.h"

namespace zorvane::core {

namespace {

// Every step is recorded as not undone; run() sets undone afterwards, and only on failure.
void record(SceneResult& result, std::string name, bool ok, std::string message) {
  result.steps.push_back(SceneStep{std::move(name), ok, false, std::move(message)});
}

}  // namespace

// Successful input and switch steps are not listed. The monitor switch appears only when its
// transaction ended in Recover.
SceneUndoReport sceneUndoReport(const std::vector<SceneStep>& steps, const std::optional<TxnResult>& txn) {
  SceneUndoReport report;
  for (const SceneStep& step : steps) {
    if (!step.ok) continue;  // a failed step changed nothing
    if (step.name == "clipboard") {
      (step.undone ? report.undone : report.notUndone).push_back("clipboard sync");
    } else if (step.name == "audio-output" || step.name == "audio-input") {
      const std::string what = step.name == "audio-output" ? "audio output" : "audio input";
      if (step.undone) {
        report.undone.push_back(what);
      } else {
        // For an audio step, message is the device name that selectAudio recorded, for example
        // "audio output left on Speakers".
        report.notUndone.push_back(what + " left on " + step.message);
      }
    }
  }
  // A transaction that ended in recover could not put its monitors back.
  if (txn && txn->state == TxnState::Recover) report.notUndone.push_back("the monitor switch");
  return report;
}

// The first failed step gives the reason, so a refused switch reads "switch: " followed by the
// transaction state name. The result is empty when no step failed.
std::string sceneFailureReason(const std::vector<SceneStep>& steps) {
  for (const SceneStep& step : steps) {
    if (step.ok) continue;
    // A monitor step's message already starts with the monitor and input.
    if (step.name == "monitor") return step.message;
    std::string what = step.name;
    if (step.name == "audio-output") what = "audio output";
    if (step.name == "audio-input") what = "audio input";
    if (step.name == "input") what = "keyboard and mouse";
    return what + ": " + step.message;
  }
  return {};
}

std::string sceneFailureSummary(const std::string& sceneName, const std::string& reason,
                                const SceneUndoReport& report, const std::string& txnMessage) {
  const auto list = [](const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
  };
  std::string summary = "Scene \"" + sceneName + "\" not activated";
  if (!reason.empty()) {
    // Step texts often end a sentence; the summary goes on after them.
    summary += ": " + (reason.back() == '.' ? reason.substr(0, reason.size() - 1) : reason);
  }
  if (report.notUndone.empty()) {
    summary += report.undone.empty() ? "; nothing was changed" : "; changes were undone";
  } else {
    if (!report.undone.empty()) summary += "; undone: " + list(report.undone);
    summary += "; not undone: " + list(report.notUndone);
  }
  if (!txnMessage.empty()) summary += ". " + txnMessage;
  return summary;
}

// An exact id match in the right direction wins first. Otherwise the first device whose name
// contains the query, ignoring ASCII case, is chosen. An empty query can match only a device whose
// id is empty.
std::optional<AudioDevice> findAudioDevice(const std::vector<AudioDevice>& devices, const std::string& query,
                                           bool output) {
  for (const AudioDevice& d : devices) {
    if (d.output == output && d.id == query) return d;
  }
  if (query.empty()) return std::nullopt;
  const std::string needle = toLowerAscii(query);
  for (const AudioDevice& d : devices) {
    if (d.output == output && toLowerAscii(d.name).find(needle) != std::string::npos) return d;
  }
  return std::nullopt;
}

// An empty device name means the scene leaves this direction alone, which counts as success.
bool SceneRunner::selectAudio(const std::string& device, bool output) {
  if (device.empty()) return true;
  SceneResult& result = *result_;
  const std::string kind = output ? "audio-output" : "audio-input";
  if (audio == nullptr || !audio->canSwitchDefault()) {
    record(result, kind, false, "audio switching not supported here");
    return false;
  }
  const std::vector<AudioDevice> devices = audio->listDevices();
  const std::optional<AudioDevice> found = findAudioDevice(devices, device, output);
  if (!found) {
    record(result, kind, false, "device '" + device + "' not found");
    return false;
  }
  // Every current default in this direction is remembered before the switch, even if the switch
  // then fails, so run() can restore it.
  for (const AudioDevice& d : devices) {
    if (d.output == output && d.isDefault) undo_.push_back(AudioUndo{output, d.id});
  }
  std::string error;
  if (!audio->setDefaultDevice(found->id, output, error)) {
    record(result, kind, false, error);
    return false;
  }
  record(result, kind, true, found->name);
  return true;
}

SceneResult SceneRunner::run(const Scene& scene, const TxnEventCallback& onEvent) {
  SceneResult result;
  result_ = &result;
  undo_.clear();
  // Without selfId the own id is "local", which a scene target of "local" also matches below.
  const std::string self = selfId ? selfId() : std::string("local");

  std::optional<bool> clipboardBefore;
  if (scene.clipboard_sync && clipboardEnabled && setClipboardEnabled) {
    clipboardBefore = clipboardEnabled();
    setClipboardEnabled(*scene.clipboard_sync);
    record(result, "clipboard", true, *scene.clipboard_sync ? "clipboard sync on" : "clipboard sync off");
  }

  // && stops at the first failure, so audio input is not touched when switching the output failed.
  bool ok = selectAudio(scene.audio_output, true) && selectAudio(scene.audio_input, false);
  if (ok) {
    // A scene aimed at this computer only brings input back; no monitors are switched.
    if (scene.target == self || scene.target == "local") {
      if (scene.move_input && returnInputHere) {
        returnInputHere("scene: " + scene.name);
        record(result, "input", true, "keyboard and mouse on this computer");
      }
    } else if (scene.switch_monitors && txn != nullptr) {
      SwitchRequest request;
      request.source = self;
      request.target = scene.target;
      request.monitors = scene.monitors;
      request.moveInput = scene.move_input;
      request.allowWithoutReturnPath = false;
      // Only the Done state counts as success; the step's message is the state's name.
      const SwitchPlan plan = txn->plan(request);
      result.txn = txn->execute(plan, onEvent);
      ok = result.txn->state == TxnState::Done;
      record(result, "switch", ok, txnStateName(result.txn->state));
    } else if (scene.move_input && moveInputTo) {
      ok = moveInputTo(scene.target);
      record(result, "input", ok, ok ? "keyboard and mouse moved" : "target did not accept input");
    }
  }

  if (!ok) {
    // A direction counts as undone only when every one of its restores was
    // accepted: one refused restore must not be hidden by a later success.
    std::optional<bool> outputRestored, inputRestored;
    // Restores run newest first, so when a direction has several entries, the one recorded first
    // is the one left in place.
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
      std::string error;
      const bool restored = audio != nullptr && audio->setDefaultDevice(it->deviceId, it->output, error);
      std::optional<bool>& direction = it->output ? outputRestored : inputRestored;
      // value_or(true) lets the first restore decide, and each later one can only turn the result
      // false: accepted, refused, accepted gives false.
      direction = direction.value_or(true) && restored;
    }
    for (SceneStep& step : result.steps) {
      // A failed step changed nothing, so there is nothing of it to undo.
      if (!step.ok) continue;
      // A direction with no undo entries leaves its step not undone.
      if (step.name == "audio-output" && outputRestored) step.undone = *outputRestored;
      if (step.name == "audio-input" && inputRestored) step.undone = *inputRestored;
    }
    // Clipboard sync is set back whenever it was changed, even when only audio failed, and the
    // step is counted as undone without checking.
    if (clipboardBefore && setClipboardEnabled) {
      setClipboardEnabled(*clipboardBefore);
      for (SceneStep& step : result.steps) {
        if (step.name == "clipboard") step.undone = true;
      }
    }
  }

  result.ok = ok;
  const std::string quoted = "Scene \"" + scene.name + "\"";
  if (ok) {
    result.summary = quoted + " active";
  } else {
    result.summary = sceneFailureSummary(scene.name, sceneFailureReason(result.steps),
                                         sceneUndoReport(result.steps, result.txn),
                                         result.txn ? result.txn->message : std::string());
  }
  Logger::instance().log(ok ? LogLevel::Info : LogLevel::Warn, "scene", result.summary);
  // Cleared so that nothing points at this local once run() returns.
  result_ = nullptr;
  return result;
}

}  // namespace zorvane::core
