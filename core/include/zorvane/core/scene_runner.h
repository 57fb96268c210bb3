#pragma once
// Carries out the clipboard, audio and target steps of one scene, in that
// fixed order, recording each step. When a step fails the later ones are not
// tried and the audio and clipboard changes already made are undone (a
// switch transaction undoes its own).
//
// Threads: runs on the scene thread only; the callbacks lock for themselves.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/core/audio.h"
#include "zorvane/core/scene.h"
#include "zorvane/core/switch_txn.h"

namespace zorvane::core {

struct SceneStep {
  std::string name;  // "monitor", "clipboard", "audio-output", "audio-input", "input", "switch"
  bool ok = false;
  bool undone = false;
  std::string message;
};

struct SceneResult {
  bool ok = false;
  std::vector<SceneStep> steps;
  std::optional<TxnResult> txn;
  std::string summary;
};

// What a scene that was not activated had changed, as the user reads it:
// each change put back, and each one left as the scene made it (with why).
struct SceneUndoReport {
  std::vector<std::string> undone;
  std::vector<std::string> notUndone;
};

// The clipboard, audio and switch-transaction part of the report, from the
// runner's steps and the transaction's result.
SceneUndoReport sceneUndoReport(const std::vector<SceneStep>& steps, const std::optional<TxnResult>& txn);
// Why the scene failed: the first failed step, named for the user ("audio
// output: device 'x' not found"); empty when no step failed.
std::string sceneFailureReason(const std::vector<SceneStep>& steps);
// "Scene "<name>" not activated: <reason>; changes were undone" when every
// change was put back, else "...; undone: a, b; not undone: c (why)";
// "; nothing was changed" when there was nothing to put back. The
// transaction's message (a manual instruction) follows after ". ".
std::string sceneFailureSummary(const std::string& sceneName, const std::string& reason,
                                const SceneUndoReport& report, const std::string& txnMessage);

struct AudioUndo {
  bool output = false;
  std::string deviceId;  // the default before the scene changed it
};

// Among the devices of that direction: the exact id first, else the first
// name that contains the query, ASCII letters compared without case.
std::optional<AudioDevice> findAudioDevice(const std::vector<AudioDevice>& devices, const std::string& query,
                                           bool output);

class SceneRunner {
 public:
  IAudioManager* audio = nullptr;  // not owned
  SwitchTxn* txn = nullptr;        // not owned
  std::function<std::string()> selfId;
  std::function<bool()> clipboardEnabled;
  std::function<void(bool)> setClipboardEnabled;
  std::function<void(const std::string& reason)> returnInputHere;
  std::function<bool(const std::string& peerId)> moveInputTo;

  SceneResult run(const Scene& scene, const TxnEventCallback& onEvent);
  bool selectAudio(const std::string& device, bool output);

 private:
  SceneResult* result_ = nullptr;  // of the run in progress
  std::vector<AudioUndo> undo_;
};

}  // namespace zorvane::core
