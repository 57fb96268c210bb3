#include "app/src/ui/modals/modals.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/icons/icons.h"
#include "app/src/ui/model/actions.h"
#include "app/src/ui/model/displays_model.h"
#include "app/src/ui/model/labels.h"
#include "app/src/ui/receivers/receiver_launcher.h"
#include "app/src/ui/text/utf8_text.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/scopes.h"
#include "app/src/ui/widgets/widgets.h"
#include "app/src/ui/widgets/window_order.h"
#include "imgui_internal.h"

namespace zorvane::ui {
namespace {

constexpr const char* kResolutions[] = {"1920 x 1080", "2560 x 1440", "1920 x 1080 HiDPI"};
constexpr const char* kRefreshRates[] = {"60 Hz", "75 Hz", "120 Hz"};

const core::PeerStatus* firstPairedPeer(const core::AgentSnapshot& snapshot) {
  for (const core::PeerStatus& peer : snapshot.peers) {
    if (peer.paired) return &peer;
  }
  return nullptr;
}

// The card keeps this much of the window free around it, and this much room
// inside its border around what it holds.
constexpr float kCardMargin = 20.0f;
const ImVec2 kCardPadding(22.0f, 20.0f);
constexpr float kButtonHeight = 34.0f;
// The body's scroll bar stands in the card's right padding, this far from
// the body's content, so that the content keeps its width (and its lines
// their breaks) whether or not the bar is shown.
constexpr float kScrollbarGap = 3.0f;

// A dialog's row of buttons, kept below its body: Cancel and the primary
// button at the card's right, a gap above them.
struct Footer {
  float gap;
  ImVec2 cancelSize;
  const char* primary;
  ImVec2 primarySize;

  // From the end of the body to the end of the buttons.
  float height() const { return ImGui::GetStyle().ItemSpacing.y * 2.0f + gap + kButtonHeight; }

  // Whether the primary button was clicked (Cancel closes the modal itself).
  bool draw(UiState& state) const {
    ImGui::Dummy(ImVec2(0, gap));
    const float row = cancelSize.x + 10.0f + primarySize.x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - row, 0.0f));
    if (secondaryButton("Cancel", cancelSize, false, 0, false)) state.modal = ModalNone;
    ImGui::SameLine(0, 10.0f);
    return primaryButton(primary, primarySize, false);
  }
};

// What the layout of a dialog's card takes from the frame before: the card
// is sized before what it holds is drawn, and the body before its content.
// Kept by dialog, so that a dialog opened again starts at its own sizes.
struct DialogLayout {
  bool opened = false;      // the dialog has just opened: its body shows its start
  float bodyContent = 0;    // the height of what the body held (0: not measured yet)
  float bodyTop = 0;        // where the body starts in the card (below the header)
  float footerHeight = 0;   // what the footer takes below the body

  // The most the body may take in a window of this height: what is left of
  // the card, kept inside the window, once its header and footer are in.
  float room(float displayHeight) const {
    const float cardLimit = displayHeight - 2.0f * kCardMargin;
    return std::max(std::floor(cardLimit - kCardPadding.y - bodyTop - footerHeight), 1.0f);
  }
  // The height of what the card holds with the body at its height here;
  // 0 (Dear ImGui measures the card) before the body was measured.
  float cardContent(float displayHeight) const {
    if (bodyContent <= 0) return 0.0f;
    return bodyTop - kCardPadding.y + std::min(bodyContent, room(displayHeight)) + footerHeight;
  }
};

