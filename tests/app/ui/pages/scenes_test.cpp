// Scenes on the Utilities page: the binding text and scene id rules, the
// starter scenes, the editor's scene record, and the saved list, drawn
// headless against the scripted agent.

#include "app/src/ui/pages/utilities/scenes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/recorder.h"
#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/ui_harness.h"

namespace zorvane::ui {
namespace {

// Separator between the parts of a saved scene's summary line; the saved-list test builds its
// expected texts with it.
const std::string kDot = " \xC2\xB7 ";

// Per the cases, the text must start with case-sensitive "deck:" and hold at least two colons. The
// key is read after the last colon like atoi: blanks and a sign are skipped and reading stops at
// the first non-digit, so "12ab" gives 12 and "xyz" gives 0. An empty tail, too few colons or
// another prefix give -1; a too-large value saturates at the int maximum.
TEST(DeckBinding, KeyIndexOfABindingText) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"deck:*:0", 0},
      {"deck:*:14", 14},
      {"deck:ABC123:4", 4},
      {"deck:*:xyz", 0},
      {"deck:*:-3", -3},
      {"deck:*: 7", 7},
      {"deck:*:\t+8", 8},
      {"deck:a:b:9", 9},
      {"deck:*:12ab", 12},
      {"deck:*:99999999999999", 2147483647},
      {"deck:*:", -1},
      {"deck:5", -1},
      {"deck", -1},
      {"deck:", -1},
      {"Deck:*:3", -1},
      {"", -1},
      {"scene:*:3", -1},
  };
  // The brackets in the message make leading or trailing blanks visible in a failing case.
  for (const auto& [text, key] : cases) EXPECT_EQ(parseDeckKey(text), key) << "[" << text << "]";
  // deckBinding writes the wildcard form that parseDeckKey reads back.
  EXPECT_EQ(deckBinding(0), "deck:*:0");
  EXPECT_EQ(deckBinding(14), "deck:*:14");
}

// Names are lower-cased. Each run of anything that is not an ASCII letter or digit (spaces,
// punctuation, underscore, dot, non-ASCII bytes) becomes one hyphen, and the ends are trimmed:
// "ABC_def.9" gives "abc-def-9". A name with nothing left gives "scene".
TEST(SceneId, FromTheName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Work on Mac", "work-on-mac"},
      {"  Gaming PC!! ", "gaming-pc"},
      {"Mac 2", "mac-2"},
      {"a--b", "a-b"},
      {"Caf\xC3\xA9", "caf"},
      {"Caf\xC3\xA9 Bar", "caf-bar"},
      {"!!!", "scene"},
      {"", "scene"},
      {"   ", "scene"},
      {"work on mac!", "work-on-mac"},
      {"ABC_def.9", "abc-def-9"},
  };
  for (const auto& [name, id] : cases) EXPECT_EQ(sceneIdFromName(name), id) << "[" << name << "]";
}

// Only id, name and paired are set; every other field keeps its default.
core::PeerStatus peer(const std::string& id, const std::string& name, bool paired) {
  core::PeerStatus p;
  p.peerId = id;
  p.name = name;
  p.paired = paired;
  return p;
}

class StarterScenes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The display name ends in ".local", which the local starter scene drops from its name.
    agent.state.displayName = "studio-pc.local";
  }
  test::FakeAgent agent;
  UiState state;
};

// An unpaired peer gets no scene, leaving only the local one.
TEST_F(StarterScenes, OnlyTheLocalSceneWithoutAPairedPeer) {
  agent.state.peers = {peer("aaaaaaaa11112222", "Unpaired", false)};
  // The fake agent keeps each saved scene in `scenes`, in save order.
  createStarterScenes(agent.state, agent, state, 1.0);
  ASSERT_EQ(agent.scenes.size(), 1u);
  const core::Scene& s = agent.scenes[0];
  // The local scene has id "switch-local" and target "local". It moves input, switches monitors,
  // leaves clipboard unset and is bound to deck key 0, which the list shows as Key 1.
  EXPECT_EQ(s.id, "switch-local");
  EXPECT_EQ(s.name, "studio-pc");
  EXPECT_EQ(s.target, "local");
  EXPECT_TRUE(s.move_input);
  EXPECT_TRUE(s.switch_monitors);
  EXPECT_FALSE(s.clipboard_sync.has_value());
  EXPECT_EQ(s.stream_deck_key, "deck:*:0");
  // No follow monitor is set here, so the scene gets no monitor entries.
  EXPECT_TRUE(s.monitor_inputs.empty());
  EXPECT_EQ(state.toastText, "Created 1 starter scene");
  EXPECT_FALSE(state.toastError);
}

