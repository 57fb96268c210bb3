/*
 * Draws the two scene cards of the Utilities page and holds the helpers that turn a scene into
 * text and back. The saved-scenes card reads the scene list from the snapshot and sends run and
 * delete requests to the agent. The editor card keeps its choices in UiState from one frame to the
 * next, clamping each stored index to the lists rebuilt from the snapshot that frame. Only a click
 * on Save turns those choices into a core::Scene, hands it to the agent, and clears the editor
 * when the save succeeds. Keys are stored as 0-based indexes inside the binding text and shown
 * 1-based.
 */
#include "app/src/ui/pages/utilities/scenes.h"

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/model/displays_model.h"
#include "app/src/ui/model/labels.h"
#include "app/src/ui/model/toast_results.h"
#include "app/src/ui/pages/utilities/page_controls.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/scopes.h"
#include "app/src/ui/widgets/widgets.h"

namespace zorvane::ui {
namespace {

// parseDeckKey compares the first five bytes of a binding against this prefix.
constexpr const char* kDeckPrefix = "deck:";
// The editor offers None plus Keys 1 to 15, so its stored choice runs from 0 to 15.
constexpr int kDeckKeys = 15;
// Separator placed between the parts of a summary line and of the controller card's subtitle.
constexpr const char* kDot = " \xC2\xB7 ";
// Added to a monitor's title to form its label; its size is also added to the title's kept end, so
// the kept part still covers the suffix.
constexpr std::string_view kInputSuffix = " input";

// These tests look only at ASCII values, so the high bytes of UTF-8 names never count as spaces,
// digits or letters.
bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string localName(const core::AgentSnapshot& snapshot) { return stripLocalSuffix(snapshot.displayName); }

// The first paired peer of the list, or null.
const core::PeerStatus* firstPairedPeer(const core::AgentSnapshot& snapshot) {
  for (const core::PeerStatus& peer : snapshot.peers) {
    if (peer.paired) return &peer;
  }
  return nullptr;
}

// The target id "local" stands for this computer; any other id is looked up as a peer.
std::string targetLabel(const core::AgentSnapshot& snapshot, const std::string& target) {
  return target == "local" ? localName(snapshot) : peerDisplayName(snapshot, target);
}

// Parts come in a fixed order: target, keyboard, each monitor input, audio output, deck key. With
// target "local", move_input set and binding "deck:*:1", the line ends "keyboard" and then "Deck
// Key 2". kDot is a plain pointer, so it is wrapped in std::string wherever the right-hand side is
// a literal.
std::string summaryOf(const core::AgentSnapshot& snapshot, const core::Scene& scene) {
  std::string line = targetLabel(snapshot, scene.target);
  if (scene.move_input) line += std::string(kDot) + "keyboard";
  for (const core::SceneMonitorInput& entry : scene.monitor_inputs) line += kDot + inputName(entry.input);
  if (!scene.audio_output.empty()) line += kDot + scene.audio_output;
  const int key = parseDeckKey(scene.stream_deck_key);
  // The 64-bit cast keeps key + 1 from overflowing when a saturated key of INT_MAX is shown.
  if (key >= 0) line += std::string(kDot) + "Deck Key " + std::to_string(static_cast<std::int64_t>(key) + 1);
  return line;
}

struct Target {
  std::string id;
  std::string label;
};

// This computer is always entry 0 and paired peers follow in snapshot order, so the list is never
// empty and index 0 is a valid default.
std::vector<Target> targetList(const core::AgentSnapshot& snapshot) {
  std::vector<Target> list = {{"local", localName(snapshot)}};
  for (const core::PeerStatus& peer : snapshot.peers) {
    if (peer.paired) list.push_back({peer.peerId, peerDisplayName(snapshot, peer.peerId)});
  }
  return list;
}

// Entry 0 means "leave audio alone", so a stored index of 0 writes no audio_output. Output devices
// start at index 1.
std::vector<std::string> outputList(const core::AgentSnapshot& snapshot) {
  std::vector<std::string> list = {"Don't change"};
  for (const core::AudioDevice& device : snapshot.audioDevices) {
    if (device.output) list.push_back(device.name);
  }
  return list;
}

// Callers pass size of at least 1. For example, value 5 with size 3 gives 2, and value -1 gives 0.
int clampIndex(int value, int size) { return value < 0 ? 0 : (value >= size ? size - 1 : value); }

}  // namespace

// For "deck:*:3", first is 4, last is 6, and parsing starts at 7, giving 3. "deck:3" has only one
// colon and gives -1. A key part with no digits yields 0, and a '-' sign yields a negative number.
int parseDeckKey(std::string_view binding) {
  if (binding.size() <= 4 || binding.substr(0, 5) != kDeckPrefix) return -1;
  const std::size_t first = binding.find(':');
  const std::size_t last = binding.rfind(':');
  // A field between two colons is required, and at least one byte must follow the last colon.
  if (first == last || last + 1 >= binding.size()) return -1;
  std::size_t i = last + 1;
  while (i < binding.size() && isAsciiSpace(binding[i])) ++i;
  bool negative = false;
  if (i < binding.size() && (binding[i] == '+' || binding[i] == '-')) negative = binding[i++] == '-';
  // Digits beyond what an int holds saturate rather than wrap.
  std::int64_t value = 0;
  for (; i < binding.size() && isAsciiDigit(binding[i]); ++i) {
    value = value * 10 + (binding[i] - '0');
    if (value > INT_MAX) value = INT_MAX;
  }
  // value is 64-bit and capped at INT_MAX, so negating it and narrowing to int both stay in range.
  return static_cast<int>(negative ? -value : value);
}

// "Work on Mac!" gives "work-on-mac". A leading non-alphanumeric byte is dropped because id is
// still empty at that point.
std::string sceneIdFromName(std::string_view name) {
  std::string id;
  for (const char c : name) {
    if (isAsciiAlnum(c)) {
      id.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (!id.empty() && id.back() != '-') {
      id.push_back('-');
    }
  }
  while (!id.empty() && id.back() == '-') id.pop_back();
  // Names with no ASCII letters or digits all map to the same id, "scene".
  return id.empty() ? "scene" : id;
}

// deckBinding(1) gives "deck:*:1". parseDeckKey reads this back as 1, and the page shows it as Key
// 2.
std::string deckBinding(int keyIndex) { return std::string(kDeckPrefix) + "*:" + std::to_string(keyIndex); }

// count counts successful saves, and error keeps the reason from the last failed save. A failure
// is reported only when neither save succeeded.
void createStarterScenes(const core::AgentSnapshot& snapshot, core::AgentControl& agent, UiState& state, double now) {
  const core::MonitorFollowSettings& follow = snapshot.config.monitor_follow;
  int count = 0;
  std::string error;

  core::Scene local;
  local.id = "switch-local";
  local.name = localName(snapshot);
  local.target = "local";
  local.move_input = true;
  local.stream_deck_key = deckBinding(0);
  // An input of 0 means none was set, so no monitor switch is added.
  if (!follow.monitor.empty() && follow.local_input != 0) local.monitor_inputs.push_back({follow.monitor, follow.local_input});
  if (agent.saveScene(local, error)) ++count;

  // The remote scene also switches monitors. Its input comes from the follow settings for that
  // peer, and only if the entry exists and is nonzero.
  if (const core::PeerStatus* peer = firstPairedPeer(snapshot)) {
    core::Scene remote;
    remote.id = "switch-" + shortPeerId(peer->peerId);
    remote.name = peerDisplayName(snapshot, peer->peerId);
    remote.target = peer->peerId;
    remote.switch_monitors = true;
    remote.move_input = true;
    remote.stream_deck_key = deckBinding(1);
    if (!follow.monitor.empty()) {
      const auto it = follow.peer_inputs.find(peer->peerId);
      if (it != follow.peer_inputs.end() && it->second != 0) remote.monitor_inputs.push_back({follow.monitor, it->second});
    }
    if (agent.saveScene(remote, error)) ++count;
  }

  // One toast covers both scenes. For example, two saves give "Created 2 starter scenes" through
  // countOf.
  if (count > 0) {
    state.showToast(now, "Created " + countOf(static_cast<std::size_t>(count), "starter scene", "starter scenes"),
                    false);
  } else {
    state.showToast(now, "Could not create scenes: " + error, true);
  }
}

void drawSavedScenesCard(const Palette& palette, const core::AgentSnapshot& snapshot, core::AgentControl& agent,
                         UiState& state, double now) {
  cardHeader(IconKind::Layers, "Saved scenes", "One-click transitions for input, monitors, audio, and clipboard.",
             palette.accent);
  // Summaries and the last result (a failure names its reason at the end)
  // wrap inside the card.
  WrapScope wrap;
  // With no scenes, only the starter button is drawn. The early return also skips the last-result
  // line.
  if (snapshot.scenes.empty()) {
    secondaryText("No scenes yet. Create starter scenes bound to Stream Deck Keys 1 & 2.", 11.5f);
    ImGui::Dummy(ImVec2(0, 8));
    if (primaryButton("Create starter scenes (Key 1 & Key 2)", ImVec2(-1, 34), false)) {
      createStarterScenes(snapshot, agent, state, now);
    }
    return;
  }
  bool firstScene = true;
  for (const core::Scene& scene : snapshot.scenes) {
    // Scoping by scene id keeps every scene's Run and Delete buttons distinct.
    IdScope scope(scene.id);
    if (!firstScene) spacedSeparator(4);
    firstScene = false;
    {
      FontScope font(FontFace::Semibold, 13);
      kit::layoutText(scene.name, palette.text, "name");
    }
    secondaryText(summaryOf(snapshot, scene), 11.5f);
    ImGui::Dummy(ImVec2(0, 4));
    // While a scene is running, Run is disabled. The button's top left is taken before drawing it,
    // so dimRegion can cover the button's full rectangle.
    if (snapshot.sceneRunning) ImGui::BeginDisabled();
    const ImVec2 runMin = ImGui::GetCursorScreenPos();
    const bool run = primaryButton("Run", ImVec2(0, 0), false);
    if (snapshot.sceneRunning) {
      ImGui::EndDisabled();
      dimRegion(runMin, ImGui::GetItemRectMax());
    }
    // Both conditions must hold, so a click never starts a second scene while one is running.
    if (run && !snapshot.sceneRunning) {
      // A refused activation gets a short "Busy" toast. An accepted one keeps its toast up until
      // awaitScene reports a result.
      if (agent.activateScene(scene.id)) {
        state.showToastUntilResult(now, "Running " + scene.name, awaitScene(snapshot, scene.id));
      } else {
        state.showToast(now, "Busy", false);
      }
    }
    ImGui::SameLine(0, 8);
    // The result of the delete is discarded and no toast follows. The scene disappears from a
    // later snapshot.
    if (dangerButton("Delete", ImVec2(0, 0))) (void)agent.deleteScene(scene.id);
  }
  // The dot is green or red depending on whether the last run succeeded.
  if (snapshot.lastScene) {
    spacedSeparator(4);
    dotText(snapshot.lastScene->summary, snapshot.lastScene->ok ? palette.success : palette.danger);
  }
}

// Choices persist in UiState across frames. Each list-backed index is clamped first because peers,
// devices or displays can change between snapshots.
void drawSceneEditorCard(const Palette& palette, UiState& state, const core::AgentSnapshot& snapshot, double now,
                         core::AgentControl& agent) {
  cardHeader(IconKind::Layers, "Create scene", "Bundle actions into a reusable workspace preset.", palette.accent);

  formLabel("Scene name");
  ImGui::SetNextItemWidth(-FLT_MIN);
  noteText(state.sceneName);
  // The text field writes straight into the fixed char buffer state.sceneName, bounded by its
  // size.
  ImGui::InputTextWithHint("##sc_name", "e.g. Work on Mac, Gaming PC", state.sceneName, sizeof state.sceneName);

  const std::vector<Target> targets = targetList(snapshot);
  state.sceneTargetIndex = clampIndex(state.sceneTargetIndex, static_cast<int>(targets.size()));
  formLabel("Move control to");
  // Computers whose names share a long start keep the end that tells them apart.
  std::vector<std::string> targetLabels;
  for (const Target& target : targets) targetLabels.push_back(target.label);
  // distinguishingEnds gives one kept-end length per label. The same value is used for the preview
  // and for that label's list item.
  const std::vector<std::size_t> targetEnds = distinguishingEnds(targetLabels);
  const std::size_t chosenTarget = static_cast<std::size_t>(state.sceneTargetIndex);
  if (beginRecordedCombo("##sc_tgt", targets[chosenTarget].label, -1, targetEnds[chosenTarget])) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (recordedComboItem(targets[i].label, i == chosenTarget, static_cast<int>(i), targetEnds[i])) {
        state.sceneTargetIndex = static_cast<int>(i);
      }
    }
    endRecordedCombo();
  }

