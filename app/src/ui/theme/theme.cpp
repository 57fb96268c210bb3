/*
 * Builds the window's colours and applies them to Dear ImGui. makePalette fills a Palette for the
 * dark or light theme. applyTheme stores that palette in the one process-wide instance and
 * rebuilds the ImGui style from the library defaults, its base colours and the sizes and colours
 * below. palette() hands the same instance to the drawing code, so the colours it reads change in
 * place when applyTheme runs. applyTheme needs a current ImGui context, since it writes
 * ImGui::GetStyle().
 */
#include "app/src/ui/theme/theme.h"

namespace zorvane::ui {

namespace {

// Maps 0–255 channels to 0..1, so rgb(255, 0, 128) gives (1.0, 0.0, about 0.502). Alpha is already
// in 0..1 and is passed through unchanged.
ImVec4 rgb(int r, int g, int b, float a = 1.0f) {
  return ImVec4(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                static_cast<float>(b) / 255.0f, a);
}

const ImVec4 kTransparent(0.0f, 0.0f, 0.0f, 0.0f);

// A function-local static that is created on first use. It keeps the Palette defaults until
// applyTheme first writes it.
Palette& processPalette() {
  static Palette instance;
  return instance;
}

}  // namespace

// Returns a reference, not a copy, so callers see each later theme switch.
Palette& palette() { return processPalette(); }

Palette makePalette(bool dark) {
  Palette p;
  p.dark = dark;
  if (dark) {
    p.bg = rgb(16, 20, 23);
    p.sidebar = rgb(28, 34, 38);
    p.card = rgb(32, 40, 44);
    p.control = rgb(41, 50, 55);
    p.controlHover = rgb(50, 61, 67);
    p.inset = rgb(25, 32, 36);
    p.border = rgb(53, 64, 69);
    p.text = rgb(243, 245, 244);
    p.textMuted = rgb(163, 173, 170);
    p.textFaint = rgb(124, 136, 132);
    p.accent = rgb(163, 232, 121);
    p.accentHover = rgb(181, 241, 143);
    p.onAccent = rgb(20, 32, 23);
    // Uses the accent's hue at low alpha, so it tints whatever is drawn beneath it rather than
    // covering it.
    p.accentSoft = rgb(163, 232, 121, 0.10f);
    p.accentLine = rgb(163, 232, 121, 0.34f);
    p.success = rgb(140, 207, 117);
    p.warning = rgb(232, 194, 106);
    p.danger = rgb(224, 108, 117);
    p.toggleOff = rgb(85, 97, 92);
    p.scrim = rgb(5, 9, 9, 0.72f);
    p.stageTop = rgb(26, 34, 37);
    p.stageBottom = rgb(22, 29, 32);
    p.stageGlow = rgb(67, 92, 66, 0.42f);
  } else {
    p.bg = rgb(220, 228, 223);
    p.sidebar = rgb(210, 220, 214);
    p.card = rgb(230, 236, 232);
    p.control = rgb(214, 224, 218);
    p.controlHover = rgb(202, 214, 207);
    p.inset = rgb(223, 231, 226);
    p.border = rgb(186, 199, 191);
    p.text = rgb(29, 39, 35);
    p.textMuted = rgb(78, 94, 87);
    p.textFaint = rgb(99, 116, 109);
    p.accent = rgb(61, 122, 42);
    p.accentHover = rgb(49, 101, 33);
    p.onAccent = rgb(242, 247, 243);
    p.accentSoft = rgb(61, 122, 42, 0.12f);
    p.accentLine = rgb(61, 122, 42, 0.36f);
    p.success = rgb(54, 117, 39);
    p.warning = rgb(169, 110, 14);
    p.danger = rgb(184, 50, 56);
    p.toggleOff = rgb(178, 192, 184);
    p.scrim = rgb(16, 24, 21, 0.45f);
    p.stageTop = rgb(206, 218, 210);
    p.stageBottom = rgb(193, 207, 198);
    p.stageGlow = rgb(130, 171, 121, 0.42f);
  }
  return p;
}

void applyTheme(bool dark) {
  Palette& p = processPalette();
  // Assigned in place so that references already taken from palette() pick up the new colours.
  p = makePalette(dark);

  // Start from the library's own sizes every time: main scales the whole
  // style by the content scale after each apply, so keeping the old (already
  // scaled) values of the sizes not set below would scale them again at
  // every theme switch.
  ImGuiStyle& style = ImGui::GetStyle();
  style = ImGuiStyle();
  if (dark) {
    // Supplies the colours of every ImGui entry not set below.
    ImGui::StyleColorsDark(&style);
  } else {
    ImGui::StyleColorsLight(&style);
  }

  // Sizes are in unscaled pixels; main scales the style after this returns.
  style.WindowPadding = ImVec2(16, 14);
  style.WindowRounding = 12;
  style.WindowBorderSize = 0;
  style.ChildRounding = 12;
  style.ChildBorderSize = 1;
  style.PopupRounding = 10;
  style.PopupBorderSize = 1;
  style.FramePadding = ImVec2(11, 7);
  style.FrameRounding = 8;
  style.FrameBorderSize = 1;
  style.ItemSpacing = ImVec2(10, 8);
  style.ItemInnerSpacing = ImVec2(7, 5);
  style.CellPadding = ImVec2(8, 6);
  style.ScrollbarSize = 7;
  style.ScrollbarRounding = 6;
  style.GrabRounding = 6;

  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = p.text;
  c[ImGuiCol_TextDisabled] = p.textMuted;
  c[ImGuiCol_WindowBg] = p.bg;
  // A transparent child background lets the window's own background show through child regions.
  c[ImGuiCol_ChildBg] = kTransparent;
  c[ImGuiCol_PopupBg] = p.card;
  c[ImGuiCol_Border] = p.border;
  c[ImGuiCol_BorderShadow] = kTransparent;
  c[ImGuiCol_FrameBg] = p.control;
  c[ImGuiCol_FrameBgHovered] = p.controlHover;
  c[ImGuiCol_FrameBgActive] = p.controlHover;
  c[ImGuiCol_ScrollbarBg] = kTransparent;
  // White or black at low alpha keeps the grab visible over any background of that theme.
  c[ImGuiCol_ScrollbarGrab] = dark ? ImVec4(1, 1, 1, 0.14f) : ImVec4(0, 0, 0, 0.18f);
  c[ImGuiCol_ScrollbarGrabHovered] = dark ? ImVec4(1, 1, 1, 0.24f) : ImVec4(0, 0, 0, 0.28f);
  c[ImGuiCol_ScrollbarGrabActive] = p.accent;
  c[ImGuiCol_CheckMark] = p.accent;
  c[ImGuiCol_SliderGrab] = p.accent;
  c[ImGuiCol_SliderGrabActive] = p.accentHover;
  c[ImGuiCol_Button] = p.control;
  c[ImGuiCol_ButtonHovered] = p.controlHover;
  // A pressed button takes the border colour, one step beyond the hover colour.
  c[ImGuiCol_ButtonActive] = p.border;
  c[ImGuiCol_Header] = p.accentSoft;
  c[ImGuiCol_HeaderActive] = p.accentSoft;
  c[ImGuiCol_HeaderHovered] = p.controlHover;
  c[ImGuiCol_Separator] = p.border;
  c[ImGuiCol_TableHeaderBg] = kTransparent;
  c[ImGuiCol_TableBorderStrong] = p.border;
  c[ImGuiCol_TableBorderLight] = p.border;
  // Modal dialogs dim the window behind them with the palette's scrim.
  c[ImGuiCol_ModalWindowDimBg] = p.scrim;
}

}  // namespace zorvane::ui
