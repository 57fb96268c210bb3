/*
 * Draws the whole window each frame: a full-size root window holding the sidebar, the top bar, a
 * scrolling content area with the current page, the dialogs and a toast. drawRootFrame works out
 * the layout from the window width and shows start and new notices. It then draws the sidebar
 * (which reports where a toast may sit) and the top bar, places the toast so the content can end
 * above it, draws the content and dialogs, and places the toast again. UiState holds the page,
 * theme and toast, while ImGui state storage remembers the last page and the centred column's
 * height between frames.
 */
#include "app/src/ui/root/root_frame.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include "app/src/ui/icons/icons.h"
#include "app/src/ui/model/actions.h"
#include "app/src/ui/model/displays_model.h"
#include "app/src/ui/model/labels.h"
#include "app/src/ui/model/toast_results.h"
#include "app/src/ui/modals/modals.h"
#include "app/src/ui/pages/computers_page.h"
#include "app/src/ui/pages/displays_page.h"
#include "app/src/ui/pages/home_page.h"
#include "app/src/ui/pages/input_page.h"
#include "app/src/ui/pages/settings_page.h"
#include "app/src/ui/pages/utilities_page.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/updates/update_manager.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/scopes.h"
#include "app/src/ui/widgets/widgets.h"
#include "app/src/ui/widgets/window_order.h"
#include "imgui_internal.h"

