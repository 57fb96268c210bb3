// The Input page: one save of the whole settings copy in a frame with a
// change and none otherwise, the screen-edge bindings, the hotkey editor
// (texts, the emergency chord's three modifiers, reset to defaults), the
// pointer speed held to its range, the Follow keyboard card's three states
// and its input pickers, the permission note and the card layout.

#include "app/src/ui/pages/input_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "app/src/ui/pages/input/input_cards.h"
#include "imgui.h"
#include "tests/support/ui/page_driver.h"
#include "zorvane/core/key_map.h"

namespace zorvane::ui {
namespace {

using test::PageDriver;

// Two distinct peer ids. Each peer's widgets are scoped by its id, so tests address a row's combo
// as id + "/##edge" or id + "/##in".
constexpr const char* kPeerA = "aaaaaaaa11111111aaaaaaaa11111111";
constexpr const char* kPeerB = "bbbbbbbb22222222bbbbbbbb22222222";

// Builds a peer that is online on macOS and paired unless told otherwise. Paired and online are
// the two flags the edge card, the Follow card and the overview's switch button look at in these
// tests.
core::PeerStatus peer(const char* id, const char* name, bool paired = true) {
  core::PeerStatus p;
  p.peerId = id;
  p.name = name;
  p.paired = paired;
  p.state = core::PeerState::Online;
  p.platform = "macos";
  return p;
}

// Builds a local monitor on the hdmi connector whose inputs hold the given codes with empty
// labels. `ddc` goes straight into `availability` and `builtIn` marks a panel; these are the
// fields the Follow card's candidate cases vary.
core::LocalMonitorStatus monitor(const char* id, const char* name, int ddc, std::vector<uint16_t> inputs,
                                 bool builtIn = false) {
  core::LocalMonitorStatus m;
  m.id = id;
  m.name = name;
  m.connector = "hdmi";
  m.availability = ddc;
  m.builtIn = builtIn;
  for (uint16_t code : inputs) m.inputs.push_back(core::KnownInput{code, ""});
  return m;
}

// The cases show the modifier bits as 1 Ctrl, 2 Shift, 4 Alt and 8 Cmd, always printed in that
// order: 8|2 gives "Shift+Cmd+A". A usage without a name prints as "Key" plus its decimal value,
// so 0x39 becomes "Key 57". Bits above the four are not printed, so 0xF0 shows just the key.
TEST(InputPage, HotkeyTextsNameTheModifiersInOrderAndUnknownKeysByNumber) {
  struct Case {
    core::Hotkey hotkey;
    const char* text;
  };
  const Case cases[] = {
      {{5, 0x4F}, "Ctrl+Alt+Right"},
      {{5, 0x50}, "Ctrl+Alt+Left"},
      {{7, 0x29}, "Ctrl+Shift+Alt+Esc"},
      {{1, 0x39}, "Ctrl+Key 57"},
      {{8 | 2, 0x04}, "Shift+Cmd+A"},
      {{15, 0x35}, "Ctrl+Shift+Alt+Cmd+`"},
      {{0, 0x1E}, "1"},
      {{0xF0, 0x2C}, "Space"},  // bits without a key are not shown
      {{4, 0x23}, "Alt+Key 35"},  // "6" is not in the list
  };
  // The expected text goes into the failure message because the loop has no index.
  for (const Case& c : cases) EXPECT_EQ(hotkeyText(c.hotkey), c.text) << c.text;

  // The key list holds 51 entries. The checked indices pin its order (arrows first, "Z" last) and
  // that each name pairs with its usage, e.g. "`" with 0x35, as in the 15/0x35 case above.
  const auto keys = hotkeyKeyNames();
  ASSERT_EQ(keys.size(), 51u);
  EXPECT_STREQ(keys[0].name, "Right");
  EXPECT_STREQ(keys[7].name, "`");
  EXPECT_EQ(keys[7].usage, 0x35);
  EXPECT_STREQ(keys[19].name, "F12");
  EXPECT_STREQ(keys[24].name, "5");
  EXPECT_STREQ(keys[50].name, "Z");
  EXPECT_EQ(keys[50].usage, 0x1D);
}

TEST(InputPage, SavesTheWholeCopyOnceInAFrameWithAChangeAndNeverOtherwise) {
  PageDriver page(drawInputPage);
  page.agent.state.peers = {peer(kPeerA, "Studio.local")};
  page.agent.state.config.display_name = "Desk";
  page.agent.state.config.hotkey_prev = {3, 0x04};
  // Five frames with no input must not save; the page saves on a change, not on every frame.
  page.idle(5);
  EXPECT_EQ(page.agent.count("updateConfig"), 0) << "drawing alone saves nothing";

  // The toggle starts on (the failed-save test reads it back as true), so one click turns
  // input_source off.
  ASSERT_TRUE(page.click("src/t/##sw"));
  ASSERT_EQ(page.agent.count("updateConfig"), 1);
  const core::Config& saved = page.agent.configs.back();
  EXPECT_FALSE(saved.input_source);
  // The saved config is the page's whole edit copy, so fields the click never touched, like
  // hotkey_prev {3, 0x04}, come back unchanged.
  EXPECT_EQ(saved.hotkey_prev, (core::Hotkey{3, 0x04})) << "the whole copy, other fields as they were";
  EXPECT_EQ(saved.display_name, "Desk");
  // Later idle frames stay at one call: a change is saved in its own frame and not again.
  page.idle(5);
  EXPECT_EQ(page.agent.count("updateConfig"), 1);

  // The second toggle's save still holds the first edit, so edits accumulate in one copy.
  ASSERT_TRUE(page.click("remap/t/##sw"));
  ASSERT_EQ(page.agent.count("updateConfig"), 2);
  EXPECT_FALSE(page.agent.configs.back().remap_ctrl_to_cmd);
  EXPECT_FALSE(page.agent.configs.back().input_source) << "the earlier edit is kept in the copy";
  // The overview reads the edit copy.
  EXPECT_NE(page.recorded().text("Disabled"), nullptr);

  // A combo choice saves like a toggle: one call in that frame and none in the idle frames after.
  ASSERT_TRUE(page.choose(std::string(kPeerA) + "/##edge", "top"));
  EXPECT_EQ(page.agent.count("updateConfig"), 3);
  page.idle(3);
  EXPECT_EQ(page.agent.count("updateConfig"), 3);
}

TEST(InputPage, AFailedSaveToastsTheReasonShowsTheStoredValueAndTheNextChangeLeavesIt) {
  PageDriver page(drawInputPage);
  // The fake rejects every updateConfig with this reason until answered otherwise.
  page.agent.answer("updateConfig", false, "could not write config.json");
  ASSERT_TRUE(page.click("src/t/##sw"));
  // The toast is "Could not save: " plus the agent's reason, marked as an error.
  EXPECT_EQ(page.state.toastText, "Could not save: could not write config.json");
  EXPECT_TRUE(page.state.toastError);
  // After the failure the edit copy holds the stored value again, so the screen never shows the
  // unsaved value.
  EXPECT_TRUE(page.state.configEdit.input_source);
  // With saves accepted again, the next change must send input_source as stored (true) next to the
  // new remap value. The rejected edit is dropped, not sent later.
  page.agent.answer("updateConfig", true);
  ASSERT_TRUE(page.click("remap/t/##sw"));
  ASSERT_EQ(page.agent.count("updateConfig"), 2);
  EXPECT_TRUE(page.agent.configs.back().input_source) << "the failed change is not saved unseen";
  EXPECT_FALSE(page.agent.configs.back().remap_ctrl_to_cmd);
}

TEST(InputPage, ScreenEdgeChoicesReplaceThePeersBindingsAndLeaveOthersInOrder) {
  using Bindings = std::vector<core::EdgeBinding>;
  struct Case {
    const char* name;
    Bindings before;
    const char* shown;  // the combo's preview for peer A
    const char* pick;
    Bindings after;
  };
  // Peer B's binding sits between A's in `before`, and every `after` keeps it first. Other peers'
  // bindings keep their place; A's new binding goes to the end.
  const core::EdgeBinding bLeft{"left", kPeerB};
  // The preview is A's last binding whose edge is a known lowercase name ("Left" and "diagonal"
  // are not), so {left, B, right} shows "right". Any pick drops all of A's bindings, known or not.
  // A pick other than Off appends one new binding.
  const Case cases[] = {
      {"the last binding decides, Off removes them all", {{"left", kPeerA}, bLeft, {"right", kPeerA}}, "right", "Off",
       {bLeft}},
      {"a new edge leaves exactly one binding", {{"left", kPeerA}, bLeft, {"right", kPeerA}}, "right", "top",
       {bLeft, {"top", kPeerA}}},
      {"no binding shows Off", {bLeft}, "Off", "bottom", {bLeft, {"bottom", kPeerA}}},
      {"an unknown edge shows Off and goes on change", {{"Left", kPeerA}, bLeft}, "Off", "left",
       {bLeft, {"left", kPeerA}}},
      {"an unknown edge after a known one keeps the known one", {{"top", kPeerA}, {"diagonal", kPeerA}}, "top",
       "Off", {}},
  };
  // A fresh driver per case keeps one case's saves out of the next case's count.
  for (const Case& c : cases) {
    PageDriver page(drawInputPage);
    page.agent.state.peers = {peer(kPeerA, "Studio"), peer(kPeerB, "Render")};
    page.agent.state.config.edges = c.before;
    page.frame();
    // hit returns the recorded widget with that id; its text is the combo's preview.
    const ui::RecordedItem* combo = page.hit(std::string(kPeerA) + "/##edge");
    ASSERT_NE(combo, nullptr) << c.name;
    EXPECT_EQ(combo->text, c.shown) << c.name;
    ASSERT_TRUE(page.choose(std::string(kPeerA) + "/##edge", c.pick)) << c.name;
    ASSERT_EQ(page.agent.count("updateConfig"), 1) << c.name;
    EXPECT_EQ(page.agent.configs.back().edges, c.after) << c.name;
  }
}

// With only an unpaired peer, the card shows the pairing hint and records no edge combo at all.
TEST(InputPage, WithoutPairedPeersTheEdgesCardOnlyAsksToPair) {
  PageDriver page(drawInputPage);
  page.agent.state.peers = {peer(kPeerA, "Stranger", false)};
  page.frame();
  EXPECT_TRUE(page.shows("Pair a computer on the Computers page to configure screen edges."));
  EXPECT_TRUE(page.recorded().find(ui::RecordKind::HitArea, "##edge").empty());
}

// Bits as in the text test: the default emergency chord is Ctrl+Shift+Alt (7) on usage 0x29, shown
// as "Esc".
TEST(InputPage, TheEmergencyChordKeepsThreeModifiersTheOthersTakeAny) {
  PageDriver page(drawInputPage);
  // Ctrl+Shift+Alt: none of the three can be unticked.
  for (const char* box : {"hk_emer/Ctrl", "hk_emer/Shift", "hk_emer/Alt"}) {
    // The driver finds each box, but the page refuses the untick because it would leave two
    // modifiers.
    ASSERT_TRUE(page.click(box)) << box;
  }
  EXPECT_EQ(page.agent.count("updateConfig"), 0);
  // The edit copy is unchanged as well as unsaved.
  EXPECT_EQ(page.state.configEdit.hotkey_emergency, (core::Hotkey{7, 0x29}));

  // With Cmd ticked, one of the four may go, then none.
  ASSERT_TRUE(page.click("hk_emer/Cmd"));
  // Ticking Cmd gives 7|8 = 15, four modifiers.
  ASSERT_EQ(page.agent.count("updateConfig"), 1);
  EXPECT_EQ(page.agent.configs.back().hotkey_emergency.modifiers, 15);
  // 15 minus Ctrl (1) is 14, still three modifiers, so this untick is allowed.
  ASSERT_TRUE(page.click("hk_emer/Ctrl"));
  ASSERT_EQ(page.agent.count("updateConfig"), 2);
  EXPECT_EQ(page.agent.configs.back().hotkey_emergency.modifiers, 14);
  // 14 holds Shift, Alt and Cmd. Removing Shift would leave two, so the click is refused and no
  // third save happens.
  ASSERT_TRUE(page.click("hk_emer/Shift"));
  EXPECT_EQ(page.agent.count("updateConfig"), 2);
  EXPECT_EQ(page.state.configEdit.hotkey_emergency.modifiers, 14);

  // The next-computer hotkey may lose every modifier.
  ASSERT_TRUE(page.click("hk_next/Ctrl"));
  ASSERT_TRUE(page.click("hk_next/Alt"));
  ASSERT_EQ(page.agent.count("updateConfig"), 4);
  EXPECT_EQ(page.agent.configs.back().hotkey_next, (core::Hotkey{0, 0x4F}));
  // With no modifiers left, the row's text is only the key name.
  EXPECT_TRUE(page.shows("Right")) << "the row's text follows the edit";
}

TEST(InputPage, AnEmergencyChordWithOtherBitsCountsOnlyTheFourModifiers) {
  PageDriver page(drawInputPage);
  // Ctrl+Shift+Alt plus a bit that is no key: still only three modifiers.
  page.agent.state.config.hotkey_emergency = {0x17, 0x29};
  ASSERT_TRUE(page.click("hk_emer/Alt"));
  EXPECT_EQ(page.agent.count("updateConfig"), 0);
  ASSERT_TRUE(page.click("hk_emer/Cmd"));
  ASSERT_EQ(page.agent.count("updateConfig"), 1);
  // Adding Cmd (8) to 0x17 gives 0x1F; only the clicked bit changes.
  EXPECT_EQ(page.agent.configs.back().hotkey_emergency.modifiers, 0x1F) << "the other bit stays as it was";
}

TEST(InputPage, PickingAKeyAndResettingTheShortcutsSaveInTheirFrame) {
  // A 1000-pixel height keeps the reset link on screen for the click.
  PageDriver page(drawInputPage, ImVec2(1240, 1000));  // the reset link in view
  page.agent.state.config.hotkey_next = {1, 0x39};
  page.agent.state.config.hotkey_prev = {2, 0x04};
  page.agent.state.config.hotkey_emergency = {15, 0x2B};
  page.frame();
  EXPECT_TRUE(page.shows("Ctrl+Key 57"));
  // The key combo previews "Key" for a usage outside the name list, while the row text still reads
  // "Key 57".
  EXPECT_EQ(page.hit("hk_next/##key")->text, "Key") << "a usage outside the list previews as Key";
  // Choosing Space replaces only the usage. Modifier 1 stays, giving {1, 0x2C}.
  ASSERT_TRUE(page.choose("hk_next/##key", "Space"));
  ASSERT_EQ(page.agent.count("updateConfig"), 1);
  EXPECT_EQ(page.agent.configs.back().hotkey_next, (core::Hotkey{1, 0x2C}));

  // Reset writes all three defaults into the copy and saves once: next {5, 0x4F} Ctrl+Alt+Right,
  // previous {5, 0x50} Ctrl+Alt+Left, emergency {7, 0x29}.
  ASSERT_TRUE(page.click("Reset shortcuts to defaults"));
  ASSERT_EQ(page.agent.count("updateConfig"), 2) << "one save for all three";
  // One more frame lets the rows redraw from the reset copy before the text check.
  page.frame();
  const core::Config& saved = page.agent.configs.back();
  EXPECT_EQ(saved.hotkey_next, (core::Hotkey{5, 0x4F}));
  EXPECT_EQ(saved.hotkey_prev, (core::Hotkey{5, 0x50}));
  EXPECT_EQ(saved.hotkey_emergency, (core::Hotkey{7, 0x29}));
  EXPECT_TRUE(page.shows("Ctrl+Shift+Alt+Esc"));
}

TEST(InputPage, PointerSpeedIsHeldToItsRange) {
  struct Case {
    float slider;
    double previous;
    double stored;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Each row is slider value, previous stored value, expected result. The range is 0.25 to 3.0: 9
  // becomes 3.0, 0.1 and -4 become 0.25, and infinities go to the nearer end. NaN keeps the
  // previous value (1.7), so a bad slider value never replaces a stored one.
  const Case cases[] = {
      {2.5f, 1.0, 2.5},   {0.25f, 1.0, 0.25}, {3.0f, 1.0, 3.0},  {9.0f, 1.0, 3.0},   {0.1f, 1.0, 0.25},
      {-4.0f, 1.0, 0.25}, {inf, 1.0, 3.0},    {-inf, 2.0, 0.25}, {std::nanf(""), 1.7, 1.7},
  };
  for (const Case& c : cases) {
    // storedPointerSpeed is checked directly, without drawing a frame.
    EXPECT_DOUBLE_EQ(storedPointerSpeed(c.slider, c.previous), c.stored) << c.slider;
  }
}

TEST(InputPage, AValueTypedIntoThePointerSliderIsSavedInsideTheRange) {
  struct Case {
    const char* typed;
    double saved;
  };
  // Typed text is not held to the slider's drag range, so this checks the clamp on the page's save
  // path: 9 saves 3.0, 0.1 saves 0.25, and 2.5 is kept.
  for (const Case c : {Case{"9", 3.0}, Case{"0.1", 0.25}, Case{"2.5", 2.5}}) {
    PageDriver page(drawInputPage);
    page.frame();
    const ui::RecordedItem* slider = page.hit("##speed");
    ASSERT_NE(slider, nullptr);
    // Ctrl+click turns the slider into a text field with its text selected.
    ImGui::GetIO().KeyCtrl = true;
    ASSERT_TRUE(page.click("##speed"));
    ImGui::GetIO().KeyCtrl = false;
    // The field opens with its text selected, so typing replaces the old value instead of
    // appending to it.
    page.ui.typeText(c.typed);
    page.frame();
    // Enter is held for one frame and then released, which commits the field.
    ImGui::GetIO().KeysDown[ImGuiKey_Enter] = true;
    page.frame();
    ImGui::GetIO().KeysDown[ImGuiKey_Enter] = false;
    page.idle(2);
    // At least one save is expected, since the value may be committed in more than one of the
    // following frames. The last saved config is the one checked.
    ASSERT_GE(page.agent.count("updateConfig"), 1) << c.typed;
    EXPECT_DOUBLE_EQ(page.agent.configs.back().pointer_speed, c.saved) << c.typed;
    // The edit copy holds the clamped value too, not the typed one.
    EXPECT_DOUBLE_EQ(page.state.configEdit.pointer_speed, c.saved) << c.typed;
  }
}

TEST(InputPage, TheFollowCardShowsANoteWithoutWritesANoteWithoutCandidatesElseItsControls) {
  const char* writesOff = "Enable monitor DDC/CI switching in Settings to use Follow keyboard.";
  const char* noMonitor = "No local DDC/CI-writable multi-input monitor detected on this computer.";
  struct Case {
    const char* name;
    bool writes;
    std::vector<core::LocalMonitorStatus> monitors;
    // The note field is compared by pointer: the writesOff string, the noMonitor string, or null
    // for the controls.
    const char* note;  // null: the controls
  };
  // Each case isolates one filter. Writes off wins even with a good monitor. A built-in panel,
  // availability 2, or a monitor with one input is no candidate. Availability 1 with two inputs is
  // a candidate.
  const Case cases[] = {
      {"writes off", false, {monitor("m1", "Dell", 1, {0x0F, 0x11})}, writesOff},
      {"no monitor", true, {}, noMonitor},
      {"built in", true, {monitor("m1", "Panel", 1, {0x0F, 0x11}, true)}, noMonitor},
      {"no DDC", true, {monitor("m1", "Dell", 2, {0x0F, 0x11})}, noMonitor},
      {"one input", true, {monitor("m1", "Dell", 1, {0x0F})}, noMonitor},
      {"a candidate", true, {monitor("m1", "Dell", 1, {0x0F, 0x11})}, nullptr},
  };
  for (const Case& c : cases) {
    PageDriver page(drawInputPage, ImVec2(1240, 2000));
    page.agent.state.monitorWritesAllowed = c.writes;
    page.agent.state.monitors = c.monitors;
    page.agent.state.config.monitor_follow.enabled = true;
    // Follow is stored as enabled on the monitor id "gone", which is in no list, so the candidate
    // case also covers a stale choice.
    page.agent.state.config.monitor_follow.monitor = "gone";
    page.frame();
    // Comparing pointers works because `note` only ever holds one of these two pointers or null.
    EXPECT_EQ(page.shows(writesOff), c.note == writesOff) << c.name;
    EXPECT_EQ(page.shows(noMonitor), c.note == noMonitor) << c.name;
    EXPECT_EQ(page.hit("mf_en/t/##sw") != nullptr, c.note == nullptr) << c.name;
    EXPECT_EQ(page.hit("##mf_mon") != nullptr, c.note == nullptr) << c.name;
    if (c.note == nullptr) {
      // The stale "gone" id is not selected, so the combo shows its placeholder and no input rows
      // are drawn.
      EXPECT_EQ(page.hit("##mf_mon")->text, "Choose a display...") << "a monitor that is no candidate is not chosen";
      EXPECT_EQ(page.hit("local/##in"), nullptr) << "no pickers without a chosen monitor";
    }
  }
}

TEST(InputPage, ChoosingAFollowMonitorStartsFromDontSwitchAndPickersStoreOnlyRealInputs) {
  PageDriver page(drawInputPage, ImVec2(1240, 2000));
  page.agent.state.displayName = "Desk.local";
  page.agent.state.monitorWritesAllowed = true;
  page.agent.state.peers = {peer(kPeerA, "Studio"), peer(kPeerB, "Render")};
  // Two candidates: m1 offers 0x0F and 0x11, m2 offers three inputs.
  page.agent.state.monitors = {monitor("m1", "Dell", 1, {0x0F, 0x11}), monitor("m2", "LG", 1, {0x0F, 0x12, 0x1B})};
  core::MonitorFollowSettings& f = page.agent.state.config.monitor_follow;
  f.monitor = "m1";
  f.monitor_name = "Dell";
  // 0x0111 and 0x11 share the low byte 0x11. The picker matches on the low byte, so the local
  // preview is HDMI 1.
  f.local_input = 0x0111;  // another high byte: still HDMI 1
  // Peer A has a stored input and peer B has none, so B previews "Don't switch".
  f.peer_inputs = {{kPeerA, 0x0F}};
  page.frame();
  // Row labels drop ".local", so "Desk.local" becomes "Input for Desk".
  EXPECT_TRUE(page.shows("Input for Desk"));
  EXPECT_TRUE(page.shows("Input for Studio"));
  EXPECT_TRUE(page.shows("Input for Render"));
  EXPECT_EQ(page.hit("local/##in")->text, "HDMI 1");
  EXPECT_EQ(page.hit(std::string(kPeerB) + "/##in")->text, "Don't switch");
  ASSERT_TRUE(page.open("local/##in"));
  // The open list records the chosen entry's text with the "selected" tag.
  const ui::RecordedItem* selected = page.recorded().first(ui::RecordKind::Text, "HDMI 1", "selected");
  EXPECT_NE(selected, nullptr) << "the stored code's low byte marks HDMI 1";

  // Picking HDMI 1 stores the list's code.
  ASSERT_TRUE(page.pick("HDMI 1"));
  ASSERT_EQ(page.agent.count("updateConfig"), 1);
  // Picking stores the list's own code 0x11, so the stored high byte is dropped.
  EXPECT_EQ(page.agent.configs.back().monitor_follow.local_input, 0x11);

  // Back to "Don't switch" removes the peer instead of storing 0.
  ASSERT_TRUE(page.choose(std::string(kPeerA) + "/##in", "Don't switch"));
  ASSERT_EQ(page.agent.count("updateConfig"), 2);
  EXPECT_TRUE(page.agent.configs.back().monitor_follow.peer_inputs.empty());
  // Picking for B adds B's entry, leaving only B in the map.
  ASSERT_TRUE(page.choose(std::string(kPeerB) + "/##in", "HDMI 1"));
  EXPECT_EQ(page.agent.configs.back().monitor_follow.peer_inputs,
            (std::map<std::string, uint16_t>{{kPeerB, 0x11}}));

  // Another monitor starts over.
  ASSERT_TRUE(page.choose("##mf_mon", "LG"));
  const core::MonitorFollowSettings& saved = page.agent.configs.back().monitor_follow;
  EXPECT_EQ(saved.monitor, "m2");
  EXPECT_EQ(saved.monitor_name, "LG");
  EXPECT_EQ(saved.local_input, 0);
  EXPECT_TRUE(saved.peer_inputs.empty());
  // `f` is the stored settings the driver started from, so the enabled flag must come back as
  // stored.
  EXPECT_TRUE(page.agent.configs.back().monitor_follow.enabled == f.enabled);
}

TEST(InputPage, TurningWritesOffKeepsTheStoredFollowSettings) {
  PageDriver page(drawInputPage);
  // With writes off the card shows only its note, yet the stored follow settings must survive.
  page.agent.state.monitorWritesAllowed = false;
  page.agent.state.monitors = {monitor("m1", "Dell", 1, {0x0F, 0x11})};
  // Brace order: enabled, monitor, monitor_name, local_input, peer_inputs.
  page.agent.state.config.monitor_follow = {true, "m1", "Dell", 0x11, {{kPeerA, 0x0F}}};
  // Another control's save hands the follow settings back untouched.
  ASSERT_TRUE(page.click("src/t/##sw"));
  ASSERT_EQ(page.agent.count("updateConfig"), 1);
  EXPECT_EQ(page.agent.configs.back().monitor_follow,
            (core::MonitorFollowSettings{true, "m1", "Dell", 0x11, {{kPeerA, 0x0F}}}));
}

TEST(InputPage, ThePermissionNoteShowsOnlyForAPermissionThatIsNeitherGrantedNorNeeded) {
  using P = core::PermissionState;
  struct Case {
    P capture, inject;
    bool note;
  };
  // Granted and NotNeeded both hide the note; one Denied or NotDetermined state on either side
  // shows it.
  for (const Case c : {Case{P::NotNeeded, P::Granted, false}, Case{P::Granted, P::Granted, false},
                       Case{P::Denied, P::Granted, true}, Case{P::NotNeeded, P::NotDetermined, true}}) {
    PageDriver page(drawInputPage);
    // The third field is the note text. It shows only when capture or inject is neither Granted
    // nor NotNeeded.
    page.agent.state.permissions = {c.capture, c.inject, "SendInput cannot reach elevated windows"};
    page.frame();
    EXPECT_EQ(page.shows("SendInput cannot reach elevated windows"), c.note)
        << static_cast<int>(c.capture) << "/" << static_cast<int>(c.inject);
    // The capture state's name is shown in every case, note or not.
    EXPECT_TRUE(page.shows(core::permissionStateName(static_cast<int>(c.capture))));
  }
}

TEST(InputPage, SwitchControlFromTheOverviewOffersFocusToTheFirstOnlinePeer) {
  PageDriver page(drawInputPage);
  page.agent.state.peers = {peer(kPeerA, "Studio")};
  // The overview card's button sends offerFocusTo with the peer's id and toasts with the peer's
  // name.
  ASSERT_TRUE(page.click("in_overview/Switch control"));
  ASSERT_EQ(page.agent.count("offerFocusTo"), 1);
  EXPECT_EQ(page.agent.last("offerFocusTo")->args, std::vector<std::string>{kPeerA});
  EXPECT_EQ(page.state.toastText, "Control switched to Studio");
}

TEST(InputPage, CardsPairUpInTwoColumnsAndStackInOne) {
  struct Case {
    float display;
    bool twoColumns;
  };
  // Widths on either side of the switch: 752 still pairs the cards, 751 stacks them.
  for (const Case c : {Case{1240, true}, Case{752, true}, Case{751, false}, Case{600, false}}) {
    PageDriver page(drawInputPage, ImVec2(c.display, 2400));
    page.frame();
    auto card = [&](const char* id) {
      // Each card's background fill is recorded with its id and the "card" tag. A missing card
      // fails the check and yields an empty item, so the rest of the case still runs.
      const ui::RecordedItem* fill = page.recorded().first(ui::RecordKind::FillRect, id, "card");
      EXPECT_NE(fill, nullptr) << id;
      return fill != nullptr ? *fill : ui::RecordedItem{};
    };
    const auto overview = card("in_overview");
    const auto sharing = card("in_sharing");
    const auto edges = card("in_edges");
    const auto hotkeys = card("in_hotkeys");
    const auto follow = card("in_follow");
    // Page padding takes 32 pixels and 14 separate the columns. At 1240: avail is 1208 and each
    // card is (1208-14)/2 = 597. At 751: one card spans 719.
    const float avail = c.display - 32;
    const float width = c.twoColumns ? (avail - 14) / 2 : avail;
    for (const auto* item : {&overview, &sharing, &edges, &hotkeys, &follow}) {
      EXPECT_FLOAT_EQ(item->max.x - item->min.x, width) << c.display;
    }
    if (c.twoColumns) {
      // In the first row, overview and sharing share a top edge, and sharing starts 14 pixels past
      // overview's right edge.
      EXPECT_FLOAT_EQ(sharing.min.y, overview.min.y);
      EXPECT_FLOAT_EQ(sharing.min.x, overview.max.x + 14);
      EXPECT_FLOAT_EQ(hotkeys.min.y, edges.min.y);
      // Each row starts below the taller card of the row above.
      EXPECT_GT(edges.min.y, std::max(overview.max.y, sharing.max.y)) << "the next row clears the taller card";
      EXPECT_GT(follow.min.y, std::max(edges.max.y, hotkeys.max.y));
      // Follow, the fifth card, sits alone in the left column.
      EXPECT_FLOAT_EQ(follow.min.x, overview.min.x) << "Follow keyboard alone in the third row";
    } else {
      // In one column, each card starts at the left edge and at least 12 pixels below the previous
      // card.
      float lastBottom = overview.max.y;
      for (const auto* item : {&sharing, &edges, &hotkeys, &follow}) {
        EXPECT_FLOAT_EQ(item->min.x, overview.min.x);
        EXPECT_GE(item->min.y - lastBottom, 12.0f);
        lastBottom = item->max.y;
      }
    }
  }
}

}  // namespace
}  // namespace zorvane::ui