TEST_F(StarterScenes, OnlyTheFirstOfThreePairedPeersGetsAScene) {
  // An unpaired peer comes first to show it is skipped. Of three paired peers, only the first,
  // "Mac Studio.local", gets a scene.
  agent.state.peers = {peer("00000000aaaa", "Not paired", false), peer("1234567890abcdef", "Mac Studio.local", true),
                       peer("fedcba0987654321", "Laptop", true), peer("5555555566667777", "Third", true)};
  auto& follow = agent.state.config.monitor_follow;
  follow.monitor = "DEL-1234-SN1";
  follow.local_input = 0x0F;
  // The follow settings give each scene its monitor input: local 0x0F for the local scene, and the
  // peer's own entry for its scene.
  follow.peer_inputs = {{"1234567890abcdef", 0x11}, {"fedcba0987654321", 0x12}};
  createStarterScenes(agent.state, agent, state, 1.0);
  ASSERT_EQ(agent.scenes.size(), 2u);
  EXPECT_EQ(agent.scenes[0].monitor_inputs.size(), 1u);
  EXPECT_EQ(agent.scenes[0].monitor_inputs[0].monitor, "DEL-1234-SN1");
  EXPECT_EQ(agent.scenes[0].monitor_inputs[0].input, 0x0F);
  const core::Scene& s = agent.scenes[1];
  // A peer scene's id is "switch-" plus the first 8 characters of the peer id. Its name drops
  // ".local", and it is bound to deck key 1 (Key 2).
  EXPECT_EQ(s.id, "switch-12345678");
  EXPECT_EQ(s.name, "Mac Studio");
  EXPECT_EQ(s.target, "1234567890abcdef");
  EXPECT_TRUE(s.switch_monitors);
  EXPECT_TRUE(s.move_input);
  EXPECT_EQ(s.stream_deck_key, "deck:*:1");
  ASSERT_EQ(s.monitor_inputs.size(), 1u);
  EXPECT_EQ(s.monitor_inputs[0].input, 0x11);
  EXPECT_EQ(state.toastText, "Created 2 starter scenes");
}

TEST_F(StarterScenes, FollowRuleWithoutInputsGivesNoMonitorEntries) {
  agent.state.peers = {peer("1234567890abcdef", "Mac", true)};
  auto& follow = agent.state.config.monitor_follow;
  follow.monitor = "DEL-1234-SN1";
  // A stored input of 0 means no switch, so neither scene gets a monitor entry.
  follow.local_input = 0;
  follow.peer_inputs = {{"1234567890abcdef", 0}};
  createStarterScenes(agent.state, agent, state, 1.0);
  ASSERT_EQ(agent.scenes.size(), 2u);
  EXPECT_TRUE(agent.scenes[0].monitor_inputs.empty());
  EXPECT_TRUE(agent.scenes[1].monitor_inputs.empty());

  // Inputs without a followed monitor are not used either.
  follow.monitor.clear();
  follow.local_input = 0x0F;
  follow.peer_inputs = {{"1234567890abcdef", 0x11}};
  // A second run appends two more scenes to the fake's list (indices 2 and 3). Without a followed
  // monitor the stored inputs are ignored.
  createStarterScenes(agent.state, agent, state, 2.0);
  ASSERT_EQ(agent.scenes.size(), 4u);
  EXPECT_TRUE(agent.scenes[2].monitor_inputs.empty());
  EXPECT_TRUE(agent.scenes[3].monitor_inputs.empty());
}

TEST_F(StarterScenes, CountsOnlyWhatSavedAndReportsTheLastError) {
  agent.state.peers = {peer("1234567890abcdef", "Mac", true)};
  agent.answer("saveScene", false, "could not write profiles.json");
  // Both saves are still attempted after the first fails. The toast names the last failure's
  // reason and is marked as an error.
  createStarterScenes(agent.state, agent, state, 1.0);
  EXPECT_EQ(agent.count("saveScene"), 2);
  EXPECT_EQ(state.toastText, "Could not create scenes: could not write profiles.json");
  EXPECT_TRUE(state.toastError);
}