// The part of a dialog between its header and its footer, drawn while this
// lives. It is as tall as what it held last frame, but no taller than the
// card leaves it once the card, header and footer are inside the window;
// what does not fit scrolls there, with the scroll bar shown, and the
// footer below it stays whole in view at every window size.
class DialogBody {
 public:
  DialogBody(const char* id, const Footer& footer, DialogLayout& layout) : layout_(layout) {
    layout.bodyTop = ImGui::GetCursorPosY();
    layout.footerHeight = footer.height();
    const float room = layout.room(ImGui::GetIO().DisplaySize.y);
    // Not measured yet: all the room, without a scroll bar, until it is.
    const float content = layout.bodyContent > 0 ? layout.bodyContent : room;
    const bool scrolls = content > room;
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() - kScrollbarGap);
    if (layout.opened) ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kScrollbarGap, 0.0f));
    ImGui::BeginChild(id,
                      ImVec2(width + 2.0f * kScrollbarGap + (scrolls ? ImGui::GetStyle().ScrollbarSize : 0.0f),
                             std::min(content, room)),
                      false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground |
                          (scrolls ? ImGuiWindowFlags_AlwaysVerticalScrollbar : ImGuiWindowFlags_NoScrollbar));
    ImGui::PopStyleVar();
  }
  ~DialogBody() {
    // What the body held, as Dear ImGui measures a window's content (the
    // bottom of its last item), rounded up so that a body that fits is
    // never short of its last part of a pixel. A body whose items were
    // skipped (drawn nowhere) measured nothing.
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    const bool drawn = !window->SkipItems;
    const float content = std::ceil(window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y);
    ImGui::EndChild();
    if (drawn) layout_.bodyContent = std::max(content, 1.0f);
  }
  DialogBody(const DialogBody&) = delete;
  DialogBody& operator=(const DialogBody&) = delete;

 private:
  DialogLayout& layout_;
};

void caption(const char* text) { secondaryText(text, 11.5f); }

// The combo of one choice list bound to an index kept within the list.
void indexCombo(const char* id, const char* const* labels, int count, int& index) {
  index = std::clamp(index, 0, count - 1);
  ImGui::SetNextItemWidth(-FLT_MIN);
  int chosen = index;
  if (ImGui::BeginCombo(id, labels[index])) {
    for (int i = 0; i < count; ++i) {
      if (ImGui::Selectable(labels[i], i == index)) chosen = i;
    }
    ImGui::EndCombo();
  }
  kit::recordLastItem(id, labels[index], chosen != index);
  index = chosen;
}

bool needsWrite(const DisplayGroup& group, const UiState& state) {
  auto chosen = state.workstationInputs.find(group.id);
  if (chosen == state.workstationInputs.end() || chosen->second == 0) return false;
  return !group.currentInput || (*group.currentInput & 0xFF) != (chosen->second & 0xFF);
}

// Switches every display whose chosen input differs from the one it shows.
void writeWorkstationInputs(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state,
                            double now) {
  std::size_t switching = 0;
  for (const DisplayGroup& group : buildDisplaysModel(snapshot)) {
    if (!(group.localDdc || group.viaPeer) || !needsWrite(group, state)) continue;
    std::string error;
    if (agent.switchMonitorInput(group.id, state.workstationInputs.at(group.id), error)) {
      ++switching;
    } else {
      state.showToast(now, error, true);
    }
  }
  if (switching >= 1) {
    state.showToast(now, "Workstation updated \xC2\xB7 switching " + countOf(switching, "monitor", "monitors"),
                    false);
  } else {
    state.showToast(now, "Workstation settings saved", false);
  }
}

// The workstation dialog's body: a choice of input for each display that
// switches, then the handoff switch.
void workstationRows(const DisplaysModel& model, UiState& state) {
  if (model.empty()) {
    secondaryText("No controllable external monitors detected right now.", 12);
    ImGui::Dummy(ImVec2(0, 6.0f));
  }
  for (const DisplayGroup& group : model) {
    if (!group.localDdc && !group.viaPeer) continue;
    IdScope scope(group.id);
    std::uint16_t current = group.currentInput.value_or(0);
    if (auto chosen = state.workstationInputs.find(group.id); chosen != state.workstationInputs.end()) {
      current = chosen->second;
    }
    secondaryLine(group.title + " input", 11.5f);
    ImGui::SetNextItemWidth(-FLT_MIN);
    const std::string preview = current != 0 ? inputName(current) : "Unchanged";
    bool picked = false;
    if (ImGui::BeginCombo("##m_in", preview.c_str())) {
      const std::vector<std::uint16_t> inputs = switchableInputs(group);
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(inputName(inputs[i]).c_str(), (inputs[i] & 0xFF) == (current & 0xFF))) {
          state.workstationInputs[group.id] = inputs[i];
          picked = true;
        }
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    kit::recordLastItem("##m_in", preview, picked);
    ImGui::Dummy(ImVec2(0, 6.0f));
  }
  toggleRow("m_auto", "Automatic handoff", "Share keyboard & mouse across paired computers.",
            &state.workstationAutoHandoff);
}