namespace zorvane::ui {
namespace {

// Also where the content area starts: content begins one pixel below this, under the top bar's
// border line.
constexpr float kTopBarHeight = 70.0f;
// Above this width the page is drawn in a centred column of exactly this width.
constexpr float kCenteredWidth = 1190.0f;
constexpr const char* kMiddleDot = " \xC2\xB7 ";

// Keeps the child windows' pushed padding even when no scrollbar or border is drawn.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysUseWindowPadding;

struct PageTitle {
  const char* title;
  const char* subtitle;
};

// Goes through navIndexOfPage, so every Utilities and Settings tab shares one title. Any unknown
// page shows the Home title.
PageTitle pageTitle(int page) {
  switch (navIndexOfPage(page)) {
    case 1: return {"Displays", "Manage physical monitors, inputs, and virtual displays."};
    case 2: return {"Computers", "Your trusted computers and their connection status."};
    case 3: return {"Input", "Control how your keyboard and mouse move between computers."};
    case 4: return {"Utilities", "Tools that make your workspace feel connected."};
    case 5: return {"Settings", "Personalize your Zorvane workspace."};
    default: return {"Home", "Your workstation at a glance"};
  }
}

// True when any peer carries a non-empty pairing code. It drives the Computers badge and the
// bell's last branch.
bool pairingPending(const core::AgentSnapshot& snapshot) {
  return std::any_of(snapshot.peers.begin(), snapshot.peers.end(),
                     [](const core::PeerStatus& peer) { return !peer.pairingCode.empty(); });
}

bool updateBadge(const UpdateStatus& update) {
  return update.state == UpdateAvailable || update.state == ReadyToInstall;
}

// 1 gives "1 computer"; 3 gives "3 computers"; 0 gives "0 computers".
std::string counted(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Ten rings per corner, largest first, with alpha (1-f)²·0.045. The outer ring (f=1) has alpha 0
// and the inner one (f=0.1) about 0.036. The smaller rings stack on the larger ones, so the glow
// is strongest at the centre.
void drawGlow(float sidebar, ImVec2 display) {
  ImDrawList* drawList = ImGui::GetWindowDrawList();
  for (int i = 10; i >= 1; --i) {
    const float f = static_cast<float>(i) / 10.0f;
    const ImU32 color = toU32(ImVec4(0.15f, 0.28f, 0.20f, (1.0f - f) * (1.0f - f) * 0.045f));
    drawList->AddCircleFilled(ImVec2(sidebar + 20.0f, 10.0f), f * 320.0f, color, 24);
    drawList->AddCircleFilled(ImVec2(display.x - 40.0f, display.y - 30.0f), f * 340.0f, color, 24);
  }
}

// Draws the avatar, icon and name at fixed offsets from the cursor. The Dummy then reserves the 32
// px row, so the next item lands below it.
void drawSelfRow(const core::AgentSnapshot& snapshot, float sidebar) {
  const Palette& p = palette();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 center(pos.x + 20.0f, pos.y + 14.5f);
  kit::fillCircle(center, 14.5f, p.control, 20, "##self", "avatar");
  ImGui::GetWindowDrawList()->AddCircle(center, 14.5f, toU32(p.border), 20, 1.0f);
  kit::icon(User, center, 14.0f, p.textMuted, 1.5f, "##self", "icon");
  {
    FontScope font(FontFace::Semibold, 13);
    const std::string name = ellipsize(stripLocalSuffix(snapshot.displayName), sidebar - 76.0f);
    kit::text(ImVec2(pos.x + 42.0f, pos.y + 7.0f), p.text, name, "##self", "name");
  }
  ImGui::Dummy(ImVec2(sidebar - 28.0f, 32.0f));
}

// Where a toast may stand in the sidebar: over the status card, up to a
// little below the navigation (none of it is a control).
struct SidebarRoom {
  float left = 0;
  float width = 0;
  float top = 0;
  float bottom = 0;
};

// Draws the card; its bottom edge.
float drawStatusCard(const core::AgentSnapshot& snapshot, float height) {
  // Moves the card down to 76 px above the bottom but never up. With height 800 the card starts at
  // y 724, unless the navigation already ends lower.
  const Palette& p = palette();
  if (ImGui::GetCursorPosY() < height - 76.0f) ImGui::SetCursorPosY(height - 76.0f);
  const bool online = anyPeerOnline(snapshot);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  kit::fillRect(pos, ImVec2(pos.x + width, pos.y + 58.0f), p.card, 10.0f, "##status_card", "fill");
  kit::strokeRect(pos, ImVec2(pos.x + width, pos.y + 58.0f), p.border, 10.0f, 1.0f, "##status_card", "outline");
  const ImVec4 dot = online ? p.success : p.accent;
  kit::fillCircle(ImVec2(pos.x + 17.0f, pos.y + 20.0f), 6.0f, withAlpha(dot, 0.24f), 14, "##status_card", "halo");
  kit::fillCircle(ImVec2(pos.x + 17.0f, pos.y + 20.0f), 3.4f, dot, 14, "##status_card", "dot");
  {
    FontScope font(FontFace::Semibold, 13);
    kit::text(ImVec2(pos.x + 28.0f, pos.y + 12.0f), p.text, online ? "Workstation Online" : "Workstation Ready",
              "##status_card", "title");
  }
  // The computer count adds 1 for this workstation to the paired peers. The monitor count is shown
  // as at least 1 even when the displays model is empty.
  const std::size_t paired = static_cast<std::size_t>(std::count_if(
      snapshot.peers.begin(), snapshot.peers.end(), [](const core::PeerStatus& peer) { return peer.paired; }));
  const std::size_t monitors = std::max<std::size_t>(buildDisplaysModel(snapshot).size(), 1);
  {
    FontScope font(FontFace::Regular, 11);
    kit::text(ImVec2(pos.x + 14.0f, pos.y + 34.0f), p.textMuted,
              counted(1 + paired, "computer") + kMiddleDot + counted(monitors, "monitor"), "##status_card", "counts");
  }
  ImGui::Dummy(ImVec2(width, 58.0f));
  // Returned as SidebarRoom.bottom, so a toast in the sidebar ends exactly at the card's lower
  // edge.
  return pos.y + 58.0f;
}

// If the child is not open, room stays all zero. Its zero width makes placeToast use the corner.
SidebarRoom drawSidebar(const core::AgentSnapshot& snapshot, UiState& state, float sidebar, float height,
                        const UpdateStatus& update) {
  const Palette& p = palette();
  SidebarRoom room;
  ImGui::SetCursorPos(ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, p.sidebar);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14.0f, 22.0f));
  // The pushed colour and padding apply when the child is created, so they are popped right after
  // BeginChild.
  const bool open = ImGui::BeginChild("##sidebar", ImVec2(sidebar, height), false, kPanelFlags);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  if (open) {
    const ImVec2 brand = ImGui::GetCursorScreenPos();
    brandMark(ImVec2(brand.x + 4.0f, brand.y + 2.0f), 30.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 42.0f);
    ImGui::BeginGroup();
    {
      FontScope font(FontFace::Bold, 15);
      kit::layoutText("Zorvane", p.text, "brand");
    }
    {
      FontScope font(FontFace::Regular, 10);
      kit::layoutText("One Workspace. Multi-PC.", p.textMuted, "tagline");
    }
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 14.0f));