// The two cards drawn on their own in the harness.
class SceneCards : public ::testing::Test {
 protected:
  void SetUp() override {
    // The theme is set before draw() reads palette(). One paired and one unpaired peer make the
    // target list local plus Mac Studio.
    applyTheme(true);
    agent.state.displayName = "studio-pc.local";
    agent.state.peers = {peer("1234567890abcdef", "Mac Studio", true), peer("99999999aaaa", "Old", false)};
  }
  // Draws the saved list and then the editor from a fresh snapshot, so each frame sees the fake's
  // current state.
  void draw() {
    const core::AgentSnapshot snapshot = agent.snapshot();
    drawSavedScenesCard(palette(), snapshot, agent, state, ui.now());
    drawSceneEditorCard(palette(), state, snapshot, ui.now(), agent);
  }
  std::function<void()> drawer() {
    return [this] { draw(); };
  }
  // snprintf bounds the copy to the name buffer and always terminates it.
  void setName(const char* name) { std::snprintf(state.sceneName, sizeof state.sceneName, "%s", name); }

  test::UiHarness ui{ImVec2(900, 1400)};
  test::FakeAgent agent;
  UiState state;
};

TEST_F(SceneCards, EditorSavesTheExactSceneAndThenStartsAfresh) {
  // The editor's output list here is "Don't change" at 0, Speakers at 1 and Headset at 2; Mic is
  // not offered, so index 2 saves "Headset".
  agent.state.audioDevices = {{"out-1", "Speakers", true, true}, {"in-1", "Mic", false, true},
                              {"out-2", "Headset", true, false}};
  setName("Work on Mac");
  state.sceneTargetIndex = 1;
  state.sceneMoveInput = false;
  // The saved entries come out ordered mon-a, mon-b, and mon-c's input 0 is dropped, leaving two.
  state.sceneMonitorInputs = {{"mon-b", 0x11}, {"mon-a", 0x0F}, {"mon-c", 0}};
  state.sceneAudioOutputIndex = 2;
  // Clipboard mode 2 saves sync as false. Deck key index 15 saves "deck:*:14", one lower, since
  // index 0 means no key.
  state.sceneClipboardMode = 2;
  state.sceneDeckKey = 15;
  ASSERT_TRUE(ui.click("Save scene", drawer()));
  ASSERT_EQ(agent.scenes.size(), 1u);
  const core::Scene& s = agent.scenes[0];
  // The id comes from the name as in sceneIdFromName; target index 1 is the first paired peer's
  // id.
  EXPECT_EQ(s.id, "work-on-mac");
  EXPECT_EQ(s.name, "Work on Mac");
  EXPECT_EQ(s.target, "1234567890abcdef");
  EXPECT_FALSE(s.move_input);
  EXPECT_FALSE(s.switch_monitors);
  ASSERT_EQ(s.monitor_inputs.size(), 2u);
  EXPECT_EQ(s.monitor_inputs[0].monitor, "mon-a");
  EXPECT_EQ(s.monitor_inputs[0].input, 0x0F);
  EXPECT_EQ(s.monitor_inputs[1].monitor, "mon-b");
  EXPECT_EQ(s.audio_output, "Headset");
  EXPECT_EQ(s.audio_input, "");
  ASSERT_TRUE(s.clipboard_sync.has_value());
  EXPECT_FALSE(*s.clipboard_sync);
  EXPECT_EQ(s.stream_deck_key, "deck:*:14");
  EXPECT_TRUE(s.monitors.empty());
  EXPECT_EQ(state.toastText, "Saved Work on Mac");
  EXPECT_FALSE(state.toastError);

  // Every field back at its start, the sound output too: nothing of the
  // saved scene rides along into the next one.
  const UiState fresh;
  EXPECT_STREQ(state.sceneName, "");
  EXPECT_TRUE(state.sceneMonitorInputs.empty());
  EXPECT_EQ(state.sceneDeckKey, fresh.sceneDeckKey);
  EXPECT_EQ(state.sceneTargetIndex, fresh.sceneTargetIndex);
  EXPECT_EQ(state.sceneMoveInput, fresh.sceneMoveInput);
  EXPECT_EQ(state.sceneSwitchMonitors, fresh.sceneSwitchMonitors);
  EXPECT_EQ(state.sceneAudioOutputIndex, fresh.sceneAudioOutputIndex);
  EXPECT_EQ(state.sceneClipboardMode, fresh.sceneClipboardMode);
  // And the editor shows them so in the next frame.
  ui.frame(drawer());
  EXPECT_NE(ui.hit("##sc_aud"), nullptr);
  EXPECT_EQ(ui.hit("##sc_aud")->text, "Don't change");
  EXPECT_EQ(ui.hit("##sc_clip")->text, "Don't change");
  EXPECT_EQ(ui.hit("##sc_dk")->text, "None");
}

