// Names of 64 characters (this computer's, its peers', monitors', scenes',
// devices') on every page and dialog, at every size the window allows and at
// 144 dpi, in both themes, scrolled from top to bottom: no control or text
// runs past its card or the window or under another control, no glyph any
// widget draws (the kit's, a stock combo's preview, text clipped at a card)
// is cut at the side of its room, and a shortened name is whole in its
// tooltip. 66 monitors that all carry the display layer's "Unknown monitor"
// and 66 route keys that share a long start read apart wherever they are
// shown together. Names of 200 characters where nothing caps them stay
// inside the window in every open list, and read apart there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <string>
#include <vector>

#include "app/src/ui/modals/modals.h"
#include "app/src/ui/root/root_frame.h"
#include "app/src/ui/widgets/recorder.h"
#include "imgui_internal.h"
#include "tests/support/ui/cut_text.h"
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
// window, outside the card or panel whose content they are, or under
// another control of that card.
std::vector<std::string> overflows(const UiRecorder& recorded, float windowWidth) {
  constexpr float kSlack = 0.5f;
  const std::vector<RecordedItem>& items = recorded.items();
  std::unordered_map<std::string_view, std::size_t> boxes;  // by path
  for (std::size_t i = 0; i < items.size(); ++i) {
    const RecordedItem& item = items[i];
    if (item.kind == RecordKind::FillRect && (item.role == "card" || item.role == "panel")) boxes.emplace(item.path, i);
  }
  std::vector<std::string> out;
  // Texts and controls by their innermost box, so that a control is only
  // weighed against texts of its own card, not of a window above or below.
  std::unordered_map<std::size_t, std::vector<const RecordedItem*>> texts;
  std::unordered_map<std::size_t, std::vector<const RecordedItem*>> hits;
  for (const RecordedItem& item : items) {
    if (item.kind != RecordKind::HitArea && item.kind != RecordKind::Text) continue;
    if (item.role == "tooltip") continue;
    if (item.min.x < -kSlack || item.max.x > windowWidth + kSlack) out.push_back("window: " + describe(item));
    // The boxes whose path is the item's or a start of it that ends at a
    // '/', innermost first.
    bool innermost = true;
    std::size_t end = item.path.size();
    while (end > 0) {
      const auto at = boxes.find(std::string_view(item.path).substr(0, end));
      if (at != boxes.end()) {
        const RecordedItem& box = items[at->second];
        if (item.min.x < box.min.x - kSlack || item.max.x > box.max.x + kSlack) {
          out.push_back("card " + box.path + " (x " + std::to_string(box.min.x) + ".." +
                        std::to_string(box.max.x) + "): " + describe(item));
        }
        if (innermost) (item.kind == RecordKind::Text ? texts : hits)[at->second].push_back(&item);
        innermost = false;
      }
      const std::size_t slash = item.path.rfind('/', end - 1);
      end = slash == std::string::npos ? 0 : slash;
    }
  }
  // A text running under another control is drawn whole and then painted
  // over: what a person sees is cut.
  for (const auto& [box, boxTexts] : texts) {
    const auto boxHits = hits.find(box);
    if (boxHits == hits.end()) continue;
    for (const RecordedItem* text : boxTexts) {
      for (const RecordedItem* hit : boxHits->second) {
        if (hit->path == text->path) continue;
        const bool overlap = text->min.x < hit->max.x - kSlack && text->max.x > hit->min.x + kSlack &&
                             text->min.y < hit->max.y - kSlack && text->max.y > hit->min.y + kSlack;
        if (overlap) out.push_back("under " + describe(*hit) + ": " + describe(*text));
      }
    }
  }
  return out;
}

