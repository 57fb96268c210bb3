// The Displays page: input chips (current input by the low byte, the
// pending choice by all 16 bits), the confirmation with "Enable & Switch"
// and refusals shown verbatim, relayed and read-only monitors, the status
// line of every switch state with its undo link, and the other cards.

#include "app/src/ui/pages/displays_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/src/ui/model/labels.h"
#include "app/src/ui/pages/displays/displays_cards.h"
#include "app/src/ui/theme/theme.h"
#include "tests/support/ui/page_driver.h"

namespace zorvane::ui {
namespace {

using test::PageDriver;
using Args = std::vector<std::string>;
using State = core::MonitorSwitchState;

// Drives drawDisplaysPage through PageDriver: a test fills the fake agent's snapshot and
// page.state, draws frames, then checks the recorded texts, colors, hit areas and positions, and
// the list of agent calls a click produced. localSetup puts one monitor on this computer's cable.
// relayedSetup and ownReadPendingSetup make a paired peer report it as well, or instead. The
// pending choice lives in page.state as a monitor id plus a 16-bit code, so chip clicks, the
// confirmation buttons and arriving snapshots all act on the same two fields. A reply the agent
// should give is set with answer before the click that triggers the call.
constexpr const char* kPeerA = "aaaaaaaa11111111aaaaaaaa11111111";
constexpr const char* kMon = "DEL-A1B2-1234";
// Id path of the monitor's card. Chips, buttons and the status dot are all looked up under it,
// e.g. kCard + "/dd_chips/2/##chip" for the third chip.
const std::string kCard = std::string("disp_card_") + kMon + "/" + kMon;

// Compares all four channels exactly, so a color matches only when it is the very palette value
// the page drew with.
bool sameColor(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// ddc becomes the monitor's availability. The tests use 1 for a direct, writable cable and 2 for a
// port the card reports as read-only. input is the last input read, with std::nullopt for none.
core::LocalMonitorStatus localMonitor(int ddc, std::optional<uint16_t> input) {
  core::LocalMonitorStatus m;
  m.id = kMon;
  m.name = "DELL U2723QE";
  m.connector = "displayport";
  m.availability = ddc;
  m.lastInput = input;
  // Three known inputs, in this order, give chips 0, 1 and 2, labelled DisplayPort 1, HDMI 1 and
  // HDMI 2 in the tests below.
  for (uint16_t code : {0x0F, 0x11, 0x12}) m.inputs.push_back(core::KnownInput{code, ""});
  return m;
}

core::PeerStatus studio() {
  core::PeerStatus p;
  p.peerId = kPeerA;
  p.name = "Studio.local";
  p.paired = true;
  p.state = core::PeerState::Online;
  p.platform = "macos";
  return p;
}

// A snapshot with the monitor on this computer's own cable.
void localSetup(PageDriver& page, int ddc, std::optional<uint16_t> input, bool writes) {
  page.agent.state.displayName = "Desk";
  page.agent.state.monitorBackend = "sim";
  page.agent.state.monitors = {localMonitor(ddc, input)};
  // The switch button follows monitorWritesAllowed. The Enable & Switch test shows this by
  // changing only that flag later. The stored config is set to match so both start consistent.
  page.agent.state.monitorWritesAllowed = writes;
  page.agent.state.config.allow_monitor_writes = writes;
}

// The same monitor seen only through the paired Mac.
void relayedSetup(PageDriver& page) {
  page.agent.state.displayName = "Desk";
  // No local monitors here. kMon exists only in the peer's maps, under the same id, so the card
  // keeps the path kCard.
  page.agent.state.peers = {studio()};
  core::RemotePeerState remote;
  remote.monitors[kMon] = core::RemoteMonitorState{1, 0x0F};
  remote.monitorNames[kMon] = "DELL (Mac)";
  // The peer's own input list replaces the three-input list of localMonitor, so the card shows
  // exactly two chips.
  remote.monitorInputs[kMon] = {0x0F, 0x11};
  page.agent.state.remotePeers[kPeerA] = remote;
}

// Returns the label recorded under the chip at index, or null when no chip has that index;
// chipLabels relies on the null to stop.
const RecordedItem* chipLabel(const PageDriver& page, int index) {
  return page.recorded().first(RecordKind::Text, kCard + "/dd_chips/" + std::to_string(index) + "/##chip", "label");
}

TEST(DisplaysPage, TheCurrentInputsChipMatchesByTheLowByteThePendingOneByAllSixteenBits) {
  PageDriver page(drawDisplaysPage);
  // Current input 0x0111 has low byte 0x11, which matches chip 1 as current.
  localSetup(page, 1, 0x0111, true);
  page.state.inputSwitchMonitor = kMon;
  page.state.inputSwitchValue = 0x0111;  // no chip has this code in all 16 bits
  page.frame();
  const Palette& p = palette();
  ASSERT_NE(chipLabel(page, 1), nullptr);
  EXPECT_EQ(chipLabel(page, 1)->text, "HDMI 1");
  // Colors encode the role: current chip in onAccent, pending chip in accent, every other chip in
  // plain text.
  EXPECT_TRUE(sameColor(chipLabel(page, 1)->color, p.onAccent)) << "0x0111 marks HDMI 1 as current";
  EXPECT_TRUE(sameColor(chipLabel(page, 0)->color, p.text));
  EXPECT_TRUE(sameColor(chipLabel(page, 2)->color, p.text)) << "no chip is pending";
  EXPECT_TRUE(page.shows("HDMI 1")) << "the current input row";

  // A click makes a chip pending; a second click on it clears the choice.
  ASSERT_TRUE(page.click(kCard + "/dd_chips/2/##chip"));
  EXPECT_EQ(page.state.inputSwitchMonitor, kMon);
  EXPECT_EQ(page.state.inputSwitchValue, 0x12);
  page.frame();
  EXPECT_TRUE(sameColor(chipLabel(page, 2)->color, p.accent)) << "pending chip";
  EXPECT_TRUE(page.shows("Switch DELL U2723QE to HDMI 2?"));
  // A second click on the pending chip resets both fields, to an empty id and zero.
  ASSERT_TRUE(page.click(kCard + "/dd_chips/2/##chip"));
  EXPECT_EQ(page.state.inputSwitchMonitor, "");
  EXPECT_EQ(page.state.inputSwitchValue, 0);
  // The current input's chip can be chosen as well.
  ASSERT_TRUE(page.click(kCard + "/dd_chips/1/##chip"));
  EXPECT_EQ(page.state.inputSwitchValue, 0x11);
  EXPECT_TRUE(page.agent.calls.empty()) << "choosing switches nothing";
}

TEST(DisplaysPage, EnableAndSwitchTurnsWritesOnThenSwitchesAndClearsTheChoice) {
  PageDriver page(drawDisplaysPage);
  // Writes are off, so the confirmation offers Enable & Switch instead of Switch input.
  localSetup(page, 1, 0x0F, false);
  page.state.inputSwitchMonitor = kMon;
  page.state.inputSwitchValue = 0x11;
  page.frame();
  EXPECT_TRUE(page.shows("Backend: sim \xC2\xB7 DDC/CI writes: Read-only"));
  ASSERT_TRUE(page.click(kCard + "/Enable & Switch"));
  // Order matters: the consent is saved with updateConfig before the switch is requested. The code
  // travels as decimal text, so 0x11 becomes "17".
  EXPECT_EQ(page.agent.ops(), (std::vector<std::string>{"updateConfig", "switchMonitorInput"}));
  EXPECT_TRUE(page.agent.configs.back().allow_monitor_writes);
  EXPECT_EQ(page.agent.last("switchMonitorInput")->args, (Args{kMon, "17"}));
  EXPECT_EQ(page.state.toastText, "Switching to HDMI 1");
  EXPECT_FALSE(page.state.toastError);
  // Sending the switch clears the choice, which removes the question from the next frame.
  EXPECT_EQ(page.state.inputSwitchValue, 0);
  EXPECT_EQ(page.state.inputSwitchMonitor, "");

  // From the next snapshot on writes are allowed and the button says so.
  page.agent.state.monitorWritesAllowed = true;
  // A fresh choice is needed because the earlier click cleared it.
  page.state.inputSwitchMonitor = kMon;
  page.state.inputSwitchValue = 0x12;
  page.frame();
  EXPECT_TRUE(page.shows("Backend: sim \xC2\xB7 DDC/CI writes: Enabled"));
  EXPECT_EQ(page.hit("Enable & Switch"), nullptr);
  ASSERT_TRUE(page.click(kCard + "/Switch input"));
  EXPECT_EQ(page.agent.count("updateConfig"), 1) << "no second settings save";
}

// Consent the agent could not store (a full disk) switches nothing: the
// save's error stays, and so does the question, for another try.
TEST(DisplaysPage, EnableAndSwitchWhoseSaveFailsSwitchesNothing) {
  PageDriver page(drawDisplaysPage);
  localSetup(page, 1, 0x0F, false);
  page.state.inputSwitchMonitor = kMon;
  page.state.inputSwitchValue = 0x11;
  page.frame();
  // The failed reply for updateConfig must be set before the click that makes the call.
  page.agent.answer("updateConfig", false, "could not write config.json: No space left on device");
  ASSERT_TRUE(page.click(kCard + "/Enable & Switch"));
  // After a failed save, switchMonitorInput is never sent.
  EXPECT_EQ(page.agent.ops(), (std::vector<std::string>{"updateConfig"}));
  EXPECT_EQ(page.state.toastText, "Could not save: could not write config.json: No space left on device");
  EXPECT_TRUE(page.state.toastError);
  // The page's editable config copy stays false when the agent could not store the consent.
  EXPECT_FALSE(page.state.configEdit.allow_monitor_writes);
  // The choice survives, so the next frame asks again with Enable & Switch.
  EXPECT_EQ(page.state.inputSwitchValue, 0x11);
  page.frame();
  EXPECT_NE(page.hit("Enable & Switch"), nullptr);
}

TEST(DisplaysPage, ARefusedSwitchShowsTheAgentsTextVerbatimAndStillClearsTheChoice) {
  // Each refusal gets a fresh PageDriver, so replies and page state from one case cannot leak into
  // the next.
  const char* refusals[] = {
      "A switch is already in progress.",
      "Monitor input switching is disabled. Turn on \"Allow DDC/CI monitor switching\" in Settings first.",
      "That input is not one the monitor reports."};
  for (const char* refusal : refusals) {
    PageDriver page(drawDisplaysPage);
    localSetup(page, 1, 0x0F, true);
    page.agent.answer("switchMonitorInput", false, refusal);
    page.state.inputSwitchMonitor = kMon;
    page.state.inputSwitchValue = 0x11;
    ASSERT_TRUE(page.click(kCard + "/Switch input"));
    EXPECT_EQ(page.state.toastText, refusal);
    EXPECT_TRUE(page.state.toastError);
    // Even a refused switch drops the pending choice.
    EXPECT_EQ(page.state.inputSwitchValue, 0);
  }
}

TEST(DisplaysPage, CancelClearsTheChoiceWithoutACall) {
  PageDriver page(drawDisplaysPage);
  localSetup(page, 1, 0x0F, true);
  page.state.inputSwitchMonitor = kMon;
  page.state.inputSwitchValue = 0x11;
  // Cancel only resets page.state and never reaches the agent.
  ASSERT_TRUE(page.click(kCard + "/Cancel"));
  EXPECT_EQ(page.state.inputSwitchValue, 0);
  EXPECT_TRUE(page.agent.calls.empty());
}

TEST(DisplaysPage, AMonitorReachedOnlyThroughAPeerIsSwitchedThroughIt) {
  PageDriver page(drawDisplaysPage);
  // Writes were never enabled in this snapshot, which matters for the call list checked at the
  // end.
  relayedSetup(page);
  page.state.inputSwitchMonitor = kMon;
  page.state.inputSwitchValue = 0x11;
  page.frame();
  EXPECT_TRUE(page.shows("DELL (Mac)"));
  EXPECT_TRUE(page.shows("Relayed via Studio"));
  EXPECT_TRUE(page.shows("Via Studio"));
  // No Port row is drawn for a relayed monitor.
  EXPECT_FALSE(page.shows("Port"));
  EXPECT_TRUE(page.shows("Switch DELL (Mac) to HDMI 1? Relayed via Studio."));
  EXPECT_EQ(chipLabel(page, 0)->text, "DisplayPort 1") << "the chips are the peer's inputs";
  EXPECT_EQ(chipLabel(page, 1)->text, "HDMI 1");
  // Chip 2 is absent because the peer lists two inputs.
  EXPECT_EQ(chipLabel(page, 2), nullptr);
  ASSERT_TRUE(page.click(kCard + "/Switch input")) << "no writes needed here for a relayed switch";
  // No updateConfig precedes the switch although writes are off: a relayed switch skips the
  // consent step.
  EXPECT_EQ(page.agent.ops(), (std::vector<std::string>{"switchMonitorInput"}));
}

// The monitor has just become reachable on this computer's cable and its
// capabilities read has not ended (its list is empty); the paired Mac,
// whose cable it no longer answers, has read its list before.
void ownReadPendingSetup(PageDriver& page, std::vector<uint16_t> peerList) {
  localSetup(page, 1, 0x0F, true);
  // An empty own list is how a capabilities read still in progress reaches the page.
  page.agent.state.monitors[0].inputs.clear();
  page.agent.state.peers = {studio()};
  core::RemotePeerState remote;
  remote.monitors[kMon] = core::RemoteMonitorState{2, std::nullopt};
  // An empty peerList leaves no monitorInputs entry at all. That absence gives the "nobody knows
  // it" case.
  if (!peerList.empty()) remote.monitorInputs[kMon] = std::move(peerList);
  page.agent.state.remotePeers[kPeerA] = remote;
}

std::vector<std::string> chipLabels(const PageDriver& page) {
  std::vector<std::string> labels;
  // Collects labels from index 0 up to the first missing index, so every chip of a contiguous row
  // is returned in order.
  for (int i = 0; const RecordedItem* chip = chipLabel(page, i); ++i) labels.push_back(chip->text);
  return labels;
}

TEST(DisplaysPage, WhileItsOwnReadIsPendingTheCardOffersTheListAPeerRead) {
  // The cases trace the fallback order. An empty own list yields the peer's list if one exists,
  // otherwise five common inputs. A non-empty own list wins over the peer's.
  const struct {
    const char* name;
    std::vector<uint16_t> own;
    std::vector<uint16_t> peer;
    Args chips;
  } cases[] = {
      {"a peer knows the list", {}, {0x01, 0x0F, 0x11}, {"VGA 1", "DisplayPort 1", "HDMI 1"}},
      {"nobody knows it", {}, {}, {"DisplayPort 1", "DisplayPort 2", "HDMI 1", "HDMI 2", "USB-C"}},
      {"its own list, once read", {0x0F, 0x11, 0x12}, {0x01, 0x0F, 0x11}, {"DisplayPort 1", "HDMI 1", "HDMI 2"}},
  };
  for (const auto& c : cases) {
    PageDriver page(drawDisplaysPage);
    ownReadPendingSetup(page, c.peer);
    // Own codes are appended after setup, so the own list is non-empty only in the third case.
    for (uint16_t code : c.own) page.agent.state.monitors[0].inputs.push_back(core::KnownInput{code, ""});
    page.frame();
    // The card still reports a direct connection while its own read is pending.
    EXPECT_TRUE(page.shows("Direct DDC/CI")) << c.name;
    EXPECT_EQ(chipLabels(page), c.chips) << c.name;
  }
}

// The own list that arrives is the one the peer read: the chips and the
// question keep their places, so a click aimed at "Switch input" while it
// arrives still lands on it.
TEST(DisplaysPage, TheOwnListArrivingAfterAPeersLeavesTheQuestionWhereItWas) {
  PageDriver page(drawDisplaysPage);
  ownReadPendingSetup(page, {0x01, 0x0F, 0x11});
  page.state.inputSwitchMonitor = kMon;
  page.state.inputSwitchValue = 0x11;
  page.frame();
  // Records the button's top-left corner before the own list arrives.
  const RecordedItem* before = page.hit(kCard + "/Switch input");
  ASSERT_NE(before, nullptr);
  const ImVec2 at = before->min;
  // The arriving list has the peer's codes in the peer's order, so the chip row keeps its size and
  // the question its place.
  for (uint16_t code : {0x01, 0x0F, 0x11}) page.agent.state.monitors[0].inputs.push_back(core::KnownInput{code, ""});
  page.frame();
  const RecordedItem* after = page.hit(kCard + "/Switch input");
  ASSERT_NE(after, nullptr);
  // Equal x and y mean a click aimed using the earlier frame still lands on the button.
  EXPECT_FLOAT_EQ(after->min.x, at.x);
  EXPECT_FLOAT_EQ(after->min.y, at.y);
  ASSERT_TRUE(page.click(kCard + "/Switch input"));
  EXPECT_EQ(page.agent.last("switchMonitorInput")->args, (Args{kMon, "17"}));
}

// A common input chosen while nobody knew the monitor's list: once the list
// arrives, the choice and its question stay only when the monitor has it.
TEST(DisplaysPage, AChosenInputTheArrivingListLacksIsDroppedWithItsQuestion) {
  const struct {
    // 0x1B and 0x10 exist only among the common inputs. 0x11 is also in the list that arrives
    // later.
    uint16_t chosen;
    const char* question;
    bool kept;
  } cases[] = {
      {0x1B, "Switch DELL U2723QE to USB-C?", false},
      {0x10, "Switch DELL U2723QE to DisplayPort 2?", false},
      {0x11, "Switch DELL U2723QE to HDMI 1?", true},
  };
  for (const auto& c : cases) {
    PageDriver page(drawDisplaysPage);
    ownReadPendingSetup(page, {});
    page.frame();
    ASSERT_EQ(chipLabels(page).size(), 5u) << "the common inputs";
    // inputName gives a code's chip text; for example, 0x11 gives the same "HDMI 1" as the
    // question.
    const std::string chip = inputName(c.chosen);
    // Walks chips until one's text matches. If none matches, index stops at the first missing chip
    // and the click assertion fails.
    int index = 0;
    while (chipLabel(page, index) != nullptr && chipLabel(page, index)->text != chip) ++index;
    ASSERT_TRUE(page.click(kCard + "/dd_chips/" + std::to_string(index) + "/##chip")) << chip;
    page.frame();
    EXPECT_TRUE(page.shows(c.question)) << chip;

    // The own list arrives as VGA 1, DisplayPort 1 and HDMI 1.
    for (uint16_t code : {0x01, 0x0F, 0x11}) page.agent.state.monitors[0].inputs.push_back(core::KnownInput{code, ""});
    page.frame();
    EXPECT_EQ(chipLabels(page), (Args{"VGA 1", "DisplayPort 1", "HDMI 1"})) << chip;
    EXPECT_EQ(page.shows(c.question), c.kept) << chip;
    EXPECT_EQ(page.hit(kCard + "/Switch input") != nullptr, c.kept) << chip;
    // A dropped choice resets both fields, as Cancel does.
    EXPECT_EQ(page.state.inputSwitchValue, c.kept ? c.chosen : 0) << chip;
    EXPECT_EQ(page.state.inputSwitchMonitor, c.kept ? kMon : "") << chip;
  }
}

TEST(DisplaysPage, AReadOnlyMonitorHasTheNoteInsteadOfChipsAndNoUndo) {
  PageDriver page(drawDisplaysPage);
  // Availability 2 makes the card read-only even though writes are allowed.
  localSetup(page, 2, 0x0F, true);
  // A failed switch from 0x0F to 0x11 on this monitor. The status line still appears, but undo
  // must not.
  page.agent.state.monitorSwitch = {State::switchFailed, kMon, "DELL", 0x0F, 0x11, {}, "failed", "no reply", 0};
  page.frame();
  EXPECT_TRUE(page.shows("Read-only port"));
  EXPECT_TRUE(page.shows("DisplayPort (No DDC)"));
  EXPECT_TRUE(page.shows(
      "This port does not pass DDC/CI commands. Connect a paired computer with DDC/CI support to relay switching."));
  // A read-only card has no chip hit areas at all.
  EXPECT_TRUE(page.recorded().find(RecordKind::HitArea, "##chip").empty());
  EXPECT_TRUE(page.shows("Failed: HDMI 1"));
  EXPECT_EQ(page.hit("Undo -> DisplayPort 1"), nullptr);
  const RecordedItem* icon = page.recorded().first(RecordKind::Icon, kCard, "header-icon");
  ASSERT_NE(icon, nullptr);
  // The header icon takes the warning color for a read-only port.
  EXPECT_TRUE(sameColor(icon->color, palette().warning));
}

TEST(DisplaysPage, StatusLinesAndUndoFollowTheSwitchState) {
  // Forward states name the target 0x11 and the back states the previous 0x0F. When final is set,
  // it names the input instead: switchedBack with final 0x10 reads DisplayPort 2. The unnamed
  // state value 7 reads as a forward failure.
  struct Case {
    State state;
    std::optional<uint16_t> final;
    const char* line;
    int color;  // 0 warning, 1 success, 2 danger
    // Undo shows after switched and after either failure, and never while a switch runs or once
    // switched back.
    bool undo;
  };
  // The switch went from DisplayPort 1 (0x0F) to HDMI 1 (0x11); a switch
  // back names the input it goes back to.
  const Case cases[] = {
      {State::switching, {}, "Switching to HDMI 1", 0, false},
      {State::switched, {}, "Switched to HDMI 1", 1, true},
      {State::switchFailed, {}, "Failed: HDMI 1", 2, true},
      {State::switchingBack, {}, "Switching to DisplayPort 1", 0, false},
      {State::switchedBack, {}, "Switched to DisplayPort 1", 1, false},
      {State::switchedBack, 0x10, "Switched to DisplayPort 2", 1, false},
      {State::switchBackFailed, {}, "Failed: DisplayPort 1", 2, true},
      {static_cast<State>(7), {}, "Failed: HDMI 1", 2, true},
  };
  const Palette& p = palette();
  for (const Case& c : cases) {
    PageDriver page(drawDisplaysPage);
    localSetup(page, 1, 0x11, true);
    // The fourth and fifth fields carry the from and to codes. The message holds raw hex codes
    // that the page rewrites as input names.
    page.agent.state.monitorSwitch = {c.state, kMon, "DELL", 0x0F, 0x11, c.final, "r",
                                      "Switched DELL U2723QE from 0x0F to 0x11.", 0};
    page.frame();
    const RecordedItem* line = page.recorded().text(c.line);
    ASSERT_NE(line, nullptr) << c.line;
    // The status dot drawn under kCard carries the state's color.
    const RecordedItem* dot = page.recorded().first(RecordKind::FillCircle, kCard + "/##dot", "dot");
    ASSERT_NE(dot, nullptr) << c.line;
    const ImVec4 want = c.color == 0 ? p.warning : (c.color == 1 ? p.success : p.danger);
    EXPECT_TRUE(sameColor(dot->color, want)) << c.line;
    EXPECT_TRUE(page.shows("Switched DELL U2723QE from DisplayPort 1 to HDMI 1.")) << "codes read as names";
    EXPECT_EQ(page.hit("Undo -> DisplayPort 1") != nullptr, c.undo) << c.line;
  }
}

TEST(DisplaysPage, UndoNeedsADirectMonitorAndAKnownPreviousInputAndReportsARefusal) {
  {
    PageDriver page(drawDisplaysPage);
    localSetup(page, 1, 0x11, true);
    // A from code of 0 means the previous input is unknown, so no undo link is drawn, not even one
    // with the raw code.
    page.agent.state.monitorSwitch = {State::switched, kMon, "DELL", 0, 0x11, {}, "ok", "", 0};
    page.frame();
    EXPECT_TRUE(page.shows("Switched to HDMI 1"));
    EXPECT_TRUE(page.recorded().find(RecordKind::HitArea, "Undo -> Input 0x00").empty()) << "previous unknown";
  }
  {
    PageDriver page(drawDisplaysPage);
    relayedSetup(page);
    // Same record as the local cases, but this monitor is reachable only through the peer.
    page.agent.state.monitorSwitch = {State::switched, kMon, "DELL", 0x0F, 0x11, {}, "ok", "", 0};
    page.frame();
    EXPECT_EQ(page.hit("Undo -> DisplayPort 1"), nullptr) << "a relayed switch has no undo here";
  }
  {
    PageDriver page(drawDisplaysPage);
    localSetup(page, 1, 0x11, true);
    page.agent.state.monitorSwitch = {State::switched, kMon, "DELL", 0x0F, 0x11, {}, "ok", "", 0};
    // The next revert is refused, and its text must become an error toast.
    page.agent.answer("revertMonitorInput", false, "Nothing to switch back.");
    ASSERT_TRUE(page.click("Undo -> DisplayPort 1"));
    EXPECT_EQ(page.agent.count("revertMonitorInput"), 1);
    EXPECT_EQ(page.state.toastText, "Nothing to switch back.");
    EXPECT_TRUE(page.state.toastError);
    page.agent.answer("revertMonitorInput", true);
    // The toast is emptied first, so an empty toast afterwards proves the accepted undo set none.
    page.state.toastText.clear();
    ASSERT_TRUE(page.click("Undo -> DisplayPort 1"));
    EXPECT_EQ(page.state.toastText, "") << "an accepted undo shows in the status line, not a toast";
  }
  {
    PageDriver page(drawDisplaysPage);
    localSetup(page, 1, 0x11, true);
    // The record names a different monitor id, so it must not appear on this monitor's card.
    page.agent.state.monitorSwitch = {State::switched, "other-monitor", "LG", 0x0F, 0x11, {}, "ok", "", 0};
    page.frame();
    EXPECT_FALSE(page.shows("Switched to HDMI 1")) << "the record of another monitor shows on its own card";
  }
}

TEST(DisplaysPage, RefreshAsksForARescanAndTheEmptyPageShowsItsCards) {
  PageDriver page(drawDisplaysPage);
  // An empty page: no monitors, peers or routes, only the backend, its limitations and the display
  // name.
  page.agent.state.monitorBackend = "windows-dxva2";
  page.agent.state.monitorLimitations = {"Limit one.", "Limit two."};
  page.agent.state.displayName = "Desk.local";
  ASSERT_TRUE(page.click("Refresh displays"));
  // Refresh only asks the agent to rescan. The toast is set at once, before any new snapshot.
  EXPECT_EQ(page.agent.ops(), (std::vector<std::string>{"refreshMonitors"}));
  EXPECT_EQ(page.state.toastText, "Scanning connected displays...");
  page.frame();
  EXPECT_TRUE(page.shows("No external displays detected"));
  EXPECT_TRUE(page.shows("Protected"));
  EXPECT_TRUE(page.shows("Mac -> Desk"));
  EXPECT_TRUE(page.shows("No custom route map loaded. Direct DDC/CI switching, Follow keyboard, and Scenes work "
                         "automatically."));
  EXPECT_TRUE(page.shows("Limit one."));
  EXPECT_TRUE(page.shows("Limit two."));
  // Layout is read from the cards' background rectangles. The first two cards share a row, and the
  // routes card starts below both and lines up with the first card's left edge.
  const RecordedItem* none = page.recorded().first(RecordKind::FillRect, "disp_none", "card");
  const RecordedItem* nd = page.recorded().first(RecordKind::FillRect, "disp_ravozerade", "card");
  const RecordedItem* routes = page.recorded().first(RecordKind::FillRect, "disp_routes", "card");
  ASSERT_TRUE(none && nd && routes);
  EXPECT_FLOAT_EQ(nd->min.y, none->min.y) << "same row";
  EXPECT_GT(routes->min.y, std::max(none->max.y, nd->max.y)) << "next row";
  EXPECT_FLOAT_EQ(routes->min.x, none->min.x);
}

TEST(DisplaysPage, TheNetworkDisplayModeAndTheRouteMapRows) {
  struct Case {
    int code;
    const char* mode;
  };
  // Besides 0, 1 and 2, the out-of-table codes checked fall back: 7 reads like 2, and -3 like 0.
  for (const Case c : {Case{0, "1920 x 1080 \xC2\xB7 60 Hz"}, Case{1, "1920 x 1080 HiDPI \xC2\xB7 60 Hz"},
                       Case{2, "2560 x 1440 \xC2\xB7 60 Hz"}, Case{7, "2560 x 1440 \xC2\xB7 60 Hz"},
                       Case{-3, "1920 x 1080 \xC2\xB7 60 Hz"}}) {
    EXPECT_EQ(ravOzeradeModeText(c.code), c.mode) << c.code;
  }
  PageDriver page(drawDisplaysPage);
  page.agent.state.peers = {studio()};
  page.agent.state.displayName = "Desk";
  // Resolution code 7 must show on the card as the 1440 mode.
  page.state.ravOzeradeResolution = 7;
  // A route with a monitor name and an input shows both, as "name (input)". A route with only a
  // key shows the key's first eight characters.
  display::RouteEntry named;
  named.computer = "Studio";
  named.monitor_key = kMon;
  named.monitor_name = "DELL";
  named.input = 0x11;
  display::RouteEntry bare;
  bare.computer = "Desk";
  bare.monitor_key = "LG-27GP-0002";
  page.agent.state.routes = {named, bare};
  page.frame();
  EXPECT_TRUE(page.shows("Studio -> Desk"));
  EXPECT_TRUE(page.shows("2560 x 1440 \xC2\xB7 60 Hz"));
  EXPECT_TRUE(page.shows("DELL (HDMI 1)"));
  EXPECT_TRUE(page.shows("LG-27GP-"));
  // Any loaded route hides the no-route-map note.
  EXPECT_FALSE(page.shows("No custom route map loaded. Direct DDC/CI switching, Follow keyboard, and Scenes work "
                          "automatically."));
  ASSERT_TRUE(page.click("Configure display"));
  EXPECT_EQ(page.state.modal, ModalNetworkDisplay);
}

// Two monitors a peer reports without names, whose ids differ only after
// their eighth character: each card, its ID row and the route map name them
// apart.
TEST(DisplaysPage, MonitorsWhoseIdsShareTheirStartAreToldApart) {
  PageDriver page(drawDisplaysPage);
  page.agent.state.peers = {studio()};
  core::RemotePeerState remote;
  // Two unnamed monitors whose ids share their first eight characters. Cutting them the way a bare
  // route key is cut would make both read remote-0.
  remote.monitors["remote-000"] = core::RemoteMonitorState{1, 0x0F};
  remote.monitors["remote-001"] = core::RemoteMonitorState{1, 0x11};
  page.agent.state.remotePeers[kPeerA] = remote;
  display::RouteEntry first;
  first.computer = "Studio";
  first.monitor_key = "remote-000";
  display::RouteEntry second = first;
  second.monitor_key = "remote-001";
  page.agent.state.routes = {first, second};
  page.frame();
  for (const char* id : {"remote-000", "remote-001"}) {
    EXPECT_TRUE(page.shows(std::string("Display ") + id)) << id;
    int shown = 0;
    // Counts exact text matches, so the full id must be drawn twice: once on its card's ID row and
    // once in the route map.
    for (const ui::RecordedItem& item : page.recorded().items()) {
      if (item.kind == ui::RecordKind::Text && item.text == id) ++shown;
    }
    EXPECT_EQ(shown, 2) << id << ": its card's ID row and its route map row";
  }
  // The shared prefix alone must never appear as a text.
  EXPECT_FALSE(page.shows("remote-0"));
  EXPECT_FALSE(page.shows("Display remote-0"));
}

TEST(DisplaysPage, ConfigureWorkstationOpensItsDialog) {
  PageDriver page(drawDisplaysPage);
  localSetup(page, 1, 0x11, true);
  // The workstation button is reached through the monitor's card path.
  ASSERT_TRUE(page.click(kCard + "/Configure workstation"));
  EXPECT_EQ(page.state.modal, ModalWorkstation);
}

}  // namespace
}  // namespace zorvane::ui