TEST_F(SceneCards, EditorChoicesMapToTheRecord) {
  struct Case {
    int clipboard;
    int key;
    std::optional<bool> sync;
    std::string binding;
  };
  // Mode 0 leaves clipboard_sync unset, 1 saves true and 2 saves false. Key 0 means no binding;
  // key k saves "deck:*:(k-1)".
  const std::vector<Case> cases = {{0, 0, std::nullopt, ""}, {1, 1, true, "deck:*:0"}, {2, 3, false, "deck:*:2"}};
  for (const Case& c : cases) {
    // A name of blanks passes the empty-name check and is saved as typed; its id falls back to
    // "scene".
    setName("   ");
    state.sceneClipboardMode = c.clipboard;
    state.sceneDeckKey = c.key;
    ASSERT_TRUE(ui.click("Save scene", drawer()));
    const core::Scene& s = agent.scenes.back();
    EXPECT_EQ(s.clipboard_sync, c.sync);
    EXPECT_EQ(s.stream_deck_key, c.binding);
    EXPECT_EQ(s.name, "   ") << "a name of blanks is saved as typed";
    EXPECT_EQ(s.id, "scene");
    EXPECT_EQ(s.target, "local");
    EXPECT_EQ(s.audio_output, "");
  }
}

TEST_F(SceneCards, FailedSaveKeepsEverythingAndSaysWhy) {
  // The fake rejects saveScene with this reason, and the editor must keep every field for a retry.
  agent.answer("saveScene", false, "a scene needs a target computer");
  setName("Gaming");
  state.sceneMonitorInputs = {{"mon-a", 0x11}};
  state.sceneDeckKey = 3;
  ASSERT_TRUE(ui.click("Save scene", drawer()));
  EXPECT_EQ(state.toastText, "Not saved: a scene needs a target computer");
  EXPECT_TRUE(state.toastError);
  EXPECT_STREQ(state.sceneName, "Gaming");
  EXPECT_EQ(state.sceneMonitorInputs.size(), 1u);
  EXPECT_EQ(state.sceneDeckKey, 3);

  // Clearing the call log lets the count below see only this attempt.
  agent.clearCalls();
  // An empty name is refused with a toast before any call to the agent.
  setName("");
  ASSERT_TRUE(ui.click("Save scene", drawer()));
  EXPECT_EQ(agent.count("saveScene"), 0);
  EXPECT_EQ(state.toastText, "Enter a scene name first");
  EXPECT_TRUE(state.toastError);
}

TEST_F(SceneCards, IndexesAreClampedToTheListsOfThisFrame) {
  // Out-of-range indices are clamped in place while drawing. There are two targets (local and Mac
  // Studio; the unpaired peer is not one), so 7 becomes 1. With no audio devices, 4 becomes 0. Key
  // indices stop at 15, and negative values become 0.
  state.sceneTargetIndex = 7;
  state.sceneAudioOutputIndex = 4;
  state.sceneDeckKey = 40;
  ui.frame(drawer());
  EXPECT_EQ(state.sceneTargetIndex, 1);
  EXPECT_EQ(state.sceneAudioOutputIndex, 0) << "no output device: only \"Don't change\"";
  EXPECT_EQ(state.sceneDeckKey, 15);
  state.sceneTargetIndex = -2;
  state.sceneDeckKey = -1;
  ui.frame(drawer());
  EXPECT_EQ(state.sceneTargetIndex, 0);
  EXPECT_EQ(state.sceneDeckKey, 0);
}