void drawWorkstation(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now,
                     DialogLayout& layout) {
  modalHeader(state, "Configure workstation", "Adjust connected monitor inputs and handoff.");
  const DisplaysModel model = buildDisplaysModel(snapshot);
  const Footer footer{12.0f, ImVec2(92, kButtonHeight), "Save changes", ImVec2(114, kButtonHeight)};
  {
    const DialogBody body("##ws_body", footer, layout);
    workstationRows(model, state);
  }
  if (!footer.draw(state)) return;

  state.ensureConfigEdit(snapshot);
  state.configEdit.input_source = state.workstationAutoHandoff;
  bool localWrite = false;
  for (const DisplayGroup& group : model) {
    if (group.localDdc && needsWrite(group, state)) localWrite = true;
  }
  if (!saveConfigEdits(agent, state, now)) {
    // The dialog stays with its error toast: its switch shows what is
    // stored, and no monitor is written for a save that failed.
    state.workstationAutoHandoff = state.configEdit.input_source;
    return;
  }
  if (localWrite && !state.configEdit.allow_monitor_writes) {
    // The first write to a monitor from this computer needs the same consent
    // as turning writes on in Settings; the choices wait for it.
    state.workstationWritesPending = true;
    state.modal = ModalAllowMonitorSwitching;
    return;
  }
  writeWorkstationInputs(agent, snapshot, state, now);
  state.modal = ModalNone;
}

// The network display dialog's body: where the picture goes, its format,
// and whether the receiver runs.
void ravOzeradeFields(const core::AgentSnapshot& snapshot, UiState& state, float cardWidth) {
  const core::PeerStatus* peer = firstPairedPeer(snapshot);
  infoRow("Host", peer != nullptr ? peerDisplayName(snapshot, peer->peerId) : std::string("Mac"), false, false,
          120.0f);
  infoRow("Receiver", stripLocalSuffix(snapshot.displayName), false, false, 120.0f);
  spacedSeparator(6.0f);

  caption("Resolution");
  indexCombo("##nd_m_res", kResolutions, 3, state.ravOzeradeResolutionIndex);
  ImGui::Dummy(ImVec2(0, 6.0f));
  caption("Refresh rate");
  indexCombo("##nd_m_hz", kRefreshRates, 3, state.ravOzeradeRefreshIndex);
  ImGui::Dummy(ImVec2(0, 6.0f));

  caption("Mac address & target monitor");
  ImGui::SetNextItemWidth(std::max(cardWidth - 140.0f, 40.0f));
  noteText(state.ravOzeradeHost);
  const bool typed = ImGui::InputTextWithHint("##nd_m_host", "192.168.1.50", state.ravOzeradeHost,
                                              sizeof state.ravOzeradeHost);
  kit::recordLastItem("##nd_m_host", state.ravOzeradeHost, typed);
  ImGui::SameLine(0, 8.0f);
  ImGui::SetNextItemWidth(86.0f);
  int monitor = state.ravOzeradeMonitor.load();
  // The field's 86 px hold its two square step buttons too: with the
  // theme's paddings only a sliver of the number was left to show, so the
  // field and its buttons sit closer together here.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, ImGui::GetStyle().FramePadding.y));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(2.0f, ImGui::GetStyle().ItemInnerSpacing.y));
  const bool stepped = ImGui::InputInt("##nd_m_mon", &monitor, 1, 100);
  ImGui::PopStyleVar(2);
  kit::recordLastItem("##nd_m_mon", std::to_string(monitor), stepped);
  state.ravOzeradeMonitor.store(std::clamp(monitor, 1, 8));
  ImGui::Dummy(ImVec2(0, 6.0f));

  toggleRow("nd_m_en", "Enable virtual display", "Start or stop the local network display stream.",
            &state.ravOzeradeEnabled);
}