    drawSelfRow(snapshot, sidebar);
    spacedSeparator(6.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 8.0f);
    sectionLabel("WORKSPACE", p.textFaint);
    ImGui::Dummy(ImVec2(0, 6.0f));

    struct Entry {
      const char* id;
      int icon;
      const char* label;
      bool badge;
      int page;
    };
    const Entry entries[] = {
        {"##nav_home", Home, "Home", false, PageHome},
        {"##nav_disp", Display, "Displays", false, PageDisplays},
        {"##nav_comp", Laptop, "Computers", pairingPending(snapshot), PageComputers},
        {"##nav_in", Keyboard, "Input", false, PageInput},
        {"##nav_util", Apps, "Utilities", false, PageUtilitiesOverview},
        {"##nav_set", Gear, "Settings", updateBadge(update), PageSettingsGeneral},
    };
    // The entries are listed in navIndexOfPage order (0 Home to 5 Settings), so an entry's
    // position is its index. The loop's 6 matches the array's length.
    const int selected = navIndexOfPage(state.page);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
    for (int i = 0; i < 6; ++i) {
      if (i == 5) spacedSeparator(10.0f);
      const Entry& e = entries[i];
      if (navButton(e.id, e.icon, e.label, selected == i, e.badge)) state.page = e.page;
    }
    ImGui::PopStyleVar();
    // The toast room starts 12 px below the last navigation button (Settings).
    room.top = ImGui::GetItemRectMax().y + 12.0f;
    room.left = ImGui::GetCursorScreenPos().x;
    room.width = ImGui::GetContentRegionAvail().x;
    room.bottom = drawStatusCard(snapshot, height);
  }
  ImGui::EndChild();
  // Drawn after EndChild on the root window's draw list, so the sidebar's border runs the full
  // window height.
  ImGui::GetWindowDrawList()->AddLine(ImVec2(sidebar, 0), ImVec2(sidebar, height), toU32(p.border), 1.0f);
  return room;
}

