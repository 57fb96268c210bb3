// The Utilities page drawn headless against the scripted agent: tabs and the
// column layout, the clipboard and audio cards, the Mac audio switch with
// the launcher (through the recording stand-in for the receiver), and the
// stream-controller tab with its key bindings.

#include "app/src/ui/pages/utilities_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/src/ui/pages/utilities/utilities_cards.h"
#include "app/src/ui/receivers/receiver_launcher.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/ui_harness.h"
#include "tests/support/wait_for.h"

namespace zorvane::ui {
namespace {

using namespace std::chrono_literals;

// The separator placed between the parts of a row's text, so whole strings such as "0 sent" + kDot
// + "0 received" can be looked up exactly.
const std::string kDot = " \xC2\xB7 ";

// Builds a peer with only its id, name, pairing and address set. The address form "host:port", or
// "::ffff:host:port", is what the page reduces to a bare host below.
core::PeerStatus peer(const std::string& id, const std::string& name, bool paired, const std::string& address = {}) {
  core::PeerStatus p;
  p.peerId = id;
  p.name = name;
  p.paired = paired;
  p.address = address;
  return p;
}

// The page with the launcher looking for the receiver in a folder of the
// test's own (empty unless a test puts the recording stand-in there).
class UtilitiesPage : public ::testing::Test {
 protected:
  // Points the launcher at the test's own empty TempDir after resetting it, so the receiver is
  // found only once placeReceiver has put a file there. The display name ends in ".local", which
  // the network card strips to "studio-pc".
  void SetUp() override {
    initReceivers();
    testing::resetReceivers();
    testing::setReceiverFolder(folder_.path());
    agent.state.displayName = "studio-pc.local";
  }
  // Clears the launcher's state and folder so that no later test looks in this fixture's temporary
  // directory.
  void TearDown() override {
    testing::resetReceivers();
    testing::setReceiverFolder({});
  }
  void placeReceiver() {
    // Links the tool named by ZV_TOOL_zv_receiver_stub into the folder under the receiver's file
    // name. std::filesystem::create_symlink throws if the link cannot be made.
    std::filesystem::create_symlink(ZV_TOOL_zv_receiver_stub, folder_.path() / receiverFileName());
  }
  // Reads the launch log as pairs of numbers, takes the pid from the last pair, and splits that
  // run's ".args" file into arguments. It returns an empty list until a log line exists, which is
  // what the waitFor calls poll on.
  std::vector<std::string> receiverArgs() {
    std::ifstream log(folder_.path().string() + "/" + receiverFileName() + ".log");
    long pid = 0;
    int others = 0;
    std::vector<long> pids;
    while (log >> pid >> others) pids.push_back(pid);
    if (pids.empty()) return {};
    const std::string text =
        test::readText(folder_.path().string() + "/" + receiverFileName() + "." + std::to_string(pids.back()) + ".args");
    std::vector<std::string> out;
    std::size_t from = 0;
    // Every NUL ends one argument, so "--host\0" followed by an address and another NUL yields two
    // entries. Any bytes after the final NUL are dropped.
    for (std::size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', from)) {
      out.push_back(text.substr(from, at - from));
      from = at + 1;
    }
    return out;
  }

  // Draws the page in a region exactly `width` wide.
  std::function<void()> drawer(float width = 1000) {
    return [this, width] {
      // With zero window padding the child's content region is exactly `width` wide. The style
      // variable only needs to be in effect while the child begins, so it is popped right after.
      // NoScrollbar keeps a scrollbar from taking width away.
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::BeginChild("region", ImVec2(width, 2400), false, ImGuiWindowFlags_NoScrollbar);
      ImGui::PopStyleVar();
      drawUtilitiesPage(agent, agent.snapshot(), state, ui.now());
      ImGui::EndChild();
    };
  }
  // The first filled rectangle tagged "card" under the given id, or null when the card was not
  // drawn. Tests use null to mean that a card is absent.
  const RecordedItem* card(const std::string& id) { return ui.recorded().first(RecordKind::FillRect, id, "card"); }