void drawRavOzerade(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now,
                    float cardWidth, DialogLayout& layout) {
  modalHeader(state, "Configure network display", "Set up the virtual display across your local network.");
  const Footer footer{12.0f, ImVec2(92, kButtonHeight), "Save changes", ImVec2(114, kButtonHeight)};
  {
    const DialogBody body("##nd_body", footer, layout);
    ravOzeradeFields(snapshot, state, cardWidth);
  }
  if (!footer.draw(state)) return;

  state.ravOzeradeResolution = ravOzeradeResolutionCode(state.ravOzeradeResolutionIndex);
  const ReceiverStatus receiver = ravOzeradeReceiverStatus();
  if (state.ravOzeradeEnabled && receiver.executablePresent) {
    const std::string host = ravOzeradeTargetHost(state, snapshot);
    agent.setRavOzeradeState(true);
    if (receiver.running) stopRavOzeradeReceiver();
    std::string error;
    const int target = state.ravOzeradeMonitor.load();
    if (startRavOzeradeReceiver(host, target, error)) {
      state.showToast(now, "Showing virtual display on Monitor " + std::to_string(target), false);
    } else {
      state.showToast(now, error, true);
    }
  } else if (state.ravOzeradeEnabled) {
    state.showToast(now, "RavOzerade helper binary not found next to app", true);
  } else {
    if (receiver.running) {
      agent.setRavOzeradeState(false);
      stopRavOzeradeReceiver();
    }
    state.showToast(now, "Network virtual display saved (inactive)", false);
  }
  state.modal = ModalNone;
}

void drawAllowMonitorSwitching(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state,
                               double now, DialogLayout& layout) {
  modalHeader(state, "Allow monitor switching?", "Zorvane will send DDC/CI input-select commands.");
  const Footer footer{14.0f, ImVec2(90, kButtonHeight), "Allow", ImVec2(96, kButtonHeight)};
  {
    const DialogBody body("##allow_body", footer, layout);
    const WrapScope wrap;  // at the body's right edge
    secondaryText("Keep your monitor's physical input button within reach in case a screen switches to an "
                  "inactive cable.",
                  12.5f);
  }
  if (!footer.draw(state)) return;
  state.ensureConfigEdit(snapshot);
  state.configEdit.allow_monitor_writes = true;
  if (!saveConfigEdits(agent, state, now)) {
    // Without stored consent no monitor is written: the writes the
    // workstation dialog left waiting go with it.
    state.workstationWritesPending = false;
    state.modal = ModalNone;
    return;
  }
  state.showToast(now, "Monitor DDC/CI switching enabled", false);
  if (state.workstationWritesPending) {
    state.workstationWritesPending = false;
    writeWorkstationInputs(agent, snapshot, state, now);
  }
  state.modal = ModalNone;
}

}  // namespace

int ravOzeradeResolutionCode(int listIndex) {
  switch (listIndex) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
  }
}

int ravOzeradeResolutionIndex(int code) {
  switch (code) {
    case 2: return 1;
    case 1: return 2;
    default: return 0;
  }
}

std::string ravOzeradeTargetHost(const UiState& state, const core::AgentSnapshot& snapshot) {
  std::string host = state.ravOzeradeHost;
  const core::PeerStatus* peer = firstPairedPeer(snapshot);
  if (host.empty() && peer != nullptr && !peer->address.empty()) host = formatPeerAddress(peer->address);
  return host;
}

void openWorkstationModal(UiState& state, const core::AgentSnapshot& snapshot) {
  state.ensureConfigEdit(snapshot);
  state.workstationInputs.clear();
  for (const DisplayGroup& group : buildDisplaysModel(snapshot)) {
    if (group.currentInput) state.workstationInputs[group.id] = *group.currentInput;
  }
  state.workstationAutoHandoff = snapshot.config.input_source;
  state.workstationWritesPending = false;
  state.modal = ModalWorkstation;
}

void openRavOzeradeModal(UiState& state, const core::AgentSnapshot& snapshot) {
  state.ravOzeradeEnabled = ravOzeradeReceiverStatus().running;
  state.ravOzeradeResolutionIndex = ravOzeradeResolutionIndex(state.ravOzeradeResolution);
  if (state.ravOzeradeHost[0] == '\0') {
    for (const core::PeerStatus& peer : snapshot.peers) {
      if (!peer.paired || peer.address.empty()) continue;
      copyToBuffer(state.ravOzeradeHost, formatPeerAddress(peer.address));
      break;
    }
  }
  state.modal = ModalNetworkDisplay;
}

