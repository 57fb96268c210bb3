/*
 * Checks the theme's two palettes, the ImGui colour slots it writes, and that applying it again
 * sets sizes afresh instead of scaling them further. Each fixture test runs in its own ImGui
 * context, because applyTheme writes the current context's style. palette() returns the colours of
 * the variant applied last. The tables kPalette and kSlots hold the expected values as pointers to
 * Palette members, so one loop covers every colour. A last, separate suite checks that the
 * third-party notices name the embedded typeface and its licence.
 */
#include "app/src/ui/theme/theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "app/src/ui/theme/window_frame.h"
#include "zorvane/core/third_party_notices.h"

namespace zorvane::ui {
namespace {

// A context of its own per test: the style is the context's.
class ThemeTest : public ::testing::Test {
 protected:
  // The current context is saved so that TearDown can put it back.
  void SetUp() override {
    previous_ = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    // As every context of the program and the tests: no file is read or
    // written, whatever a test draws.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
  }
  void TearDown() override {
    ImGui::DestroyContext(context_);
    // If the saved context was this one, it has just been destroyed, so null is set instead of a
    // dangling pointer.
    ImGui::SetCurrentContext(previous_ == context_ ? nullptr : previous_);
  }

 private:
  ImGuiContext* previous_ = nullptr;
  ImGuiContext* context_ = nullptr;
};

// Channels are written as 0–255 integers and alpha as a 0–1 float, which is how the table reads;
// expectColor scales the ImVec4 up to compare.
struct Rgba {
  int r, g, b;
  float a;
};

struct PaletteRow {
  const char* name;
  // A pointer to the Palette member this row checks, read as p.*field.
  ImVec4 Palette::*field;
  Rgba dark;
  Rgba light;
};

// The palette as the product's look defines it, one row per colour.
const PaletteRow kPalette[] = {
    {"bg", &Palette::bg, {16, 20, 23, 1}, {220, 228, 223, 1}},
    {"sidebar", &Palette::sidebar, {28, 34, 38, 1}, {210, 220, 214, 1}},
    {"card", &Palette::card, {32, 40, 44, 1}, {230, 236, 232, 1}},
    {"control", &Palette::control, {41, 50, 55, 1}, {214, 224, 218, 1}},
    {"controlHover", &Palette::controlHover, {50, 61, 67, 1}, {202, 214, 207, 1}},
    {"inset", &Palette::inset, {25, 32, 36, 1}, {223, 231, 226, 1}},
    {"border", &Palette::border, {53, 64, 69, 1}, {186, 199, 191, 1}},
    {"text", &Palette::text, {243, 245, 244, 1}, {29, 39, 35, 1}},
    {"textMuted", &Palette::textMuted, {163, 173, 170, 1}, {78, 94, 87, 1}},
    {"textFaint", &Palette::textFaint, {124, 136, 132, 1}, {99, 116, 109, 1}},
    {"accent", &Palette::accent, {163, 232, 121, 1}, {61, 122, 42, 1}},
    {"accentHover", &Palette::accentHover, {181, 241, 143, 1}, {49, 101, 33, 1}},
    {"onAccent", &Palette::onAccent, {20, 32, 23, 1}, {242, 247, 243, 1}},
    {"accentSoft", &Palette::accentSoft, {163, 232, 121, 0.10f}, {61, 122, 42, 0.12f}},
    {"accentLine", &Palette::accentLine, {163, 232, 121, 0.34f}, {61, 122, 42, 0.36f}},
    {"success", &Palette::success, {140, 207, 117, 1}, {54, 117, 39, 1}},
    {"warning", &Palette::warning, {232, 194, 106, 1}, {169, 110, 14, 1}},
    {"danger", &Palette::danger, {224, 108, 117, 1}, {184, 50, 56, 1}},
    {"toggleOff", &Palette::toggleOff, {85, 97, 92, 1}, {178, 192, 184, 1}},
    {"scrim", &Palette::scrim, {5, 9, 9, 0.72f}, {16, 24, 21, 0.45f}},
    {"stageTop", &Palette::stageTop, {26, 34, 37, 1}, {206, 218, 210, 1}},
    {"stageBottom", &Palette::stageBottom, {22, 29, 32, 1}, {193, 207, 198, 1}},
    {"stageGlow", &Palette::stageGlow, {67, 92, 66, 0.42f}, {130, 171, 121, 0.42f}},
};

// Colour channels allow 0.01 on the 0–255 scale because they are stored as 0–1 floats, while alpha
// must match to float precision.
void expectColor(const ImVec4& actual, const Rgba& want, const std::string& what) {
  EXPECT_NEAR(actual.x * 255.0f, static_cast<float>(want.r), 0.01f) << what;
  EXPECT_NEAR(actual.y * 255.0f, static_cast<float>(want.g), 0.01f) << what;
  EXPECT_NEAR(actual.z * 255.0f, static_cast<float>(want.b), 0.01f) << what;
  EXPECT_FLOAT_EQ(actual.w, want.a) << what;
}

// Exact equality, for colours that should be copied straight from the palette.
bool sameColor(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

TEST_F(ThemeTest, ThePaletteOfBothVariantsIsTheDocumentedTable) {
  // The table is fixed at 23 rows, so changing the row count fails to compile until this count is
  // changed too.
  static_assert(sizeof(kPalette) / sizeof(kPalette[0]) == 23);
  for (const bool dark : {true, false}) {
    applyTheme(dark);
    const Palette& p = palette();
    // applyTheme switches the variant, and p.dark shows that palette() followed it.
    EXPECT_EQ(p.dark, dark);
    for (const PaletteRow& row : kPalette) {
      expectColor(p.*row.field, dark ? row.dark : row.light,
                  std::string(row.name) + (dark ? " (dark)" : " (light)"));
    }
  }
}

// The colour slots the theme sets, with the palette colour each gets; every
// other slot keeps the library's preset.
struct Slot {
  ImGuiCol slot;
  ImVec4 Palette::*field;  // null: a fixed colour checked separately
};

// A slot listed here is left out of the preset check below. The slots with a null field get their
// fixed colours checked one by one.
const Slot kSlots[] = {
    {ImGuiCol_Text, &Palette::text},
    {ImGuiCol_TextDisabled, &Palette::textMuted},
    {ImGuiCol_WindowBg, &Palette::bg},
    {ImGuiCol_ChildBg, nullptr},
    {ImGuiCol_PopupBg, &Palette::card},
    {ImGuiCol_Border, &Palette::border},
    {ImGuiCol_BorderShadow, nullptr},
    {ImGuiCol_FrameBg, &Palette::control},
    {ImGuiCol_FrameBgHovered, &Palette::controlHover},
    {ImGuiCol_FrameBgActive, &Palette::controlHover},
    {ImGuiCol_ScrollbarBg, nullptr},
    {ImGuiCol_ScrollbarGrab, nullptr},
    {ImGuiCol_ScrollbarGrabHovered, nullptr},
    {ImGuiCol_ScrollbarGrabActive, &Palette::accent},
    {ImGuiCol_CheckMark, &Palette::accent},
    {ImGuiCol_SliderGrab, &Palette::accent},
    {ImGuiCol_SliderGrabActive, &Palette::accentHover},
    {ImGuiCol_Button, &Palette::control},
    {ImGuiCol_ButtonHovered, &Palette::controlHover},
    {ImGuiCol_ButtonActive, &Palette::border},
    {ImGuiCol_Header, &Palette::accentSoft},
    {ImGuiCol_HeaderActive, &Palette::accentSoft},
    {ImGuiCol_HeaderHovered, &Palette::controlHover},
    {ImGuiCol_Separator, &Palette::border},
    {ImGuiCol_TableHeaderBg, nullptr},
    {ImGuiCol_TableBorderStrong, &Palette::border},
    {ImGuiCol_TableBorderLight, &Palette::border},
    {ImGuiCol_ModalWindowDimBg, &Palette::scrim},
};

TEST_F(ThemeTest, TheListedSlotsTakeThePaletteAndOnlyThoseDifferFromThePreset) {
  // The slots are kept as ints so that the loop over every ImGuiCol index can look them up.
  std::set<int> listed;
  for (const Slot& s : kSlots) listed.insert(s.slot);
  for (const bool dark : {true, false}) {
    const char* variant = dark ? "dark" : "light";
    // A fresh style filled with the library's dark or light preset is the reference for every slot
    // the theme does not list.
    ImGuiStyle preset;
    dark ? ImGui::StyleColorsDark(&preset) : ImGui::StyleColorsLight(&preset);
    applyTheme(dark);
    const ImGuiStyle& style = ImGui::GetStyle();
    const Palette& p = palette();
    for (const Slot& s : kSlots) {
      if (s.field != nullptr) {
        EXPECT_TRUE(sameColor(style.Colors[s.slot], p.*s.field)) << variant << " slot " << ImGui::GetStyleColorName(s.slot);
      }
    }
    const ImVec4 transparent(0, 0, 0, 0);
    EXPECT_TRUE(sameColor(style.Colors[ImGuiCol_ChildBg], transparent)) << variant;
    EXPECT_TRUE(sameColor(style.Colors[ImGuiCol_BorderShadow], transparent)) << variant;
    EXPECT_TRUE(sameColor(style.Colors[ImGuiCol_ScrollbarBg], transparent)) << variant;
    EXPECT_TRUE(sameColor(style.Colors[ImGuiCol_TableHeaderBg], transparent)) << variant;
    // The scrollbar grab is a translucent white in the dark variant and a translucent black in the
    // light one, not a palette colour.
    EXPECT_TRUE(sameColor(style.Colors[ImGuiCol_ScrollbarGrab],
                          dark ? ImVec4(1, 1, 1, 0.14f) : ImVec4(0, 0, 0, 0.18f)))
        << variant;
    EXPECT_TRUE(sameColor(style.Colors[ImGuiCol_ScrollbarGrabHovered],
                          dark ? ImVec4(1, 1, 1, 0.24f) : ImVec4(0, 0, 0, 0.28f)))
        << variant;
    // Every slot below ImGuiCol_COUNT that kSlots does not list must equal the preset, so the
    // theme changes the listed slots only.
    for (int slot = 0; slot < ImGuiCol_COUNT; ++slot) {
      if (listed.count(slot) != 0) continue;
      EXPECT_TRUE(sameColor(style.Colors[slot], preset.Colors[slot]))
          << variant << " slot " << ImGui::GetStyleColorName(slot) << " is not the theme's and must keep the preset";
    }
  }
}

TEST_F(ThemeTest, SizesAreSetNotMultipliedSoApplyingTwiceGivesTheSameStyle) {
  applyTheme(true);
  // This is a copy, since the later applies overwrite the live style.
  const ImGuiStyle first = ImGui::GetStyle();
  EXPECT_EQ(first.WindowPadding.x, 16);
  EXPECT_EQ(first.WindowPadding.y, 14);
  EXPECT_EQ(first.FramePadding.x, 11);
  EXPECT_EQ(first.FrameRounding, 8);
  EXPECT_EQ(first.ItemSpacing.x, 10);
  EXPECT_EQ(first.CellPadding.y, 6);
  EXPECT_EQ(first.ScrollbarSize, 7);
  EXPECT_EQ(first.WindowBorderSize, 0);
  // IndentSpacing stands for the sizes the theme does not choose: they equal those of a
  // default-constructed style.
  EXPECT_EQ(first.IndentSpacing, ImGuiStyle().IndentSpacing) << "a size the theme does not set is the library's";

  // What main does at a content scale of 1.5, then a theme switch and back:
  // every size, listed or not, must be what the first apply gave.
  ImGui::GetStyle().ScaleAllSizes(1.5f);
  // After a scale of 1.5, a size the theme leaves alone would be 1.5 times its default, so
  // applyTheme must restore even sizes it does not choose, such as IndentSpacing.
  applyTheme(false);
  ImGui::GetStyle().ScaleAllSizes(1.5f);
  applyTheme(true);
  const ImGuiStyle& again = ImGui::GetStyle();
  // Pointers to members let one loop compare each float size between the first apply and the last.
  const float ImGuiStyle::*floats[] = {
      &ImGuiStyle::Alpha, &ImGuiStyle::WindowRounding, &ImGuiStyle::WindowBorderSize, &ImGuiStyle::ChildRounding,
      &ImGuiStyle::ChildBorderSize, &ImGuiStyle::PopupRounding, &ImGuiStyle::PopupBorderSize,
      &ImGuiStyle::FrameRounding, &ImGuiStyle::FrameBorderSize, &ImGuiStyle::IndentSpacing,
      &ImGuiStyle::ColumnsMinSpacing, &ImGuiStyle::ScrollbarSize, &ImGuiStyle::ScrollbarRounding,
      &ImGuiStyle::GrabMinSize, &ImGuiStyle::GrabRounding, &ImGuiStyle::TabRounding, &ImGuiStyle::TabBorderSize,
      &ImGuiStyle::MouseCursorScale, &ImGuiStyle::CurveTessellationTol};
  for (const auto field : floats) EXPECT_EQ(again.*field, first.*field);
  // The ImVec2 sizes are compared on each axis separately.
  const ImVec2 ImGuiStyle::*pairs[] = {
      &ImGuiStyle::WindowPadding, &ImGuiStyle::WindowMinSize, &ImGuiStyle::FramePadding, &ImGuiStyle::ItemSpacing,
      &ImGuiStyle::ItemInnerSpacing, &ImGuiStyle::CellPadding, &ImGuiStyle::TouchExtraPadding,
      &ImGuiStyle::DisplayWindowPadding, &ImGuiStyle::DisplaySafeAreaPadding};
  for (const auto field : pairs) {
    EXPECT_EQ((again.*field).x, (first.*field).x);
    EXPECT_EQ((again.*field).y, (first.*field).y);
  }
  // The colours must also come back to the first apply's values after the round trip.
  for (int slot = 0; slot < ImGuiCol_COUNT; ++slot) {
    EXPECT_TRUE(sameColor(again.Colors[slot], first.Colors[slot])) << ImGui::GetStyleColorName(slot);
  }
}

TEST_F(ThemeTest, SwitchingToLightReplacesEveryPaletteColour) {
  applyTheme(true);
  // A copy, because palette() reflects only the latest apply.
  const Palette dark = palette();
  applyTheme(false);
  for (const PaletteRow& row : kPalette) {
    // Each of the 23 colours must change, so a colour shared by both variants fails here.
    EXPECT_FALSE(sameColor(palette().*row.field, dark.*row.field)) << row.name;
  }
}

TEST_F(ThemeTest, TheWindowCaptionIsTheSidebarColourOfTheVariant) {
  // The caption packs the sidebar colour as 0x00BBGGRR, with red in the low byte: the dark sidebar
  // 28, 34, 38 gives 0x26221C, and the light one 210, 220, 214 gives 0xD6DCD2.
  EXPECT_EQ(windowCaptionColor(true), 0x26221Cu);
  EXPECT_EQ(windowCaptionColor(false), 0xD6DCD2u);
  for (const bool dark : {true, false}) {
    applyTheme(dark);
    const ImVec4 s = palette().sidebar;
    // Rounds each 0–1 channel back to a byte, so the packed value is compared with the palette
    // within rounding.
    const auto byte = [](float v) { return static_cast<unsigned>(std::lround(v * 255.0f)); };
    EXPECT_EQ(windowCaptionColor(dark), byte(s.x) | (byte(s.y) << 8) | (byte(s.z) << 16));
  }
  // No window (and, on Linux, no frame to colour): nothing happens.
  applyWindowFrameTheme(nullptr, true);
}

// The notices are searched by substring for the typeface, its authors and the licence with its
// version.
TEST(ThirdPartyNotices, NameTheEmbeddedTypefaceAndItsLicence) {
  const std::string notices = core::thirdPartyNotices();
  EXPECT_NE(notices.find("Inter typeface"), std::string::npos);
  EXPECT_NE(notices.find("The Inter Project Authors"), std::string::npos);
  EXPECT_NE(notices.find("SIL Open Font License, Version 1.1"), std::string::npos);
}

}  // namespace
}  // namespace zorvane::ui