  toggleRow("sci", "Move keyboard & mouse", "", &state.sceneMoveInput);

  const DisplaysModel displays = buildDisplaysModel(snapshot);
  for (const DisplayGroup& group : displays) {
    // Only displays that are controlled locally or reached through a peer get an input row.
    if (!group.localDdc && !group.viaPeer) continue;
    IdScope scope(group.id);
    const auto found = state.sceneMonitorInputs.find(group.id);
    // A display with no entry reads as 0, shown as "Don't switch".
    const std::uint16_t current = found == state.sceneMonitorInputs.end() ? 0 : found->second;
    // A title that reads as another's but for its short id keeps it, however it is shortened.
    formLabel(group.title + std::string(kInputSuffix),
              group.titleTagSize > 0 ? group.titleTagSize + kInputSuffix.size() : 0);
    if (beginRecordedCombo("##sc_mon", current == 0 ? "Don't switch" : inputName(current), -1)) {
      // Picking "Don't switch" removes the entry instead of storing 0.
      if (recordedComboItem("Don't switch", current == 0, 0)) state.sceneMonitorInputs.erase(group.id);
      int index = 1;
      for (const std::uint16_t input : switchableInputs(group)) {
        // Indexes start at 1 after "Don't switch". Only the low bytes are compared, so 0x0111
        // stored marks 0x0011 as selected.
        if (recordedComboItem(inputName(input), current != 0 && (input & 0xFF) == (current & 0xFF), index++)) {
          state.sceneMonitorInputs[group.id] = input;
        }
      }
      endRecordedCombo();
    }
  }