// Glyphs of the last frame cut at the side of their room, each told by the
// recorded text or control it lies in, when one does.
std::vector<std::string> cutTexts(const test::UiHarness& ui) {
  std::vector<std::string> out;
  for (const test::CutGlyph& cut : test::cutGlyphs(*ui.drawData(), *ImGui::GetIO().Fonts)) {
    const ImVec2 centre((cut.min.x + cut.max.x) * 0.5f, (cut.min.y + cut.max.y) * 0.5f);
    std::string what = "in " + cut.list;
    bool typed = false;  // text in a field scrolls there as it is typed
    for (const RecordedItem& item : ui.recorded().items()) {
      if (item.kind != RecordKind::Text && item.kind != RecordKind::HitArea) continue;
      if (centre.x < item.min.x || centre.x > item.max.x || centre.y < item.min.y || centre.y > item.max.y) continue;
      if (item.kind == RecordKind::HitArea && item.role == "field") typed = true;
      if (what.rfind("in ", 0) == 0 || item.kind == RecordKind::Text) what = describe(item);
    }
    if (typed) continue;
    out.push_back("glyph at x " + std::to_string(cut.min.x) + ".." + std::to_string(cut.max.x) +
                  (cut.onCpu ? " clipped by Dear ImGui" : " past the scissor x " + std::to_string(cut.clip.x) + ".." +
                                                              std::to_string(cut.clip.z)) +
                  ": " + what);
  }
  return out;
}

ImGuiWindow* scrolledContent() {
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (window->Active && std::string_view(window->Name).find("##content_scroll") != std::string_view::npos) {
      return window;
    }
  }
  return nullptr;
}

// Draws the place settled, then, without a dialog over it, scrolled down a
// screen at a time to its end; check runs on each view.
void eachView(test::UiHarness& ui, const std::function<void()>& draw, bool scroll,
              const std::function<void()>& check) {
  for (int i = 0; i < 3; ++i) ui.frame(draw);
  check();
  ImGuiWindow* content = scroll ? scrolledContent() : nullptr;
  if (content == nullptr) return;
  const float step = ImMax(content->InnerRect.GetHeight() * 0.9f, 100.0f);
  for (float y = step; y < content->ScrollMax.y + step; y += step) {
    // Applied as the next frame begins the window.
    ImGui::SetScrollY(content, ImMin(y, content->ScrollMax.y));
    ui.frame(draw);
    check();
    content = scrolledContent();
    if (content == nullptr) return;
  }
}

const Size kSizes[] = {{ImVec2(920, 620), 1.0f}, {ImVec2(1024, 700), 1.0f}, {ImVec2(1240, 800), 1.0f},
                       {ImVec2(1024, 700), 1.5f}};

std::string whereOf(const Place& place, const Size& size, bool dark) {
  return std::string(place.name) + " at " + std::to_string(int(size.display.x)) + "x" +
         std::to_string(int(size.display.y)) + " scale " + std::to_string(size.scale) + (dark ? " dark" : " light");
}

void openPlace(test::RootWindow& window, const Place& place) {
  window.state.page = place.page;
  const core::AgentSnapshot snapshot = window.agent.snapshot();
  if (place.modal == ModalWorkstation) openWorkstationModal(window.state, snapshot);
  if (place.modal == ModalNetworkDisplay) openRavOzeradeModal(window.state, snapshot);
  window.state.modal = place.modal;
}

// Every place of the fixture at every size in both themes: nothing runs
// past its room or under another control, and no glyph is cut.
void checkEveryPlace(const std::string& fixture, std::span<const Place> places) {
  for (const Size& size : kSizes) {
    for (const bool dark : {true, false}) {
      test::UiHarness ui(size.display, dark, size.scale);
      for (const Place& place : places) {
        test::RootWindow window(fixture);
        window.state.dark = dark;
        openPlace(window, place);
        const auto draw = window.draw(ui);
        std::set<std::string> told;
        eachView(ui, draw, place.modal == ModalNone, [&] {
          std::vector<std::string> found = overflows(ui.recorded(), size.display.x);
          for (std::string& cut : cutTexts(ui)) found.push_back(std::move(cut));
          for (const std::string& problem : found) {
            if (told.insert(problem).second) {
              ADD_FAILURE() << fixture << ": " << whereOf(place, size, dark) << ": " << problem;
            }
          }
        });
      }
    }
  }
}