TEST_F(SceneCards, CombosChooseTargetOutputAndKey) {
  agent.state.audioDevices = {{"out-1", "Speakers", true, true}};
  // Opening a combo takes one click and choosing an entry another; entries are addressed as combo
  // id + "/" + label.
  ASSERT_TRUE(ui.click("##sc_tgt", drawer()));
  ASSERT_TRUE(ui.click("##sc_tgt/Mac Studio", drawer()));
  EXPECT_EQ(state.sceneTargetIndex, 1);
  ASSERT_TRUE(ui.click("##sc_aud", drawer()));
  ASSERT_TRUE(ui.click("##sc_aud/Speakers", drawer()));
  EXPECT_EQ(state.sceneAudioOutputIndex, 1);
  ASSERT_TRUE(ui.click("##sc_dk", drawer()));
  ASSERT_TRUE(ui.click("##sc_dk/Key 15", drawer()));
  EXPECT_EQ(state.sceneDeckKey, 15);
  // One more frame lets the previews show the chosen entries.
  ui.frame(drawer());
  EXPECT_EQ(ui.hit("##sc_dk")->text, "Key 15");
  EXPECT_EQ(ui.hit("##sc_tgt")->text, "Mac Studio");
  ASSERT_TRUE(ui.click("##sc_clip", drawer()));
  ASSERT_TRUE(ui.click("##sc_clip/Turn on", drawer()));
  EXPECT_EQ(state.sceneClipboardMode, 1);
}

TEST_F(SceneCards, DisplayInputCombosFillAndEmptyTheMap) {
  core::LocalMonitorStatus monitor;
  monitor.id = "DEL-A";
  monitor.name = "Dell U2720Q";
  monitor.connector = "displayport";
  monitor.availability = 1;
  agent.state.monitors = {monitor};
  ui.frame(drawer());
  // A monitor with availability 1 gets a row in the editor, and its combo starts at "Don't
  // switch".
  ASSERT_NE(ui.hit("DEL-A/##sc_mon"), nullptr) << "a display this computer reaches over DDC/CI";
  EXPECT_EQ(ui.hit("DEL-A/##sc_mon")->text, "Don't switch");

  ASSERT_TRUE(ui.click("DEL-A/##sc_mon", drawer()));
  // Picking HDMI 1 stores 0x11 under the monitor's id.
  ASSERT_TRUE(ui.click("##sc_mon/HDMI 1", drawer()));
  ASSERT_EQ(state.sceneMonitorInputs.count("DEL-A"), 1u);
  EXPECT_EQ(state.sceneMonitorInputs.at("DEL-A"), 0x11);
  ui.frame(drawer());
  EXPECT_EQ(ui.hit("DEL-A/##sc_mon")->text, "HDMI 1");

  ASSERT_TRUE(ui.click("DEL-A/##sc_mon", drawer()));
  // "Don't switch" removes the entry rather than storing 0.
  ASSERT_TRUE(ui.click("##sc_mon/Don't switch", drawer()));
  EXPECT_EQ(state.sceneMonitorInputs.count("DEL-A"), 0u);

  // A choice for a display that left the list is still saved.
  state.sceneMonitorInputs = {{"GONE-1", 0x0F}};
  agent.state.monitors.clear();
  setName("Kept");
  ASSERT_TRUE(ui.click("Save scene", drawer()));
  ASSERT_EQ(agent.scenes.back().monitor_inputs.size(), 1u);
  EXPECT_EQ(agent.scenes.back().monitor_inputs[0].monitor, "GONE-1");
}

TEST_F(SceneCards, NameFieldTakesNinetyFiveBytes) {
  ui.frame(drawer());
  const auto typeInto = [&](const std::string& text) {
    // Focus the field with a click, then type.
    const RecordedItem* label = ui.recorded().text("Scene name");
    ASSERT_NE(label, nullptr);
    // The text field sits just under the "Scene name" label. Move, press and release each get
    // their own frame so ImGui sees a click and focuses the field.
    ui.mouseMove(ImVec2(label->min.x + 20, label->max.y + 12));
    ui.frame(drawer());
    ui.mouseDown();
    ui.frame(drawer());
    ui.mouseUp();
    ui.frame(drawer());
    ui.typeText(text);
    ui.frame(drawer());
  };
  // Typing 96 characters keeps 95.
  typeInto(std::string(96, 'n'));
  EXPECT_EQ(std::strlen(state.sceneName), 95u);
}