  const std::vector<std::string> outputs = outputList(snapshot);
  state.sceneAudioOutputIndex = clampIndex(state.sceneAudioOutputIndex, static_cast<int>(outputs.size()));
  formLabel("Sound output");
  const std::vector<std::size_t> outputEnds = distinguishingEnds(outputs);
  const std::size_t chosenOutput = static_cast<std::size_t>(state.sceneAudioOutputIndex);
  if (beginRecordedCombo("##sc_aud", outputs[chosenOutput], -1, outputEnds[chosenOutput])) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (recordedComboItem(outputs[i], i == chosenOutput, static_cast<int>(i), outputEnds[i])) {
        state.sceneAudioOutputIndex = static_cast<int>(i);
      }
    }
    endRecordedCombo();
  }

  // Index 0 leaves clipboard sync unset, 1 turns it on and 2 turns it off; see the save step
  // below.
  static const char* const kClipboardModes[] = {"Don't change", "Turn on", "Turn off"};
  state.sceneClipboardMode = clampIndex(state.sceneClipboardMode, 3);
  formLabel("Clipboard sync");
  if (beginRecordedCombo("##sc_clip", kClipboardModes[state.sceneClipboardMode], -1)) {
    for (int i = 0; i < 3; ++i) {
      if (recordedComboItem(kClipboardModes[i], i == state.sceneClipboardMode, i)) state.sceneClipboardMode = i;
    }
    endRecordedCombo();
  }

  // The stored value ranges over 0 to kDeckKeys, where 0 means no key.
  state.sceneDeckKey = clampIndex(state.sceneDeckKey, kDeckKeys + 1);
  formLabel("Stream Deck key (optional)");
  const std::string keyPreview = state.sceneDeckKey > 0 ? "Key " + std::to_string(state.sceneDeckKey) : "None";
  if (beginRecordedCombo("##sc_dk", keyPreview, -1)) {
    if (recordedComboItem("None", state.sceneDeckKey == 0, 0)) state.sceneDeckKey = 0;
    for (int k = 1; k <= kDeckKeys; ++k) {
      if (recordedComboItem("Key " + std::to_string(k), state.sceneDeckKey == k, k)) state.sceneDeckKey = k;
    }
    endRecordedCombo();
  }

  ImGui::Dummy(ImVec2(0, 8));
  // Nothing after this point runs unless Save was clicked this frame.
  if (!primaryButton("Save scene", ImVec2(-1, 34), false)) return;
  const std::string name = state.sceneName;
  if (name.empty()) {
    state.showToast(now, "Enter a scene name first", true);
    return;
  }
  core::Scene scene;
  scene.name = name;
  // Names that reduce to the same id, such as "Work" and "work!", produce the same scene id.
  scene.id = sceneIdFromName(name);
  // The index is valid here because it was clamped against targets earlier in this frame.
  scene.target = targets[static_cast<std::size_t>(state.sceneTargetIndex)].id;
  scene.switch_monitors = state.sceneSwitchMonitors;
  scene.move_input = state.sceneMoveInput;
  // Displays mapped to 0 are skipped, so they are left unswitched.
  for (const auto& [display, input] : state.sceneMonitorInputs) {
    if (input != 0) scene.monitor_inputs.push_back({display, input});
  }
  // Index 0, "Don't change", leaves audio_output empty, and summaryOf then leaves audio out.
  if (state.sceneAudioOutputIndex > 0) scene.audio_output = outputs[static_cast<std::size_t>(state.sceneAudioOutputIndex)];
  if (state.sceneClipboardMode != 0) scene.clipboard_sync = state.sceneClipboardMode == 1;
  // The shown key 3 is stored as index 2, which is "deck:*:2".
  if (state.sceneDeckKey > 0) scene.stream_deck_key = deckBinding(state.sceneDeckKey - 1);

  std::string error;
  if (agent.saveScene(scene, error)) {
    state.showToast(now, "Saved " + name, false);
    // A fresh editor for the next scene: every field, so no choice of the
    // saved scene is carried into the next one unseen.
    state.clearSceneEditor();
  } else {
    state.showToast(now, "Not saved: " + error, true);
  }
}

}  // namespace zorvane::ui