void modalHeader(UiState& state, const char* title, const char* subtitle) {
  const float avail = ImGui::GetContentRegionAvail().x;
  const ImVec2 start = ImGui::GetCursorPos();
  {
    FontScope font(FontFace::Bold, 18);
    kit::layoutText(title, palette().text, "title");
  }
  ImGui::SameLine();
  ImGui::SetCursorPos(ImVec2(start.x + avail - 30.0f, start.y - 2.0f));
  if (iconButton("##m_close", Close, "Close", false, 30.0f)) state.modal = ModalNone;
  ImGui::SetCursorPos(ImVec2(start.x, start.y + 24.0f));
  secondaryText(subtitle, 12);
  spacedSeparator(8.0f);
}

void drawModals(core::AgentControl& agent, const core::AgentSnapshot& snapshot, UiState& state, double now) {
  // Writes waiting for consent are dropped once that dialog is gone.
  if (state.modal != ModalAllowMonitorSwitching) state.workstationWritesPending = false;
  // Dear ImGui keeps a dialog's scroll while it is closed: a dialog other
  // than the one drawn last frame (or one opened again after being closed)
  // opens at its top, as pages do.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID shownKey = ImGui::GetID("##modal_shown");
  const bool opened = storage->GetInt(shownKey, ModalNone) != state.modal;
  storage->SetInt(shownKey, state.modal);
  if (state.modal == ModalNone) return;
  const Palette& p = palette();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The window the dialog is drawn from (the root frame): everything it
  // holds lies under the scrim.
  ImGuiWindow* page = ImGui::GetCurrentWindow();

  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(display);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, p.scrim);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // Never raised over the card by a click on it: its place is kept by
  // keepInFront, above the page and below the card. Dear ImGui files such a
  // window at the back when it first appears, behind the root window it
  // covers; a click on the page would then reach the page.
  const ImGuiWindowFlags scrimFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("##modal_scrim", nullptr, scrimFlags);
  ImGuiWindow* scrim = ImGui::GetCurrentWindow();
  keepInFront(scrim, page);
  if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) state.modal = ModalNone;
  ImGui::End();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  if (state.modal == ModalNone) return;

  ImGui::PushID(state.modal);
  const ImGuiID bodyKey = ImGui::GetID("##body_content");
  const ImGuiID topKey = ImGui::GetID("##body_top");
  const ImGuiID footerKey = ImGui::GetID("##footer_height");
  ImGui::PopID();
  DialogLayout layout{opened, storage->GetFloat(bodyKey, 0.0f), storage->GetFloat(topKey, 0.0f),
                      storage->GetFloat(footerKey, 0.0f)};
  // The card takes the height of what it holds, within the window less its
  // margins: the dialog's body scrolls inside it (DialogBody), never the
  // card, so its header and buttons stay in view. That height follows from
  // the sizes measured last frame, with the body as tall as it is drawn
  // now, also in a frame whose window has a new size.
  const float cardWidth = std::min(display.x - 2.0f * kCardMargin, 475.0f);
  const float cardHeight = std::max(display.y - 2.0f * kCardMargin, 1.0f);
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(cardWidth, 0), ImVec2(cardWidth, cardHeight));
  // The body's scroll bar reaches into the card's padding: the content is
  // no wider than the card's inside, so the card never scrolls sideways.
  ImGui::SetNextWindowContentSize(
      ImVec2(std::max(cardWidth - 2.0f * kCardPadding.x, 1.0f), layout.cardContent(display.y)));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, p.card);
  ImGui::PushStyleColor(ImGuiCol_Border, p.border);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 15.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, kCardPadding);
  const ImGuiWindowFlags cardFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_AlwaysAutoResize;
  const bool cardOpen = ImGui::Begin("##modal_card", nullptr, cardFlags);
  keepInFront(ImGui::GetCurrentWindow(), scrim);
  if (cardOpen) {
    switch (state.modal) {
      case ModalWorkstation: drawWorkstation(agent, snapshot, state, now, layout); break;
      case ModalNetworkDisplay: drawRavOzerade(agent, snapshot, state, now, cardWidth, layout); break;
      case ModalAllowMonitorSwitching: drawAllowMonitorSwitching(agent, snapshot, state, now, layout); break;
      default: break;
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  storage->SetFloat(bodyKey, layout.bodyContent);
  storage->SetFloat(topKey, layout.bodyTop);
  storage->SetFloat(footerKey, layout.footerHeight);
}

}  // namespace zorvane::ui