TEST_F(SceneCards, SavedListLinesRunAndDelete) {
  // Three scenes: a local one with a monitor input and audio output, a peer one with a deck
  // binding, and one whose target and binding match nothing known.
  core::Scene local;
  local.id = "desk";
  local.name = "Desk";
  local.target = "local";
  local.move_input = true;
  local.monitor_inputs = {{"mon-a", 0x11}};
  local.audio_output = "Speakers";
  core::Scene mac;
  mac.id = "mac";
  mac.name = "Mac";
  mac.target = "1234567890abcdef";
  mac.move_input = false;
  mac.stream_deck_key = "deck:*:14";
  core::Scene odd;
  odd.id = "odd";
  odd.name = "Odd";
  odd.target = "abcdef0123456789";
  odd.move_input = false;
  // This binding is not in deck form, so parseDeckKey gives -1 and the line shows no deck key.
  odd.stream_deck_key = "key 3";
  agent.state.scenes = {local, mac, odd};
  // A failed last result, whose summary is shown with the list.
  agent.state.lastScene = core::SceneResult{};
  agent.state.lastScene->ok = false;
  agent.state.lastScene->summary = "A display did not switch. HDMI 1 not verified";
  ui.frame(drawer());
  // The local line joins the short display name, "keyboard" for move_input, the name of input 0x11
  // and the output device, with kDot between them.
  EXPECT_NE(ui.recorded().text("studio-pc" + kDot + "keyboard" + kDot + "HDMI 1" + kDot + "Speakers"), nullptr);
  // "deck:*:14" is shown as Deck Key 15.
  EXPECT_NE(ui.recorded().text("Mac Studio" + kDot + "Deck Key 15"), nullptr);
  EXPECT_NE(ui.recorded().text("abcdef01"), nullptr) << "an unknown target shows its short id, no deck key";
  EXPECT_NE(ui.recorded().text("A display did not switch. HDMI 1 not verified"), nullptr);

  // Run calls activateScene with the scene id and toasts "Running" plus the scene's name.
  ASSERT_TRUE(ui.click("mac/Run", drawer()));
  ASSERT_NE(agent.last("activateScene"), nullptr);
  EXPECT_EQ(agent.last("activateScene")->args, std::vector<std::string>{"mac"});
  EXPECT_EQ(state.toastText, "Running Mac");
  // When the agent refuses a run, the toast reads "Busy" and is not marked as an error.
  agent.answer("activateScene", false);
  ASSERT_TRUE(ui.click("desk/Run", drawer()));
  EXPECT_EQ(state.toastText, "Busy");
  EXPECT_FALSE(state.toastError);

  state.toastText.clear();
  // Delete passes the id to deleteScene and shows no toast, so the toast text cleared above stays
  // empty.
  ASSERT_TRUE(ui.click("odd/Delete", drawer()));
  EXPECT_EQ(agent.last("deleteScene")->args, std::vector<std::string>{"odd"});
  EXPECT_EQ(state.toastText, "") << "no toast for a delete";

  agent.clearCalls();
  // While a scene runs, the Run buttons are disabled: the click lands but calls nothing.
  agent.state.sceneRunning = true;
  ASSERT_TRUE(ui.click("desk/Run", drawer()));
  EXPECT_EQ(agent.count("activateScene"), 0) << "Run is disabled while a scene runs";
}

TEST_F(SceneCards, EmptyListOffersTheStarterScenesOnly) {
  // A stored last result is not shown while the list is empty.
  agent.state.lastScene = core::SceneResult{};
  agent.state.lastScene->summary = "old result";
  ui.frame(drawer());
  EXPECT_NE(ui.recorded().text("No scenes yet. Create starter scenes bound to Stream Deck Keys 1 & 2."), nullptr);
  EXPECT_EQ(ui.recorded().text("old result"), nullptr);
  // The button runs the starter-scene code; with one paired peer that is two saves.
  ASSERT_TRUE(ui.click("Create starter scenes (Key 1 & Key 2)", drawer()));
  EXPECT_EQ(agent.count("saveScene"), 2);
  EXPECT_EQ(state.toastText, "Created 2 starter scenes");
}

}  // namespace
}  // namespace zorvane::ui