void drawTopBar(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now,
                const RootLayout& layout, const UpdateStatus& update) {
  const Palette& p = palette();
  const float pad = layout.padding;
  const float width = layout.content;
  ImGui::SetCursorPos(ImVec2(layout.sidebar, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad, 0));
  const bool open = ImGui::BeginChild("##topbar", ImVec2(width, kTopBarHeight), false, kPanelFlags);
  ImGui::PopStyleVar();
  if (open) {
    const PageTitle title = pageTitle(state.page);
    ImGui::SetCursorPos(ImVec2(pad, 13.0f));
    ImGui::BeginGroup();
    {
      FontScope font(FontFace::Bold, 20);
      kit::layoutText(title.title, p.text, "title");
    }
    {
      FontScope font(FontFace::Regular, 12);
      kit::layoutText(title.subtitle, p.textMuted, "subtitle");
    }
    ImGui::EndGroup();

    const bool online = anyPeerOnline(snapshot);
    const std::string chip = online ? "Workstation online" : "Local ready";
    float chipWidth = 0;
    {
      FontScope font(FontFace::Regular, 13);
      chipWidth = kit::textSize(chip).x + 26.0f;
    }
    // Leaves room for the chip, a 14 px gap, 102 px of buttons and a 20 px margin, but never
    // starts left of x 260, under the title. For example, width 1000, pad 32 and a 150 px chip
    // give x 682.
    const float chipX = std::max(width - pad - (chipWidth + 14.0f + 102.0f + 20.0f), 260.0f);
    ImGui::SetCursorPos(ImVec2(chipX, 21.0f));
    statusChip(chip, online ? p.success : p.accent);

    const float buttonsX = chipX + chipWidth + 14.0f;
    const bool badge = updateBadge(update);
    ImGui::SetCursorPos(ImVec2(buttonsX, 18.0f));
    // The bell's order: an update goes first, then start notices, then a status line when nothing
    // is pending, then the pending-pairing hint.
    if (iconButton("##tb_bell", Bell, "Notifications", badge, 34.0f)) {
      if (badge) {
        state.page = PageSettingsGeneral;
        state.showToast(now, "Zorvane v" + update.latestVersion + " is available in Settings", false);
      } else if (!snapshot.startNotices.empty()) {
        state.showStartNotices(now, snapshot);
      } else if (!pairingPending(snapshot)) {
        state.showToast(now,
                        online ? "All devices are connected. No new notifications."
                               : "Zorvane is listening on TCP " + std::to_string(snapshot.port),
                        false);
      } else {
        state.showToast(now, "Pending pairing request \xE2\x80\x94 open Computers to confirm", false);
      }
    }
    ImGui::SetCursorPos(ImVec2(buttonsX + 44.0f, 18.0f));
    if (iconButton("##tb_user", User, "Workstation profile", false, 34.0f)) {
      state.showToast(now,
                      "Workstation: " + stripLocalSuffix(snapshot.displayName) + " (" +
                          shortPeerId(snapshot.selfPeerId) + ")",
                      false);
    }
    ImGui::SetCursorPos(ImVec2(buttonsX + 88.0f, 18.0f));
    // The theme flips before the save so the edit carries the new value; if the save fails it
    // flips back.
    if (iconButton("##tb_theme", Theme, state.dark ? "Switch to light theme" : "Switch to dark theme", false,
                   34.0f)) {
      state.ensureConfigEdit(snapshot);
      state.dark = !state.dark;
      state.configEdit.dark_mode = state.dark;
      // A failed save keeps its error toast and the theme that is stored.
      if (saveConfigEdits(agent, state, now)) {
        state.showToast(now, state.dark ? "Switched to dark theme" : "Switched to light theme", false);
      } else {
        state.dark = !state.dark;
      }
    }
  }
  ImGui::EndChild();
  const float right = layout.sidebar + width;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(layout.sidebar + pad, kTopBarHeight),
                                      ImVec2(right - pad, kTopBarHeight), toU32(p.border), 1.0f);
}

// Utilities and Settings each cover a range of tab pages. A page number outside every case draws
// nothing.
void drawPage(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now) {
  const int page = state.page;
  if (page == PageHome) {
    drawHomePage(agent, snapshot, state, now);
  } else if (page == PageDisplays) {
    drawDisplaysPage(agent, snapshot, state, now);
  } else if (page == PageComputers) {
    drawComputersPage(agent, snapshot, state, now);
  } else if (page == PageInput) {
    drawInputPage(agent, snapshot, state, now);
  } else if (page >= PageUtilitiesOverview && page <= PageUtilitiesStreamDeck) {
    drawUtilitiesPage(agent, snapshot, state, now);
  } else if (page >= PageSettingsGeneral && page <= PageSettingsLogs) {
    drawSettingsPage(agent, snapshot, state, now);
  }
}

// The toast of this frame, placed before anything below it is drawn.
struct ToastPlace {
  bool shown = false;
  bool inSidebar = false;
  ImVec2 pos{};  // top left
  float width = 0;
  float height = 0;
};

// The toast's window padding, used both when measuring and when drawing, so the two agree.
const ImVec2 kToastPadding(14.0f, 10.0f);
constexpr float kToastRight = 24.0f;   // from the window's right edge
constexpr float kToastBottom = 22.0f;  // from its bottom edge
constexpr float kToastGap = 8.0f;      // between the content area and the toast
constexpr float kStatusCardHeight = 58.0f;

// The toast's height at a width: its text wraps in the width less the
// padding and the status dot (11 px and 4 apart, the current font high).
float toastHeight(const std::string& text, float width) {
  const float dotHeight = ImGui::GetFontSize();
  FontScope font(FontFace::Regular, 12);
  const float wrap = std::max(width - 2.0f * kToastPadding.x - 15.0f, 1.0f);
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap);
  return 2.0f * kToastPadding.y + std::max(size.y, dotHeight);
}