TEST(LongNames, NothingRunsPastItsCardOrTheWindowAtAnySize) {
  // The Logs page shows the process's log: a line that names a long path
  // and a long name, as the program logs them.
  core::log(core::LogLevel::Warn, "agent",
            "peers file cannot be read (/home/" + kSelfName + "/AppData/Local/Zorvane/peers.json): " + kPeerName +
                " is no longer trusted. The file was moved to /home/" + kSelfName +
                "/AppData/Local/Zorvane/peers.json.corrupt.");
  checkEveryPlace("long_names", kPlaces);
  // Names of about 20 characters in Cyrillic, Greek and Chinese, which the
  // Home cards and the Screen edges names did not hold either.
  checkEveryPlace("script_names", kPlaces);
}

// The places that show monitors or route keys.
TEST(LongNames, UnnamedMonitorsAndLongRouteKeysFitEveryPage) {
  const Place places[] = {
      {"Home", PageHome, ModalNone},
      {"Displays", PageDisplays, ModalNone},
      {"Computers", PageComputers, ModalNone},
      {"Input", PageInput, ModalNone},
      {"Scenes", PageUtilitiesScenes, ModalNone},
      {"Configure workstation", PageHome, ModalWorkstation},
  };
  checkEveryPlace("unnamed_monitors", places);
}

// Where monitors are shown together (Home's rows and stage, the Displays
// cards, the Configure workstation rows) no two of the 66 "Unknown monitor"
// titles read the same as drawn, and no two of the route map's 66 keys do.
TEST(LongNames, UnnamedMonitorsAndLongRouteKeysReadApart) {
  struct Shown {
    const char* what;
    std::string pathPart;  // in the path of each drawn text that names one
    std::string role;
    std::string startsWith;
  };
  struct Where {
    Place place;
    std::vector<Shown> shown;
  };
  const Where places[] = {
      {{"Home", PageHome, ModalNone},
       {{"Home rows", "##mon_row", "title", "Unknown monitor"}, {"stage labels", "##stage_mon", "name", ""}}},
      {{"Displays", PageDisplays, ModalNone},
       {{"Displays cards", "disp_card_", "title", "Unknown monitor"}, {"route map keys", "", "value", "VENDOR-"}}},
      {{"Configure workstation", PageHome, ModalWorkstation},
       {{"Configure workstation rows", "##modal_card/", "secondary", "Unknown monitor"}}},
  };
  const std::regex kTagged(" \xC2\xB7 [0-9a-f]{8}( input)?$");
  for (const Size& size : kSizes) {
    test::UiHarness ui(size.display, true, size.scale);
    for (const Where& w : places) {
      test::RootWindow window("unnamed_monitors");
      openPlace(window, w.place);
      // Each drawn text with where it stands on the page (scrolling moved),
      // so that one monitor's text seen in two views counts once.
      std::vector<std::map<std::string, std::vector<ImVec2>>> drawnAt(w.shown.size());
      eachView(ui, window.draw(ui), w.place.modal == ModalNone, [&] {
        const ImGuiWindow* content = scrolledContent();
        const float scrolled = content != nullptr && w.place.modal == ModalNone ? content->Scroll.y : 0.0f;
        for (const RecordedItem& item : ui.recorded().items()) {
          if (item.kind != RecordKind::Text) continue;
          for (std::size_t i = 0; i < w.shown.size(); ++i) {
            const Shown& s = w.shown[i];
            if (item.role != s.role || item.path.find(s.pathPart) == std::string::npos ||
                item.text.rfind(s.startsWith, 0) != 0) {
              continue;
            }
            std::vector<ImVec2>& seenAt = drawnAt[i][item.text];
            const ImVec2 at(item.min.x, item.min.y + scrolled);
            const bool seen = std::any_of(seenAt.begin(), seenAt.end(), [&](const ImVec2& p) {
              return std::abs(p.x - at.x) < 4.0f && std::abs(p.y - at.y) < 4.0f;
            });
            if (!seen) seenAt.push_back(at);
          }
        }
      });
      for (std::size_t i = 0; i < w.shown.size(); ++i) {
        const std::string where = std::string(w.shown[i].what) + " at " + std::to_string(int(size.display.x)) +
                                  " scale " + std::to_string(size.scale);
        EXPECT_GE(drawnAt[i].size(), 2u) << where << ": fewer than two drawn";
        for (const auto& [text, seenAt] : drawnAt[i]) {
          EXPECT_EQ(seenAt.size(), 1u) << where << ": \"" << text << "\" drawn for " << seenAt.size()
                                       << " different monitors or keys";
          // A monitor's title keeps its whole short id, however it is
          // shortened: a part of it could be another's too.
          if (w.shown[i].startsWith != "VENDOR-") {
            EXPECT_TRUE(std::regex_search(text, kTagged)) << where << ": \"" << text << "\" without its whole short id";
          }
        }
      }
    }
  }
}

