// The three modal dialogs: closing without saving, the workstation dialog's
// writes and their consent, and the network-display dialog's fields.
#include "app/src/ui/modals/modals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/src/ui/receivers/receiver_launcher.h"
#include "app/src/ui/text/utf8_text.h"
#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/snapshot_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/support/ui/ui_harness.h"

namespace zorvane::ui {
namespace {

using test::FakeAgent;
using test::UiHarness;

constexpr const char* kDell = "DEL-A1B2-1234";  // local, DDC active, shows 0x0F
constexpr const char* kLg = "LG-27GP-0002";     // relayed through the Mac, shows 0x11

// Draws the modals alone, with no root window behind them, over a fake agent whose state comes
// from a snapshot fixture; every call the dialogs make is recorded in agent.calls.
struct Dialog {
  FakeAgent agent;
  UiState state;

  explicit Dialog(const std::string& fixture) { agent.state = test::loadSnapshotFixture(fixture); }
  // The returned drawer holds this Dialog and the harness by reference, so both must outlive every
  // frame drawn with it. It takes a fresh snapshot in each frame, so changes to agent.state show
  // from the next frame on.
  std::function<void()> draw(UiHarness& ui) {
    ui.setTestWindow(false);
    return [this, &ui] {
      const core::AgentSnapshot snapshot = agent.snapshot();
      drawModals(agent, snapshot, state, ui.now());
    };
  }
  // The card sizes itself to its content, which takes Dear ImGui a frame
  // after it appears: a person sees it from the second frame on.
  bool click(UiHarness& ui, std::string_view id) {
    ui.frame(draw(ui));
    // The harness draws its own frames for the click with the drawer it is given.
    return ui.click(id, draw(ui));
  }
  // Lists the monitor switches sent, in call order, as id=input with the input as the fake records
  // it; the cases expect decimal, so 0x11 appears as "=17".
  std::vector<std::string> switches() const {
    std::vector<std::string> out;
    for (const test::FakeAgentCall& call : agent.calls) {
      if (call.op == "switchMonitorInput") out.push_back(call.args.at(0) + "=" + call.args.at(1));
    }
    return out;
  }
};

// The workstation dialog with monitor writes not allowed yet, both monitors
// given new inputs: the Dell (of this computer) 0x11, the LG (relayed) 0x12.
void openChangingBothWithWritesOff(Dialog& d) {
  d.agent.state.config.allow_monitor_writes = false;
  // Both the stored config and the snapshot's flag are turned off, so the dialog sees monitor
  // writes as not allowed whichever of the two it reads.
  d.agent.state.monitorWritesAllowed = false;
  // The inputs are set after opening, because opening refills workstationInputs from the current
  // inputs and drops other entries (see OpensWithTheCurrentInputs).
  openWorkstationModal(d.state, d.agent.snapshot());
  d.state.workstationInputs[kDell] = 0x11;
  d.state.workstationInputs[kLg] = 0x12;
}

TEST(Modals, ClosingSavesNothing) {
  // The scrim (outside the card), the close button and Cancel, for each modal.
  for (int modal : {ModalWorkstation, ModalNetworkDisplay, ModalAllowMonitorSwitching}) {
    for (const char* how : {"scrim", "##m_close", "Cancel"}) {
      UiHarness ui;
      Dialog d("monitors_mixed");
      const core::AgentSnapshot snapshot = d.agent.snapshot();
      if (modal == ModalWorkstation) openWorkstationModal(d.state, snapshot);
      if (modal == ModalNetworkDisplay) openRavOzeradeModal(d.state, snapshot);
      d.state.modal = modal;
      // Unsaved edits in all three dialogs' state, so a close that saved anything would show up as
      // an agent call or a toast.
      d.state.workstationInputs[kDell] = 0x11;
      d.state.workstationAutoHandoff = false;
      d.state.ravOzeradeEnabled = true;
      // The scrim click takes one frame to show the card, then the move, the press and the release
      // each in a frame of their own. (6, 6) is a corner point of the window that the card does
      // not cover.
      if (std::string(how) == "scrim") {
        ui.frame(d.draw(ui));
        ASSERT_NE(ui.hit("##m_close"), nullptr) << modal;
        ui.mouseMove(ImVec2(6, 6));
        ui.frame(d.draw(ui));
        ui.mouseDown();
        ui.frame(d.draw(ui));
        ui.mouseUp();
        ui.frame(d.draw(ui));
      } else {
        ASSERT_TRUE(d.click(ui, how)) << modal << " " << how;
      }
      EXPECT_EQ(d.state.modal, ModalNone) << modal << " " << how;
      // No agent call at all: no config save and no monitor switch.
      EXPECT_TRUE(d.agent.ops().empty()) << modal << " " << how;
      EXPECT_TRUE(d.state.toastText.empty()) << modal << " " << how;
      ui.frame(d.draw(ui));
      EXPECT_EQ(ui.hit("##m_close"), nullptr);  // nothing drawn once closed
    }
  }
}

TEST(Modals, ClicksOnTheCardKeepItOpen) {
  UiHarness ui;
  Dialog d("monitors_mixed");
  openWorkstationModal(d.state, d.agent.snapshot());
  // A click on the handoff switch inside the card toggles it from its opened value (true) and
  // leaves the dialog open.
  ASSERT_TRUE(d.click(ui, "m_auto/t/##sw"));
  EXPECT_EQ(d.state.modal, ModalWorkstation);
  EXPECT_FALSE(d.state.workstationAutoHandoff);
  // Reopened after a scrim click, the card is still above the scrim.
  d.state.modal = ModalNone;
  ui.frame(d.draw(ui));
  d.state.modal = ModalWorkstation;
  ASSERT_TRUE(d.click(ui, "m_auto/t/##sw"));
  EXPECT_EQ(d.state.modal, ModalWorkstation);
  EXPECT_TRUE(d.state.workstationAutoHandoff);
}

TEST(WorkstationModal, OpensWithTheCurrentInputs) {
  Dialog d("monitors_mixed");
  // A stale entry that opening must discard.
  d.state.workstationInputs["stale"] = 0x12;
  openWorkstationModal(d.state, d.agent.snapshot());
  EXPECT_EQ(d.state.modal, ModalWorkstation);
  // Only the two monitors with DDC are listed, each with its current input; the Odyssey G9 is left
  // out (see the caption test below).
  EXPECT_EQ(d.state.workstationInputs, (std::map<std::string, std::uint16_t>{{kDell, 0x0F}, {kLg, 0x11}}));
  EXPECT_TRUE(d.state.workstationAutoHandoff);
  EXPECT_TRUE(d.state.configEditLoaded);
}

TEST(WorkstationModal, WritesOnlyWhatChangedAndSaysHowMany) {
  const struct {
    const char* name;
    std::uint16_t dell;  // 0: no entry
    std::uint16_t lg;
    bool dellFails;
    std::vector<std::string> switches;
    const char* toast;
  } cases[] = {
      {"nothing changed", 0x0F, 0x11, false, {}, "Workstation settings saved"},
      {"same low byte", 0x10F, 0x11, false, {}, "Workstation settings saved"},
      {"no choice", 0, 0, false, {}, "Workstation settings saved"},
      {"one local", 0x11, 0x11, false, {std::string(kDell) + "=17"}, "Workstation updated \xC2\xB7 switching 1 monitor"},
      {"one relayed", 0x0F, 0x12, false, {std::string(kLg) + "=18"}, "Workstation updated \xC2\xB7 switching 1 monitor"},
      {"both", 0x1B, 0x0F, false, {std::string(kDell) + "=27", std::string(kLg) + "=15"},
       "Workstation updated \xC2\xB7 switching 2 monitors"},
      {"one refused", 0x1B, 0x0F, true, {std::string(kDell) + "=27", std::string(kLg) + "=15"},
       "Workstation updated \xC2\xB7 switching 1 monitor"},
  };
  for (const auto& c : cases) {
    UiHarness ui;
    Dialog d("monitors_mixed");  // monitor writes allowed
    // The refusal applies to the next switch only; the Dell's switch is the first one listed, so
    // it is the one refused.
    if (c.dellFails) d.agent.answerNext("switchMonitorInput", false, "A switch is already in progress.");
    openWorkstationModal(d.state, d.agent.snapshot());
    // Cleared first, so the monitors with a zero in the case have no entry at all.
    d.state.workstationInputs.clear();
    if (c.dell != 0) d.state.workstationInputs[kDell] = c.dell;
    if (c.lg != 0) d.state.workstationInputs[kLg] = c.lg;
    ASSERT_TRUE(d.click(ui, "Save changes")) << c.name;
    EXPECT_EQ(d.switches(), c.switches) << c.name;
    // The config is saved exactly once in every case, even when no monitor changes.
    EXPECT_EQ(d.agent.count("updateConfig"), 1) << c.name;
    EXPECT_EQ(d.state.modal, ModalNone) << c.name;
    EXPECT_EQ(d.state.toastText, c.toast) << c.name;
    EXPECT_FALSE(d.state.toastError) << c.name;
  }
}

TEST(WorkstationModal, SavesTheHandoffSettingWithoutMonitors) {
  UiHarness ui;
  // A fixture without controllable monitors: the dialog shows its notice instead of input choices,
  // and a save stores only the config.
  Dialog d("no_peers");
  openWorkstationModal(d.state, d.agent.snapshot());
  ui.frame(d.draw(ui));
  EXPECT_NE(ui.recorded().text("No controllable external monitors detected right now."), nullptr);
  EXPECT_EQ(ui.hit("##m_in"), nullptr);
  ASSERT_TRUE(d.click(ui, "m_auto/t/##sw"));
  ASSERT_TRUE(d.click(ui, "Save changes"));
  ASSERT_EQ(d.agent.ops(), std::vector<std::string>{"updateConfig"});
  // The handoff switch, turned off here, is stored as input_source; a save without monitors leaves
  // allow_monitor_writes off.
  EXPECT_FALSE(d.agent.configs.back().input_source);
  EXPECT_FALSE(d.agent.configs.back().allow_monitor_writes);
  EXPECT_EQ(d.state.toastText, "Workstation settings saved");
}

TEST(WorkstationModal, ShowsACaptionAndChoiceForEachSwitchableDisplay) {
  UiHarness ui;
  Dialog d("monitors_mixed");
  openWorkstationModal(d.state, d.agent.snapshot());
  d.state.workstationInputs.erase(kLg);
  // 0x111 shares its low byte with 0x11, so the Dell's choice is shown as HDMI 1. The LG, with its
  // entry erased, falls back to its current input, which is also HDMI 1.
  d.state.workstationInputs[kDell] = 0x111;
  ui.frame(d.draw(ui));
  EXPECT_NE(ui.recorded().text("DELL U2723QE input"), nullptr);
  EXPECT_NE(ui.recorded().text("LG 27GP850 input"), nullptr);
  EXPECT_EQ(ui.recorded().text("Odyssey G9 input"), nullptr);  // no DDC anywhere
  const auto combos = ui.recorded().find(RecordKind::HitArea, "##m_in");
  ASSERT_EQ(combos.size(), 2u);
  EXPECT_EQ(combos[0]->text, "HDMI 1");
  EXPECT_EQ(combos[1]->text, "HDMI 1");  // the relayed monitor's current input
}

// With monitor writes off, the first write to a monitor of this computer
// asks the same consent as Settings does; only what the user allows is sent.
TEST(WorkstationModal, AFirstLocalWriteAsksForConsent) {
  for (bool allow : {true, false}) {
    UiHarness ui;
    Dialog d("monitors_mixed");
    openChangingBothWithWritesOff(d);
    // The handoff is turned off so the first save has a setting to store before it asks for
    // consent.
    d.state.workstationAutoHandoff = false;
    // The save stores the config while writes are still off and opens the consent dialog; neither
    // monitor is switched yet, not even the relayed LG.
    ASSERT_TRUE(d.click(ui, "Save changes"));
    EXPECT_EQ(d.state.modal, ModalAllowMonitorSwitching);
    EXPECT_TRUE(d.switches().empty());
    ASSERT_EQ(d.agent.count("updateConfig"), 1);
    EXPECT_FALSE(d.agent.configs.back().input_source);       // the handoff setting is saved
    EXPECT_FALSE(d.agent.configs.back().allow_monitor_writes);  // consent not yet given

    ASSERT_TRUE(d.click(ui, allow ? "Allow" : "Cancel"));
    EXPECT_EQ(d.state.modal, ModalNone);
    // Allowing stores the consent in a second config save and then sends both waiting switches.
    // Cancelling sends neither, so the relayed switch is dropped as well.
    if (allow) {
      EXPECT_EQ(d.agent.count("updateConfig"), 2);
      EXPECT_TRUE(d.agent.configs.back().allow_monitor_writes);
      EXPECT_EQ(d.switches(), (std::vector<std::string>{std::string(kDell) + "=17", std::string(kLg) + "=18"}));
      EXPECT_EQ(d.state.toastText, "Workstation updated \xC2\xB7 switching 2 monitors");
    } else {
      EXPECT_EQ(d.agent.count("updateConfig"), 1);
      EXPECT_TRUE(d.switches().empty());
    }
    // The consent dialog opened from Settings later writes nothing.
    d.agent.clearCalls();
    ui.frame(d.draw(ui));
    d.state.modal = ModalAllowMonitorSwitching;
    ASSERT_TRUE(d.click(ui, "Allow"));
    EXPECT_TRUE(d.switches().empty());
    EXPECT_EQ(d.state.toastText, "Monitor DDC/CI switching enabled");
  }
}

// A save the agent refuses (a full disk) is told and changes nothing: the
// dialog's switch shows the stored handoff setting, and no monitor is
// written, neither for the workstation's save nor for a consent that was
// not stored.
TEST(WorkstationModal, ASaveThatFailsWritesNoMonitorAndKeepsTheStoredSetting) {
  const std::string full = "could not write config.json: No space left on device";
  {
    SCOPED_TRACE("the workstation's save");
    UiHarness ui;
    Dialog d("monitors_mixed");
    // Writes are allowed, so a save goes straight to its switches without a consent step.
    d.agent.state.config.allow_monitor_writes = true;
    openWorkstationModal(d.state, d.agent.snapshot());
    d.state.workstationInputs[kDell] = 0x11;
    d.state.workstationAutoHandoff = false;
    // Every following config save fails with the disk-full message.
    d.agent.answer("updateConfig", false, full);
    ASSERT_TRUE(d.click(ui, "Save changes"));
    EXPECT_EQ(d.state.toastText, "Could not save: " + full);
    EXPECT_TRUE(d.state.toastError);
    EXPECT_TRUE(d.switches().empty());
    EXPECT_EQ(d.state.modal, ModalWorkstation) << "the dialog stays for another try";
    // After one more frame the handoff switch and configEdit show the stored true again, not the
    // false that failed to save.
    ui.frame(d.draw(ui));
    EXPECT_TRUE(d.state.workstationAutoHandoff) << "the switch shows what is stored";
    EXPECT_TRUE(d.state.configEdit.input_source);
  }
  {
    SCOPED_TRACE("the consent's save");
    UiHarness ui;
    Dialog d("monitors_mixed");
    // The workstation's own save succeeds and opens the consent dialog; only the consent's save,
    // set to fail next, is refused.
    openChangingBothWithWritesOff(d);
    ASSERT_TRUE(d.click(ui, "Save changes"));
    ASSERT_EQ(d.state.modal, ModalAllowMonitorSwitching);
    d.agent.answer("updateConfig", false, full);
    ASSERT_TRUE(d.click(ui, "Allow"));
    EXPECT_EQ(d.state.toastText, "Could not save: " + full);
    EXPECT_TRUE(d.state.toastError);
    EXPECT_TRUE(d.switches().empty());
    // With the consent not stored, the waiting switches are dropped: the dialog closes and nothing
    // is left pending.
    EXPECT_FALSE(d.state.configEdit.allow_monitor_writes);
    EXPECT_EQ(d.state.modal, ModalNone);
    EXPECT_FALSE(d.state.workstationWritesPending);
  }
}

TEST(WorkstationModal, ARelayedWriteNeedsNoConsentHere) {
  UiHarness ui;
  Dialog d("monitors_mixed");
  // With writes off, a change to the relayed LG alone goes out at once and opens no consent
  // dialog; the stored setting stays off.
  d.agent.state.config.allow_monitor_writes = false;
  openWorkstationModal(d.state, d.agent.snapshot());
  d.state.workstationInputs[kLg] = 0x12;
  ASSERT_TRUE(d.click(ui, "Save changes"));
  EXPECT_EQ(d.state.modal, ModalNone);
  EXPECT_EQ(d.switches(), std::vector<std::string>{std::string(kLg) + "=18"});
  EXPECT_FALSE(d.agent.configs.back().allow_monitor_writes);
}

TEST(AllowMonitorSwitchingModal, AllowSavesTheSetting) {
  UiHarness ui;
  // Opened directly, as Settings opens it, with no workstation writes waiting: Allow makes a
  // single config save.
  Dialog d("no_peers");
  d.state.modal = ModalAllowMonitorSwitching;
  ui.frame(d.draw(ui));
  EXPECT_NE(ui.recorded().text("Allow monitor switching?"), nullptr);
  ASSERT_TRUE(d.click(ui, "Allow"));
  ASSERT_EQ(d.agent.ops(), std::vector<std::string>{"updateConfig"});
  EXPECT_TRUE(d.agent.configs.back().allow_monitor_writes);
  EXPECT_EQ(d.state.toastText, "Monitor DDC/CI switching enabled");
  EXPECT_EQ(d.state.modal, ModalNone);
}

TEST(NetworkDisplayModal, OpenerFillsTheHostOnce) {
  const struct {
    const char* fixture;
    const char* typed;
    const char* host;
    const char* peerHost;  // the first paired computer's
  } cases[] = {
      {"online_controlling", "", "192.168.1.50", "192.168.1.50"},  // "::ffff:192.168.1.50:47803"
      {"paired_offline", "", "192.168.1.50", "192.168.1.50"},
      {"online_controlling", "10.0.0.9", "10.0.0.9", "192.168.1.50"},
      {"pairing_pending", "", "", ""},  // the only computer is not paired
      {"no_peers", "", "", ""},
  };
  for (const auto& c : cases) {
    Dialog d(c.fixture);
    copyToBuffer(d.state.ravOzeradeHost, c.typed);
    d.state.ravOzeradeRefreshIndex = 2;
    openRavOzeradeModal(d.state, d.agent.snapshot());
    EXPECT_STREQ(d.state.ravOzeradeHost, c.host) << c.fixture;
    EXPECT_EQ(d.state.modal, ModalNetworkDisplay);
    EXPECT_EQ(d.state.ravOzeradeRefreshIndex, 2);

    // With the buffer emptied after opening, the target host falls back to the paired computer;
    // once text is typed, that text is used instead.
    d.state.ravOzeradeHost[0] = '\0';
    EXPECT_EQ(ravOzeradeTargetHost(d.state, d.agent.snapshot()), c.peerHost) << c.fixture;
    copyToBuffer(d.state.ravOzeradeHost, "typed.example");
    EXPECT_EQ(ravOzeradeTargetHost(d.state, d.agent.snapshot()), "typed.example") << c.fixture;
  }
}

// The launcher looks in a folder of the test's own, empty or with the
// recording stand-in there under the receiver's name, as an installation
// without the receiver and one with it.
TEST(NetworkDisplayModal, SavedEnabledItStartsTheReceiverBesideTheProgramOrSaysItIsNotThere) {
  struct Case {
    const char* name;
    bool receiverThere;
    const char* toast;
  };
  const std::vector<Case> cases = {
      {"installation with the receiver", true, "Showing virtual display on Monitor 2"},
      {"installation without the receiver", false, "RavOzerade helper binary not found next to app"},
  };
  // Set up once for the whole test; each case then resets the receivers and points them at its own
  // folder.
  initReceivers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    if (c.receiverThere) {
      // The stub is placed under the receiver's file name, so the launcher finds a program to
      // start in this folder.
      std::filesystem::create_symlink(ZV_TOOL_zv_receiver_stub, folder.path() / receiverFileName());
    }
    testing::resetReceivers();
    testing::setReceiverFolder(folder.path());
    UiHarness ui;
    Dialog d("no_peers");
    openRavOzeradeModal(d.state, d.agent.snapshot());
    copyToBuffer(d.state.ravOzeradeHost, "10.0.0.9");
    d.state.ravOzeradeEnabled = true;
    EXPECT_TRUE(d.click(ui, "Save changes"));
    EXPECT_EQ(d.state.toastText, c.toast);
    EXPECT_EQ(ravOzeradeReceiverStatus().running, c.receiverThere);
    EXPECT_EQ(ravOzeradeReceiverStatus().status, c.receiverThere ? "10.0.0.9 \xC2\xB7 Monitor 2" : "");
    EXPECT_EQ(d.state.modal, ModalNone);
    // The receiver is stopped and the folder cleared, so neither the next case nor later tests
    // inherit them.
    testing::resetReceivers();
    testing::setReceiverFolder({});
  }
}

TEST(NetworkDisplayModal, ResolutionCodesRoundTrip) {
  // Index and code are not the same: index 1 stores code 2 and index 2 stores code 1. An unknown
  // code or index falls back to 0.
  const int codes[] = {0, 2, 1};
  for (int index = 0; index < 3; ++index) {
    EXPECT_EQ(ravOzeradeResolutionCode(index), codes[index]);
    EXPECT_EQ(ravOzeradeResolutionIndex(codes[index]), index);
  }
  EXPECT_EQ(ravOzeradeResolutionIndex(7), 0);
  EXPECT_EQ(ravOzeradeResolutionCode(-1), 0);

  UiHarness ui;
  Dialog d("paired_offline");
  openRavOzeradeModal(d.state, d.agent.snapshot());
  d.state.ravOzeradeResolutionIndex = 2;  // "1920 x 1080 HiDPI"
  d.state.ravOzeradeEnabled = false;
  ASSERT_TRUE(d.click(ui, "Save changes"));
  // The save stores index 2 as code 1.
  EXPECT_EQ(d.state.ravOzeradeResolution, 1);
  d.state.ravOzeradeResolutionIndex = 0;
  // Reopening derives the index from the stored code, overwriting the 0 set just before.
  openRavOzeradeModal(d.state, d.agent.snapshot());
  EXPECT_EQ(d.state.ravOzeradeResolutionIndex, 2);
  ui.frame(d.draw(ui));
  EXPECT_EQ(ui.hit("##nd_m_res")->text, "1920 x 1080 HiDPI");
}

TEST(NetworkDisplayModal, MonitorFieldStaysWithinOneToEight) {
  const struct {
    const char* typed;
    int kept;
  } cases[] = {{"0", 1}, {"12", 8}, {"5", 5}, {"-3", 1}, {"8", 8}, {"1", 1}};
  for (const auto& c : cases) {
    UiHarness ui;
    Dialog d("paired_offline");
    openRavOzeradeModal(d.state, d.agent.snapshot());
    // Into the text part at the left; the step buttons sit at the right.
    ui.frame(d.draw(ui));
    ui.frame(d.draw(ui));
    const RecordedItem* field = ui.hit("##nd_m_mon");
    ASSERT_NE(field, nullptr);
    ui.mouseMove(ImVec2(field->min.x + 6, (field->min.y + field->max.y) / 2));
    ui.frame(d.draw(ui));
    // The press and the release each get a frame of their own, so Dear ImGui sees a whole click on
    // the field.
    ui.mouseDown();
    ui.frame(d.draw(ui));
    ui.mouseUp();
    ui.frame(d.draw(ui));
    ui.typeText(c.typed);  // the field selects its text when clicked
    ui.frame(d.draw(ui));
    EXPECT_EQ(d.state.ravOzeradeMonitor.load(), c.kept) << c.typed;
  }
  // A value set from elsewhere is brought back too.
  UiHarness ui;
  Dialog d("paired_offline");
  d.state.modal = ModalNetworkDisplay;
  // A value set outside the field is clamped too, to 8, in the first frame that draws the dialog.
  d.state.ravOzeradeMonitor = 40;
  ui.frame(d.draw(ui));
  EXPECT_EQ(d.state.ravOzeradeMonitor.load(), 8);
}

TEST(NetworkDisplayModal, SavingWhileOffSendsNothing) {
  UiHarness ui;
  Dialog d("online_controlling");
  openRavOzeradeModal(d.state, d.agent.snapshot());
  // No receiver is running before the save, so a save while off has none to stop and makes no
  // agent call.
  ASSERT_FALSE(ravOzeradeReceiverStatus().running);
  d.state.ravOzeradeEnabled = false;
  ui.frame(d.draw(ui));
  EXPECT_NE(ui.recorded().text("Studio-Mac"), nullptr);  // the host label
  ASSERT_TRUE(d.click(ui, "Save changes"));
  EXPECT_TRUE(d.agent.ops().empty());
  EXPECT_EQ(d.state.toastText, "Network virtual display saved (inactive)");
  EXPECT_FALSE(d.state.toastError);
  EXPECT_EQ(d.state.modal, ModalNone);
}

TEST(NetworkDisplayModal, HostLabelWithoutAPairedComputer) {
  UiHarness ui;
  Dialog d("pairing_pending");
  // The only computer here is not paired, so no host is filled in; the dialog still shows the host
  // labels "Mac" and "ADA-DESK".
  openRavOzeradeModal(d.state, d.agent.snapshot());
  ui.frame(d.draw(ui));
  EXPECT_NE(ui.recorded().text("Mac"), nullptr);
  EXPECT_NE(ui.recorded().text("ADA-DESK"), nullptr);
}

}  // namespace
}  // namespace zorvane::ui
