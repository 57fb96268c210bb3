// Names of 64 characters (this computer's, its peers', monitors', scenes',
// devices') on every page and dialog, at every size the window allows and at
// 144 dpi: no control or text runs past its card or the window, and a
// shortened name is whole in its tooltip.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/src/ui/modals/modals.h"
#include "app/src/ui/root/root_frame.h"
#include "app/src/ui/widgets/recorder.h"
#include "tests/support/ui/root_window.h"
#include "tests/support/ui/ui_harness.h"
#include "zorvane/core/logger.h"

namespace zorvane::ui {
namespace {

const std::string kSelfName = "Workstation-Alpha-Conference-Room-Third-Floor-East-Wing-Desk-042";
const std::string kPeerName = "Studio-Bravo-Render-Node-With-An-Unusually-Long-Hostname-0000001";

struct Place {
  const char* name;
  int page;
  int modal;
};

const Place kPlaces[] = {
    {"Home", PageHome, ModalNone},
    {"Displays", PageDisplays, ModalNone},
    {"Computers", PageComputers, ModalNone},
    {"Input", PageInput, ModalNone},
    {"Utilities", PageUtilitiesOverview, ModalNone},
    {"Audio", PageUtilitiesAudio, ModalNone},
    {"Scenes", PageUtilitiesScenes, ModalNone},
    {"Stream Deck", PageUtilitiesStreamDeck, ModalNone},
    {"Settings", PageSettingsGeneral, ModalNone},
    {"Diagnostics", PageSettingsDiagnostics, ModalNone},
    {"Logs", PageSettingsLogs, ModalNone},
    {"Configure workstation", PageHome, ModalWorkstation},
    {"Configure network display", PageDisplays, ModalNetworkDisplay},
};

struct Size {
  ImVec2 display;
  float scale;
};

std::string describe(const RecordedItem& item) {
  return item.path + " [" + item.role + "] \"" + item.text + "\" x " + std::to_string(item.min.x) + ".." +
         std::to_string(item.max.x);
}

// The drawn controls and texts of the last frame that stand outside the
// window, or outside the card or panel whose content they are.
std::vector<std::string> overflows(const UiRecorder& recorded, float windowWidth) {
  constexpr float kSlack = 0.5f;
  std::vector<const RecordedItem*> boxes;
  for (const RecordedItem& item : recorded.items()) {
    if (item.kind == RecordKind::FillRect && (item.role == "card" || item.role == "panel")) boxes.push_back(&item);
  }
  std::vector<std::string> out;
  for (const RecordedItem& item : recorded.items()) {
    if (item.kind != RecordKind::HitArea && item.kind != RecordKind::Text) continue;
    if (item.role == "tooltip") continue;
    if (item.min.x < -kSlack || item.max.x > windowWidth + kSlack) out.push_back("window: " + describe(item));
    for (const RecordedItem* box : boxes) {
      const bool inside = item.path == box->path || item.path.rfind(box->path + "/", 0) == 0;
      if (!inside) continue;
      if (item.min.x < box->min.x - kSlack || item.max.x > box->max.x + kSlack) {
        out.push_back("card " + box->path + " (x " + std::to_string(box->min.x) + ".." + std::to_string(box->max.x) +
                      "): " + describe(item));
      }
    }
  }
  return out;
}

TEST(LongNames, NothingRunsPastItsCardOrTheWindowAtAnySize) {
  // The Logs page shows the process's log: a line that names a long path
  // and a long name, as the program logs them.
  core::log(core::LogLevel::Warn, "agent",
            "peers file cannot be read (/home/" + kSelfName + "/AppData/Local/Zorvane/peers.json): " + kPeerName +
                " is no longer trusted. The file was moved to /home/" + kSelfName +
                "/AppData/Local/Zorvane/peers.json.corrupt.");
  const Size sizes[] = {{ImVec2(920, 620), 1.0f}, {ImVec2(1024, 700), 1.0f}, {ImVec2(1240, 800), 1.0f},
                        {ImVec2(1024, 700), 1.5f}};
  for (const Size& size : sizes) {
    test::UiHarness ui(size.display, true, size.scale);
    for (const Place& place : kPlaces) {
      test::RootWindow window("long_names");
      window.state.page = place.page;
      const core::AgentSnapshot snapshot = window.agent.snapshot();
      if (place.modal == ModalWorkstation) openWorkstationModal(window.state, snapshot);
      if (place.modal == ModalNetworkDisplay) openRavOzeradeModal(window.state, snapshot);
      window.state.modal = place.modal;
      const auto draw = window.draw(ui);
      for (int i = 0; i < 3; ++i) ui.frame(draw);
      const std::string where = std::string(place.name) + " at " + std::to_string(int(size.display.x)) + "x" +
                                std::to_string(int(size.display.y)) + " scale " + std::to_string(size.scale);
      for (const std::string& overflow : overflows(ui.recorded(), size.display.x)) {
        ADD_FAILURE() << where << ": " << overflow;
      }
    }
  }
}

// The user's cases: "Switch to <name>" leaves "Forget" whole and usable on
// the Computers card, the "Controlling: <name>" chip leaves "Configure
// workstation" inside the window at the smallest size, and the Receiver
// value of the network display card and dialog ends in the card; each
// shortened name is whole in the tooltip its control shows when hovered.
TEST(LongNames, ShortenedNamesAreWholeInTheirTooltips) {
  struct Case {
    const char* what;
    int page;
    int modal;
    ImVec2 display;
    const char* hover;  // a hit area, or a text drawn, ending with this
    std::string whole;
  } cases[] = {
      {"switch button", PageComputers, ModalNone, ImVec2(1240, 800), "Switch to " "Studio-Bravo", "Switch to " + kPeerName},
      {"owner chip", PageHome, ModalNone, ImVec2(920, 620), "##owner_chip", "Controlling: " + kSelfName},
      {"receiver value", PageUtilitiesOverview, ModalNone, ImVec2(1024, 700), "Workstation-Alpha-Conference", kSelfName},
      {"dialog's receiver", PageDisplays, ModalNetworkDisplay, ImVec2(920, 620), "Workstation-Alpha-Conference",
       kSelfName},
  };
  for (const Case& c : cases) {
    test::UiHarness ui(c.display);
    test::RootWindow window("long_names");
    window.state.page = c.page;
    if (c.modal == ModalNetworkDisplay) openRavOzeradeModal(window.state, window.agent.snapshot());
    window.state.modal = c.modal;
    const auto draw = window.draw(ui);
    ui.frame(draw);
    ui.frame(draw);
    const RecordedItem* target = nullptr;
    for (const RecordedItem& item : ui.recorded().items()) {
      if (target != nullptr) break;
      if (item.kind == RecordKind::HitArea && item.path.find(c.hover) != std::string::npos) target = &item;
      if (item.kind == RecordKind::Text && item.role == "value" && item.text.rfind(c.hover, 0) == 0) target = &item;
    }
    ASSERT_NE(target, nullptr) << c.what;
    EXPECT_EQ(ui.recorded().text(c.whole), nullptr) << c.what << ": shortened where it is drawn";
    ui.mouseMove(ImVec2((target->min.x + target->max.x) * 0.5f, (target->min.y + target->max.y) * 0.5f));
    ui.frame(draw);
    ui.frame(draw);
    const RecordedItem* tip = ui.recorded().text(c.whole);
    ASSERT_NE(tip, nullptr) << c.what << ": no tooltip with the whole name";
    EXPECT_EQ(tip->role, "tooltip") << c.what;
  }

  // "Forget" stays whole on the card beside the shortened button, and works.
  test::UiHarness ui(ImVec2(1240, 800));
  test::RootWindow window("long_names");
  window.state.page = PageComputers;
  const auto draw = window.draw(ui);
  ui.frame(draw);
  const RecordedItem* forget = ui.recorded().first(RecordKind::Text, "Forget", "label");
  ASSERT_NE(forget, nullptr);
  EXPECT_EQ(forget->text, "Forget");
  ASSERT_TRUE(ui.click("Forget", draw));
  EXPECT_EQ(window.agent.ops(), (std::vector<std::string>{"forgetPeer"}));
}

}  // namespace
}  // namespace zorvane::ui