// The combo boxes whose lists show names from outside.
const char* const kCombos[] = {"##sc_tgt", "##sc_mon", "##sc_aud", "##sc_clip", "##sc_dk", "##in", "##mf_mon", "##key"};

bool isCombo(const RecordedItem& item) {
  if (item.kind != RecordKind::HitArea) return false;
  const std::string_view leaf = std::string_view(item.path).substr(item.path.rfind('/') + 1);
  return std::find(std::begin(kCombos), std::end(kCombos), leaf) != std::end(kCombos);
}

const ImGuiWindow* openList() {
  for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (window->Active && std::string_view(window->Name).rfind("##Combo_", 0) == 0) return window;
  }
  return nullptr;
}

// Names of 200 characters where nothing caps them (this computer's, its
// monitors', its audio devices'), two computers and two speakers whose
// names differ only at their end, and a local and a relayed monitor of one
// name: every combo's open list on Scenes and Input, at every size, stays
// inside the window with no glyph cut, its options read apart, and a
// shortened one is whole in its tooltip.
TEST(LongNames, OpenListsStayInTheWindowAndReadApart) {
  const Place places[] = {{"Scenes", PageUtilitiesScenes, ModalNone}, {"Input", PageInput, ModalNone}};
  for (const Size& size : kSizes) {
    test::UiHarness ui(size.display, true, size.scale);
    for (const Place& place : places) {
      test::RootWindow window("very_long_names");
      openPlace(window, place);
      const auto draw = window.draw(ui);
      std::set<std::string> opened;
      std::set<std::string> told;
      std::map<std::string, std::string> inputLabels;  // the Scenes' "<monitor> input" labels by path
      const std::regex kMonitorScope("/ut_sc_new/(DEL-A1B2-\\d+|remote-00\\d)(/|$)");
      const auto tell = [&](const std::string& problem) {
        if (told.insert(problem).second) ADD_FAILURE() << whereOf(place, size, true) << ": " << problem;
      };
      eachView(ui, draw, true, [&] {
        const ImGuiWindow* content = scrolledContent();
        ASSERT_NE(content, nullptr);
        std::vector<RecordedItem> combos;
        for (const RecordedItem& item : ui.recorded().items()) {
          const bool inputLabel = item.kind == RecordKind::Text && item.role == "secondary" &&
                                  std::regex_search(item.path, kMonitorScope);
          if (inputLabel) inputLabels[item.path] = item.text;
          const bool inView = item.min.y >= content->InnerRect.Min.y && item.max.y <= content->InnerRect.Max.y;
          if (isCombo(item) && inView && opened.insert(item.path).second) combos.push_back(item);
        }
        for (const RecordedItem& combo : combos) {
          ASSERT_TRUE(ui.click(combo.path, draw)) << combo.path;
          ui.frame(draw);
          const ImGuiWindow* list = openList();
          if (list == nullptr) {
            tell(combo.path + ": its list did not open");
            continue;
          }
          const std::string listPath = std::string(list->Name) + "/";
          for (const std::string& problem : overflows(ui.recorded(), size.display.x)) tell(combo.path + ": " + problem);
          for (const std::string& problem : cutTexts(ui)) tell(combo.path + ": " + problem);
          // The options as drawn, by the path of each (whole) option.
          std::map<std::string, std::string> shownByPath;
          std::map<std::string, const RecordedItem*> optionByPath;
          for (const RecordedItem& item : ui.recorded().items()) {
            if (item.path.rfind(listPath, 0) != 0) continue;
            if (item.kind == RecordKind::Text) shownByPath[item.path] = item.text;
            if (item.kind == RecordKind::HitArea) optionByPath[item.path] = &item;
          }
          std::map<std::string, std::string> pathByShown;
          const RecordedItem* shortened = nullptr;
          for (const auto& [path, shown] : shownByPath) {
            const auto [at, added] = pathByShown.emplace(shown, path);
            if (!added) tell(combo.path + ": \"" + shown + "\" drawn for " + at->second + " and " + path);
            const auto option = optionByPath.find(path);
            if (option != optionByPath.end() && option->second->text != shown && shortened == nullptr) {
              shortened = option->second;
            }
          }
          if (shortened != nullptr) {
            const std::string whole = shortened->text;
            ui.mouseMove(ImVec2((shortened->min.x + shortened->max.x) * 0.5f,
                                (shortened->min.y + shortened->max.y) * 0.5f));
            ui.frame(draw);
            ui.frame(draw);
            const RecordedItem* tip = ui.recorded().text(whole);
            if (tip == nullptr || tip->role != "tooltip") tell(combo.path + ": no tooltip with \"" + whole + "\"");
          }
          ImGui::ClosePopupsExceptModals();
          ui.frame(draw);
        }
      });
      // The labels of the monitors' lists: the three monitors of one name
      // keep their short ids, however shortened.
      if (place.page == PageUtilitiesScenes) {
        std::set<std::string> drawn;
        for (const auto& [path, text] : inputLabels) {
          EXPECT_TRUE(drawn.insert(text).second) << whereOf(place, size, true) << ": \"" << text << "\" twice";
          if (path.find("DEL-A1B2") != std::string::npos || path.find("remote-001") != std::string::npos) {
            EXPECT_TRUE(std::regex_search(text, std::regex(" \xC2\xB7 \\S+ input$")))
                << whereOf(place, size, true) << ": \"" << text << "\" without its short id";
          }
        }
        EXPECT_EQ(inputLabels.size(), 4u) << whereOf(place, size, true);
      }
      // Every list that shows names was seen open.
      for (const char* const id : {"##sc_tgt", "##sc_aud", "##mf_mon", "##sc_mon"}) {
        const bool seen = std::any_of(opened.begin(), opened.end(),
                                      [&](const std::string& path) { return path.ends_with(id); });
        if (place.page == (std::string_view(id) == "##mf_mon" ? PageInput : PageUtilitiesScenes)) {
          EXPECT_TRUE(seen) << whereOf(place, size, true) << ": " << id << " never in view";
        }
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
    const char* role = "value";  // of the text drawn
  } cases[] = {
      {"switch button", PageComputers, ModalNone, ImVec2(1240, 800), "Switch to " "Studio-Bravo", "Switch to " + kPeerName},
      {"owner chip", PageHome, ModalNone, ImVec2(920, 620), "##owner_chip", "Controlling: " + kSelfName},
      {"receiver value", PageUtilitiesOverview, ModalNone, ImVec2(1024, 700), "Workstation-Alpha-Conference", kSelfName},
      {"dialog's receiver", PageDisplays, ModalNetworkDisplay, ImVec2(920, 620), "Workstation-Alpha-Conference",
       kSelfName},
      {"screen edge name", PageInput, ModalNone, ImVec2(1240, 800), "Studio-B", kPeerName, "label"},
      // The window is tall here only to bring the card into view unscrolled.
      {"owner line", PageHome, ModalNone, ImVec2(1240, 1600), "Current owner: ", "Current owner: " + kSelfName,
       "secondary"},
      {"host and receiver line", PageHome, ModalNone, ImVec2(1240, 1600), "Host: ",
       "Host: " + kPeerName + " \xC2\xB7 Receiver: " + kSelfName, "secondary"},
      {"combo preview", PageUtilitiesScenes, ModalNone, ImVec2(1024, 1600), "##sc_tgt", kSelfName},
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
      if (item.kind == RecordKind::Text && item.role == c.role && item.text.rfind(c.hover, 0) == 0) target = &item;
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
