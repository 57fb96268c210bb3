#include "zorvane/core/scene_runner.h"

#include "zorvane/core/logger.h"
#include "core/src/text/ascii.h"

namespace zorvane::core {

namespace {

void record(SceneResult& result, std::string name, bool ok, std::string message) {
  result.steps.push_back(SceneStep{std::move(name), ok, false, std::move(message)});
}

}  // namespace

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
  const std::string self = selfId ? selfId() : std::string("local");

  std::optional<bool> clipboardBefore;
  if (scene.clipboard_sync && clipboardEnabled && setClipboardEnabled) {
    clipboardBefore = clipboardEnabled();
    setClipboardEnabled(*scene.clipboard_sync);
    record(result, "clipboard", true, *scene.clipboard_sync ? "clipboard sync on" : "clipboard sync off");
  }

  bool ok = selectAudio(scene.audio_output, true) && selectAudio(scene.audio_input, false);
  if (ok) {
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
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
      std::string error;
      const bool restored = audio != nullptr && audio->setDefaultDevice(it->deviceId, it->output, error);
      std::optional<bool>& direction = it->output ? outputRestored : inputRestored;
      direction = direction.value_or(true) && restored;
    }
    for (SceneStep& step : result.steps) {
      // A failed step changed nothing, so there is nothing of it to undo.
      if (!step.ok) continue;
      if (step.name == "audio-output" && outputRestored) step.undone = *outputRestored;
      if (step.name == "audio-input" && inputRestored) step.undone = *inputRestored;
    }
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
    result.summary = quoted + " not activated; changes were undone";
    if (result.txn && !result.txn->message.empty()) result.summary += ". " + result.txn->message;
  }
  Logger::instance().log(ok ? LogLevel::Info : LogLevel::Warn, "scene", result.summary);
  result_ = nullptr;
  return result;
}

}  // namespace zorvane::core