  test::TempDir folder_;
  test::UiHarness ui{ImVec2(1240, 2600)};
  test::FakeAgent agent;
  UiState state;
};

// Clicking tab index 1, 2 and 3, then 0, sets state.page to the matching utilities page. A page
// outside the utilities pages draws the first tab's content but is not rewritten.
TEST_F(UtilitiesPage, TabsSelectPagesFourToSeven) {
  const std::vector<std::pair<int, int>> cases = {{1, PageUtilitiesAudio}, {2, PageUtilitiesScenes},
                                                  {3, PageUtilitiesStreamDeck}, {0, PageUtilitiesOverview}};
  for (const auto& [tab, page] : cases) {
    ASSERT_TRUE(ui.click("util_tabs/" + std::to_string(tab) + "/##tab", drawer()));
    EXPECT_EQ(state.page, page);
  }
  state.page = PageHome;
  ui.frame(drawer());
  EXPECT_NE(card("ut_clip"), nullptr) << "any other page shows the first tab";
  EXPECT_EQ(state.page, PageHome) << "without a click the page stays";
}

// At a 720-pixel region two cards sit side by side, each (720 − 14) / 2 = 353 wide with a 14-pixel
// gap and a shared top. At 719 each card takes the full width and the second starts 12 pixels
// below the first.
TEST_F(UtilitiesPage, TwoColumnsFrom720PixelsAndOneBelow) {
  struct Case {
    int page;
    const char* first;
    const char* second;
  };
  for (const Case c : {Case{PageUtilitiesOverview, "ut_clip", "ut_nd"}, Case{PageUtilitiesScenes, "ut_sc_list", "ut_sc_new"}}) {
    state.page = c.page;
    ui.frame(drawer(720));
    const RecordedItem* a = card(c.first);
    const RecordedItem* b = card(c.second);
    ASSERT_TRUE(a && b) << c.first;
    EXPECT_FLOAT_EQ(a->max.x - a->min.x, (720 - 14) / 2.0f);
    EXPECT_FLOAT_EQ(b->max.x - b->min.x, (720 - 14) / 2.0f);
    EXPECT_FLOAT_EQ(b->min.y, a->min.y);
    EXPECT_FLOAT_EQ(b->min.x, a->max.x + 14);

    ui.frame(drawer(719));
    a = card(c.first);
    b = card(c.second);
    ASSERT_TRUE(a && b) << c.first;
    EXPECT_FLOAT_EQ(a->max.x - a->min.x, 719);
    EXPECT_FLOAT_EQ(b->max.x - b->min.x, 719);
    EXPECT_FLOAT_EQ(b->min.x, a->min.x);
    EXPECT_FLOAT_EQ(b->min.y, a->max.y + 12);
  }
}

// Each limit is drawn at the 720-pixel two-column width. 1048576 appears as "1024 KB" and 0 as "0
// KB", while 1000 and 1048575 appear in bytes. The widest, the uint32 maximum 4294967295, must end
// inside the card's right edge.
TEST_F(UtilitiesPage, ClipboardRowsAndSwitches) {
  struct Case {
    uint32_t limit;
    const char* shown;
  };
  // The limit set, whatever it is; the longest fits the narrowest card whole.
  for (const Case c : {Case{1000, "1000 bytes"}, Case{1048575, "1048575 bytes"}, Case{0, "0 KB"},
                       Case{1048576, "1024 KB"}, Case{4294967295u, "4294967295 bytes"}}) {
    agent.state.clipboardSettings.maxBytes = c.limit;
    ui.frame(drawer(720));
    const RecordedItem* shown = ui.recorded().text(c.shown);
    ASSERT_NE(shown, nullptr) << c.limit;
    ASSERT_NE(card("ut_clip"), nullptr);
    EXPECT_LE(shown->max.x, card("ut_clip")->max.x) << c.limit;
  }
  // With default stats the card shows "Paused", "Ready" and zero counts.
  EXPECT_NE(ui.recorded().text("Paused"), nullptr);
  EXPECT_NE(ui.recorded().text("Ready"), nullptr);
  EXPECT_NE(ui.recorded().text("0 sent" + kDot + "0 received"), nullptr);

  // Sharing off: the images switch cannot be changed.
  ASSERT_TRUE(ui.click("ut_clip_im/t/##sw", drawer()));
  EXPECT_EQ(agent.count("setClipboardSync"), 0);

  ASSERT_TRUE(ui.click("ut_clip_en/t/##sw", drawer()));
  ASSERT_EQ(agent.count("setClipboardSync"), 1);
  EXPECT_EQ(agent.last("setClipboardSync")->args, (std::vector<std::string>{"true", "false"}));
  ASSERT_TRUE(ui.click("ut_clip_im/t/##sw", drawer()));
  EXPECT_EQ(agent.last("setClipboardSync")->args, (std::vector<std::string>{"true", "true"}));

  // Any non-zero count switches the status to "Active", and the last event string is shown
  // verbatim.
  agent.state.clipboardStats.sent = 3;
  agent.state.clipboardStats.received = 12;
  agent.state.clipboardStats.lastEvent = "received text (12 bytes)";
  ui.frame(drawer());
  EXPECT_NE(ui.recorded().text("Active"), nullptr);
  EXPECT_NE(ui.recorded().text("3 sent" + kDot + "12 received"), nullptr);
  EXPECT_NE(ui.recorded().text("received text (12 bytes)"), nullptr);
}

TEST_F(UtilitiesPage, NetworkDisplayCardNamesTheHostAndOpensTheModal) {
  ui.frame(drawer());
  // With no paired peer the card's label is just "Mac".
  EXPECT_NE(ui.recorded().text("Mac"), nullptr) << "no paired peer";
  EXPECT_NE(ui.recorded().text("Inactive"), nullptr);
  EXPECT_NE(ui.recorded().text("studio-pc"), nullptr);
  agent.state.peers = {peer("00000000aaaa", "Not paired", false, "10.0.0.1:47803"),
                       peer("1234567890abcdef", "Studio Mac.local", true, "::ffff:10.0.0.9:47803")};
  ASSERT_TRUE(ui.click("Configure display", drawer()));
  EXPECT_NE(ui.recorded().text("Studio Mac"), nullptr);
  EXPECT_EQ(state.modal, ModalNetworkDisplay);
  EXPECT_STREQ(state.ravOzeradeHost, "10.0.0.9");
}

TEST_F(UtilitiesPage, AudioTabCardsFollowTheReceiverAndThePlatform) {
  state.page = PageUtilitiesAudio;
  ui.frame(drawer());
  // With no receiver file in the folder, only the unsupported card is drawn.
  EXPECT_NE(card("ut_aud_unsup"), nullptr);
  EXPECT_EQ(card("ut_aud_lan"), nullptr) << "no receiver next to the program";
  EXPECT_EQ(card("ut_aud_out"), nullptr);
  const float left = card("ut_aud_unsup")->min.x;

  // Once the receiver exists and the agent can switch devices, three cards are laid out in two
  // columns with the usual 12-pixel row gap. Both device lists are empty, so each direction shows
  // "No devices found.".
  placeReceiver();
  agent.state.audioCanSwitch = true;
  ui.frame(drawer(1000));
  const RecordedItem* lan = card("ut_aud_lan");
  const RecordedItem* out = card("ut_aud_out");
  const RecordedItem* in = card("ut_aud_in");
  ASSERT_TRUE(lan && out && in);
  EXPECT_EQ(card("ut_aud_unsup"), nullptr);
  EXPECT_FLOAT_EQ(lan->min.x, left);
  EXPECT_FLOAT_EQ(out->min.y, lan->min.y) << "second card beside the first";
  EXPECT_FLOAT_EQ(in->min.x, left) << "third card on the next row";
  EXPECT_FLOAT_EQ(in->min.y, std::max(lan->max.y, out->max.y) + 12);
  int empty = 0;
  // Counts exact matches only, so the message must appear as a whole text item, once per
  // direction.
  for (const RecordedItem& item : ui.recorded().items()) empty += item.kind == RecordKind::Text && item.text == "No devices found.";
  EXPECT_EQ(empty, 2)
      << "\"No devices found.\" in both directions";
}

TEST_F(UtilitiesPage, AudioDeviceRadiosSetTheDefaultAndToastTheAnswer) {
  state.page = PageUtilitiesAudio;
  agent.state.audioCanSwitch = true;
  // The third field marks an output device and the fourth marks the current default. Outputs are
  // found under the "1/" path and inputs under "0/".
  agent.state.audioDevices = {{"out-1", "Speakers", true, true}, {"out-2", "Headset", true, false},
                              {"in-1", "Mic", false, false}};
  ui.frame(drawer());
  ASSERT_NE(ui.hit("1/out-2/##radio"), nullptr);
  EXPECT_EQ(ui.hit("1/out-1/##radio")->role, "checked");
  EXPECT_EQ(ui.hit("1/out-2/##radio")->role, "unchecked");

  ASSERT_TRUE(ui.click("1/out-1/##radio", drawer()));
  // Clicking the radio that is already checked sends no request.
  EXPECT_EQ(agent.count("setDefaultAudioDevice"), 0) << "the checked radio does nothing";

  ASSERT_TRUE(ui.click("1/out-2/##radio", drawer()));
  ASSERT_EQ(agent.count("setDefaultAudioDevice"), 1);
  // The request carries the device id and its output flag, and the toast names the device.
  EXPECT_EQ(agent.last("setDefaultAudioDevice")->args, (std::vector<std::string>{"out-2", "true"}));
  EXPECT_EQ(state.toastText, "Default: Headset");

  // Scripts the next answer as a failure; the toast then shows "Failed: " followed by the agent's
  // message and is marked as an error.
  agent.answer("setDefaultAudioDevice", false, "audio helper failed (code 3)");
  ASSERT_TRUE(ui.click("0/in-1/##radio", drawer()));
  EXPECT_EQ(agent.last("setDefaultAudioDevice")->args, (std::vector<std::string>{"in-1", "false"}));
  EXPECT_EQ(state.toastText, "Failed: audio helper failed (code 3)");
  EXPECT_TRUE(state.toastError);
}

// Notes whether the Mac audio receiver ran when the agent was told.
class OrderAgent : public test::FakeAgent {
 public:
  // Records, at the moment the agent is told, whether the receiver is already running, then
  // forwards the call. A first entry of false proves that the peers are told before the receiver
  // starts.
  bool setAudioStreamState(bool active) override {
    receiverRunningWhenTold.push_back(macAudioReceiverStatus().running);
    return FakeAgent::setAudioStreamState(active);
  }
  std::vector<bool> receiverRunningWhenTold;
};

TEST_F(UtilitiesPage, MacAudioSwitchTellsThePeersThenStartsTheReceiver) {
  placeReceiver();
  state.page = PageUtilitiesAudio;
  OrderAgent order;
  order.state.displayName = "studio-pc";
  order.state.peers = {peer("00000000aaaa", "Not paired", false, "10.0.0.1:47803"),
                       peer("1234567890abcdef", "Paired, no address", true, ""),
                       peer("fedcba0987654321", "Studio Mac", true, "::ffff:10.0.0.5:47803")};
  auto draw = [&] { drawUtilitiesPage(order, order.snapshot(), state, ui.now()); };

  ASSERT_TRUE(ui.click("aud_lan_sw/t/##sw", draw));
  EXPECT_EQ(order.receiverRunningWhenTold, std::vector<bool>{false});
  EXPECT_EQ(order.last("setAudioStreamState")->args, std::vector<std::string>{"true"});
  // The receiver starts as a separate process that writes its log and argument files, so the test
  // polls for up to 30 seconds instead of reading them at once.
  ASSERT_TRUE(test::waitFor([&] { return !receiverArgs().empty(); }, 30s));
  EXPECT_EQ(receiverArgs(), (std::vector<std::string>{"--audio-only", "--host", "10.0.0.5"}));
  EXPECT_EQ(state.toastText, "Playing Mac audio on PC headset");
  ui.frame(draw);
  EXPECT_NE(ui.recorded().text("Streaming"), nullptr);
  EXPECT_NE(ui.recorded().text("Playing Mac audio (10.0.0.5)"), nullptr);

  // Switching off tells the peers "false", stops the receiver and toasts.
  ASSERT_TRUE(ui.click("aud_lan_sw/t/##sw", draw));
  EXPECT_EQ(order.last("setAudioStreamState")->args, std::vector<std::string>{"false"});
  EXPECT_FALSE(macAudioReceiverStatus().running);
  EXPECT_EQ(state.toastText, "Mac audio stream stopped");

  // The typed address wins over the peers'.
  std::snprintf(state.ravOzeradeHost, sizeof state.ravOzeradeHost, "%s", "192.168.7.7");
  ASSERT_TRUE(ui.click("aud_lan_sw/t/##sw", draw));
  ASSERT_TRUE(test::waitFor([&] { return receiverArgs().size() == 3 && receiverArgs()[2] == "192.168.7.7"; }, 30s));
  // The test finishes with the stream switched off again.
  ASSERT_TRUE(ui.click("aud_lan_sw/t/##sw", draw));
}

// With only a paired peer that has no address and no typed host, the peers are still told "true",
// but the launcher's error text becomes the toast. Because nothing runs, the next frame shows the
// switch as off.
TEST_F(UtilitiesPage, MacAudioWithoutAHostStillTellsThePeersAndShowsTheLaunchersText) {
  placeReceiver();
  state.page = PageUtilitiesAudio;
  agent.state.peers = {peer("1234567890abcdef", "Studio Mac", true, "")};
  ASSERT_TRUE(ui.click("aud_lan_sw/t/##sw", drawer()));
  EXPECT_EQ(agent.last("setAudioStreamState")->args, std::vector<std::string>{"true"});
  EXPECT_EQ(state.toastText, "No Mac IP address available");
  EXPECT_TRUE(state.toastError);
  ui.frame(drawer());
  EXPECT_NE(ui.recorded().text("Inactive"), nullptr) << "the switch shows off again";
}

// Builds a ready device with columns × rows key states, clamped at zero so a 0×0 model gets an
// empty list. The ids are shown upper-case in hex as "0FD9:0080".
core::StreamDeckDeviceStatus deck(const std::string& path, int columns, int rows) {
  core::StreamDeckDeviceStatus d;
  d.info.path = path;
  d.info.vendorId = 0x0fd9;
  d.info.productId = 0x0080;
  d.model.name = "Stream Deck MK.2";
  d.model.columns = columns;
  d.model.rows = rows;
  d.status = "ready";
  d.keyStates.assign(static_cast<std::size_t>(std::max(columns * rows, 0)), false);
  return d;
}

// A scene bound to "deck:<serial or *>:<key index>"; an empty key leaves the scene unbound.
core::Scene scene(const std::string& id, const std::string& name, const std::string& key) {
  core::Scene s;
  s.id = id;
  s.name = name;
  s.target = "local";
  s.stream_deck_key = key;
  return s;
}

// Without a device, the page shows only the rescan button. A click asks the agent once and toasts,
// and no device card is drawn.
TEST_F(UtilitiesPage, NoControllerShowsOnlyTheRescanButtonAndItsCard) {
  state.page = PageUtilitiesStreamDeck;
  ASSERT_TRUE(ui.click("Rescan USB controllers", drawer()));
  EXPECT_EQ(agent.count("rescanStreamDecks"), 1);
  EXPECT_EQ(state.toastText, "Scanning USB HID controllers...");
  EXPECT_NE(ui.recorded().text("No USB controller connected"), nullptr);
  EXPECT_EQ(card("ut_deck_card"), nullptr);
}

TEST_F(UtilitiesPage, ControllerKeysShowTheirScenesAndColours) {
  state.page = PageUtilitiesStreamDeck;
  // A 5×3 model has keys 0–14, so a stored selection of 31 is pulled back to 14 and stays there on
  // the next frame.
  core::StreamDeckDeviceStatus d = deck("/dev/hidraw3", 5, 3);
  d.keyStates[2] = true;
  d.keyStates[14] = true;
  agent.state.streamDecks = {d};
  agent.state.scenes = {scene("a", "Twelve bytes", "deck:*:0"), scene("b", "Thirteen byte", "deck:SERIAL9:4"),
                        scene("c", "Shadowed", "deck:*:0")};
  state.selectedDeckKey = 31;
  ui.frame(drawer());
  EXPECT_EQ(state.selectedDeckKey, 14) << "clamped to the last key";
  ui.frame(drawer());
  EXPECT_EQ(state.selectedDeckKey, 14);

  EXPECT_NE(ui.recorded().text("0FD9:0080" + kDot + "ready"), nullptr);
  const Palette& p = palette();
  // Key hit areas sit under the device path and card id, and their text is the 1-based key number
  // plus the cut scene name. Scenes "a" and "c" both claim key 0, and the one earlier in the list
  // is the one shown.
  const auto key = [&](int i) { return ui.hit("/dev/hidraw3/ut_deck_card/##dk" + std::to_string(i)); };
  ASSERT_NE(key(14), nullptr);
  EXPECT_EQ(key(15), nullptr);
  EXPECT_EQ(key(0)->text, "1\nTwelve bytes") << "the first scene in list order";
  EXPECT_EQ(key(4)->text, "5\nThirteen by...") << "a serial of its own binds the key index all the same";
  EXPECT_EQ(key(1)->text, "2");
  const auto same = [](const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; };
  // Pressed keys take the warning colour even when selected, bound keys take accentSoft and the
  // others take control. color2 of the selected key is onAccent.
  EXPECT_TRUE(same(key(2)->color, p.warning)) << "pressed";
  EXPECT_TRUE(same(key(14)->color, p.warning)) << "pressed, also when selected";
  EXPECT_TRUE(same(key(0)->color, p.accentSoft)) << "bound";
  EXPECT_TRUE(same(key(1)->color, p.control));
  EXPECT_TRUE(same(key(14)->color2, p.onAccent));

  ASSERT_TRUE(ui.click("/dev/hidraw3/ut_deck_card/##dk4", drawer()));
  EXPECT_EQ(state.selectedDeckKey, 4);
  // Moving the pointer away before the frame keeps hover from affecting key 4, so its accent fill
  // comes from selection alone.
  ui.mouseMove(ImVec2(5, 5));
  ui.frame(drawer());
  EXPECT_TRUE(same(key(4)->color, p.accent)) << "selected";
  EXPECT_NE(ui.recorded().text("Key 5 runs scene:"), nullptr);
  EXPECT_EQ(ui.hit("##bind_sc")->text, "Thirteen byte");
}

// agent.scenes collects each scene saved, in order. Binding Beta to key 0 first saves Alpha with
// its key cleared and then Beta with "deck:*:0". Choosing "None (unbound)" clears every scene on
// the key and shows no toast.
TEST_F(UtilitiesPage, BindingComboMovesAKeyBetweenScenes) {
  state.page = PageUtilitiesStreamDeck;
  agent.state.streamDecks = {deck("hid-1", 5, 3)};
  agent.state.scenes = {scene("a", "Alpha", "deck:*:0"), scene("b", "Beta", "deck:*:0"), scene("c", "Gamma", "")};
  state.selectedDeckKey = 0;
  ui.frame(drawer());
  EXPECT_EQ(ui.hit("##bind_sc")->text, "Alpha");

  ASSERT_TRUE(ui.click("##bind_sc", drawer()));
  ASSERT_TRUE(ui.click("##bind_sc/Beta", drawer()));
  ASSERT_EQ(agent.scenes.size(), 2u);
  EXPECT_EQ(agent.scenes[0].id, "a");
  EXPECT_EQ(agent.scenes[0].stream_deck_key, "") << "the other scene on the key is unbound first";
  EXPECT_EQ(agent.scenes[1].id, "b");
  EXPECT_EQ(agent.scenes[1].stream_deck_key, "deck:*:0");
  EXPECT_EQ(state.toastText, "Bound Key 1 to Beta");

  agent.scenes.clear();
  state.toastText.clear();
  ASSERT_TRUE(ui.click("##bind_sc", drawer()));
  ASSERT_TRUE(ui.click("##bind_sc/None (unbound)", drawer()));
  ASSERT_EQ(agent.scenes.size(), 2u);
  EXPECT_EQ(agent.scenes[0].id, "a");
  EXPECT_EQ(agent.scenes[1].id, "b");
  EXPECT_EQ(agent.scenes[0].stream_deck_key, "");
  EXPECT_EQ(agent.scenes[1].stream_deck_key, "");
  EXPECT_EQ(state.toastText, "");

  // Binding key 3 (index 2) to the unbound scene.
  agent.scenes.clear();
  // Index 2 is written into the binding as ":2" but named "Key 3" in the toast.
  state.selectedDeckKey = 2;
  ASSERT_TRUE(ui.click("##bind_sc", drawer()));
  ASSERT_TRUE(ui.click("##bind_sc/Gamma", drawer()));
  ASSERT_EQ(agent.scenes.size(), 1u);
  EXPECT_EQ(agent.scenes[0].stream_deck_key, "deck:*:2");
  EXPECT_EQ(state.toastText, "Bound Key 3 to Gamma");

  // Choosing the bound scene again does nothing.
  agent.scenes.clear();
  // With Gamma already on key 2 in the agent's state, choosing Gamma again saves nothing.
  agent.state.scenes[2].stream_deck_key = "deck:*:2";
  ASSERT_TRUE(ui.click("##bind_sc", drawer()));
  ASSERT_TRUE(ui.click("##bind_sc/Gamma", drawer()));
  EXPECT_TRUE(agent.scenes.empty());
}

TEST_F(UtilitiesPage, ControllerWithoutKeysOrScenesDrawsNoBindingControl) {
  state.page = PageUtilitiesStreamDeck;
  // A 0×0 model still gets a card but no keys, so no binding combo is drawn even though a scene
  // exists.
  agent.state.streamDecks = {deck("hid-0", 0, 0)};
  agent.state.scenes = {scene("a", "Alpha", "deck:*:0")};
  ui.frame(drawer());
  EXPECT_NE(card("ut_deck_card"), nullptr);
  EXPECT_EQ(ui.hit("##dk0"), nullptr);
  EXPECT_EQ(ui.hit("##bind_sc"), nullptr);

  // A 3×2 model draws keys 0–5, but with no scenes there is nothing to bind and the combo stays
  // hidden.
  agent.state.streamDecks = {deck("hid-1", 3, 2)};
  agent.state.scenes.clear();
  ui.frame(drawer());
  EXPECT_NE(ui.hit("##dk5"), nullptr);
  EXPECT_EQ(ui.hit("##bind_sc"), nullptr);
}

// Names of up to twelve bytes stay whole. "Thirteen byte" keeps eleven bytes and gains "...". The
// last case keeps only ten bytes, because the escaped bytes sit where the cut would fall.
TEST(DeckKeyLabel, CutsLongNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Twelve bytes", "Twelve bytes"},
      {"Thirteen byte", "Thirteen by..."},
      {"", ""},
      {"0123456789\xC3\xA9xyz", "0123456789..."},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(deckKeyLabel(name), label) << name;
}

}  // namespace
}  // namespace zorvane::ui