// A toast stands over the sidebar's status card, where there is no control,
// when it fits between the navigation and the card's bottom (covering the
// whole card); a longer one stands at the window's bottom right corner, and
// the content area then ends above it. Either way it covers no control.
ToastPlace placeToast(const UiState& state, double now, ImVec2 display, const SidebarRoom& room) {
  // No toast when the text is empty or its time has passed. In the sidebar it is at least the
  // card's 58 px high so it hides the card. For example, room top 400 and bottom 724 with a 58 px
  // toast place it at y 666.
  ToastPlace place;
  if (state.toastText.empty() || !(now < state.toastUntil)) return place;
  place.shown = true;
  if (room.width > 0) {
    const float height = std::max(toastHeight(state.toastText, room.width), kStatusCardHeight);
    if (room.bottom - height >= room.top) {
      place.inSidebar = true;
      place.width = room.width;
      place.height = height;
      place.pos = ImVec2(room.left, room.bottom - height);
      return place;
    }
  }
  float textWidth = 0;
  {
    FontScope font(FontFace::Regular, 12);
    textWidth = kit::textSize(state.toastText).x;
  }
  // The corner toast's width comes from the unwrapped text, and its height is measured again at
  // that width.
  place.width = toastWidth(textWidth, display.x);
  place.height = toastHeight(state.toastText, place.width);
  place.pos = ImVec2(display.x - kToastRight - place.width, display.y - kToastBottom - place.height);
  return place;
}

void drawContent(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now,
                 const RootLayout& layout, float height) {
  // One scrolling area shows every page: a page (or tab) other than the one
  // drawn last frame opens at its top instead of at the last one's place.
  ImGuiStorage* rootStorage = ImGui::GetStateStorage();
  const ImGuiID shownKey = ImGui::GetID("##content_page");
  // The -1 default makes the first frame start at the top. After that, the scroll resets only when
  // the stored page differs from this one.
  if (rootStorage->GetInt(shownKey, -1) != state.page) ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
  rootStorage->SetInt(shownKey, state.page);
  ImGui::SetCursorPos(ImVec2(layout.sidebar, kTopBarHeight + 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(layout.padding, 22.0f));
  const bool open = ImGui::BeginChild("##content_scroll",
                                      ImVec2(layout.content, std::max(height - kTopBarHeight - 1.0f, 120.0f)), false,
                                      ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  if (open) {
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > kCenteredWidth) {
      // A wide window keeps the page at a readable width in the middle. The
      // column takes the height its page had last frame, so the outer area
      // does the scrolling.
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - kCenteredWidth) * 0.5f);
      ImGuiStorage* storage = ImGui::GetStateStorage();
      const ImGuiID key = ImGui::GetID("##centered_inner_height");
      // The column's height is last frame's measurement, starting at 1. A page drawn for the first
      // time uses a 1 px column for one frame, then its measured height.
      const float innerHeight = storage->GetFloat(key, 1.0f);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      const bool inner = ImGui::BeginChild("##centered_inner", ImVec2(kCenteredWidth, innerHeight), false,
                                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                               ImGuiWindowFlags_NoBackground);
      ImGui::PopStyleVar();
      float used = innerHeight;
      if (inner) {
        drawPage(agent, snapshot, state, now);
        ImGui::Dummy(ImVec2(0, 12.0f));
        // Measured after the page and its 12 px spacer, and stored for the next frame's column
        // height.
        used = std::max(ImGui::GetCursorPosY(), 1.0f);
      }
      ImGui::EndChild();
      storage->SetFloat(key, used);
    } else {
      drawPage(agent, snapshot, state, now);
      ImGui::Dummy(ImVec2(0, 12.0f));
    }
  }
  ImGui::EndChild();
}

// A sidebar toast has its height fixed to the room's height so it covers the card; a corner toast
// grows with its text. The pops match the three style vars and two colours pushed.
void drawToast(const UiState& state, const ToastPlace& place) {
  if (!place.shown) return;
  const Palette& p = palette();
  ImGui::SetNextWindowPos(place.pos, ImGuiCond_Always);
  ImGui::SetNextWindowSizeConstraints(ImVec2(place.width, place.inSidebar ? place.height : 0.0f),
                                      ImVec2(place.width, FLT_MAX));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, kToastPadding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, p.card);
  ImGui::PushStyleColor(ImGuiCol_Border, state.toastError ? p.danger : p.accentLine);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav;
  const bool open = ImGui::Begin("##toast", nullptr, flags);
  // Over an open dialog too: what a dialog's button did is told above it.
  keepInFront(ImGui::GetCurrentWindow(), ImGui::FindWindowByName("##modal_card"));
  if (open) {
    // Over the status card a short text stands in the card's middle.
    const float spare = place.height - toastHeight(state.toastText, place.width);
    if (spare > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + spare * 0.5f);
    // Long texts (the start's notices name files) wrap inside the toast.
    ImGui::PushTextWrapPos(0.0f);
    dotText(state.toastText, state.toastError ? p.danger : p.success);
    ImGui::PopTextWrapPos();
  }
  ImGui::End();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
}

}  // namespace

// Pages 1 to 3 are their own index, the Utilities and Settings ranges map to 4 and 5, and any
// other page maps to 0 (Home).
int navIndexOfPage(int page) {
  if (page >= 1 && page <= 3) return page;
  if (page >= PageUtilitiesOverview && page <= PageUtilitiesStreamDeck) return 4;
  if (page >= PageSettingsGeneral && page <= PageSettingsLogs) return 5;
  return 0;
}

// For example, width 1280 gives a 224 sidebar, 1056 content and 32 padding; width 900 gives 192,
// 708 and 20. Content is never below 300 px, even when the window is narrower.
RootLayout rootLayout(float windowWidth) {
  RootLayout layout;
  layout.sidebar = windowWidth < 1020.0f ? 192.0f : 224.0f;
  layout.content = std::max(windowWidth - layout.sidebar, 300.0f);
  layout.padding = layout.content < 820.0f ? 20.0f : 32.0f;
  return layout;
}

// 56 px of padding is added to the text, with 200 px as the lower bound. The result is capped at
// 460 px and at 40 px less than the window. For example, 100 px of text gives 200 and 600 px gives
// 460; a 400 px window caps it at 360.
float toastWidth(float textWidth, float windowWidth) {
  const float upper = std::min(windowWidth - 40.0f, 460.0f);
  return std::min(std::max(textWidth + 56.0f, 200.0f), upper);
}

void drawRootFrame(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const RootLayout layout = rootLayout(display.x);
  // Read once per frame, so the sidebar badge and the top bar's bell see the same update state.
  const UpdateStatus update = state.updates->status();

  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(display);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus;
  const bool open = ImGui::Begin("##root", nullptr, flags);
  ImGui::PopStyleVar(2);
  if (!state.startNoticesShown) {
    // The first frame is the first the user sees (a start in the background
    // draws nothing until the window is shown).
    state.startNoticesShown = true;
    state.showStartNotices(now, snapshot);
  }
  // Runs before the open check, so results are followed even on frames where the root window is
  // not open.
  followToastResults(snapshot, state, now);
  // What the agent had to tell since (a save that failed), from the frame
  // after it was told.
  state.showNewNotices(now, snapshot);
  if (open) {
    if (state.dark) drawGlow(layout.sidebar, display);
    const SidebarRoom room = drawSidebar(snapshot, state, layout.sidebar, display.y, update);
    drawTopBar(agent, snapshot, state, now, layout, update);
    // A toast in the corner: the content area ends above it, so what would
    // lie under it scrolls into view instead.
    const ToastPlace toast = placeToast(state, now, display, room);
    // For example, display height 800 and a corner toast at y 740 end the content at 732. A
    // sidebar toast or no toast leaves the full height.
    const float contentBottom = toast.shown && !toast.inSidebar ? toast.pos.y - kToastGap : display.y;
    drawContent(agent, snapshot, state, now, layout, contentBottom);
    drawModals(agent, snapshot, state, now);
    // Placed again: a dialog's button may have shown a toast this frame.
    drawToast(state, placeToast(state, now, display, room));
  }
  ImGui::End();
}

}  // namespace zorvane::ui
