// The screen reader of the system tests (tests/support/ui/screen_text.h)
// against pictures the window's own drawing code makes on a real OpenGL
// window: texts found in their face and size on any background, the start
// of a text, and pairing codes read digit by digit (neighbouring digits
// that touch, two sizes), with nothing read that is not there.

#include <gtest/gtest.h>

#include <optional>

#include "app/src/ui/fonts/fonts.h"
#include "app/src/ui/theme/theme.h"
#include "app/src/ui/widgets/scopes.h"
#include "app/src/ui/widgets/widgets.h"
#include "imgui.h"
#include "tests/support/ui/page_screenshot.h"
#include "tests/support/ui/screen_text.h"

namespace zorvane::test {
namespace {

bool near(const Rgb& a, const ImVec4& b) {
  auto byte = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
  return std::abs(a.r - byte(b.x)) <= 3 && std::abs(a.g - byte(b.y)) <= 3 && std::abs(a.b - byte(b.z)) <= 3;
}

void text(ui::FontFace face, float size, ImVec2 at, const char* what, const ImVec4& colour) {
  ui::FontScope font(face, size);
  // Places between pixels, as layouts give them.
  ImGui::SetCursorPos(at);
  ImGui::TextColored(colour, "%s", what);
}

TEST(ScreenText, FindsTheWindowsTextsAndReadsPairingCodesOffItsPicture) {
  std::optional<Image> image;
  {
    PageScreenshots shots(720, 320);
    if (shots.skipped()) GTEST_SKIP() << shots.reason();
    ASSERT_TRUE(shots.ready()) << shots.reason();
    image = shots.render(
        [] {
          const ui::Palette& p = ui::palette();
          text(ui::FontFace::Mono, 28, ImVec2(20.4f, 16.7f), "899 101", p.accent);
          text(ui::FontFace::Mono, 22, ImVec2(360.6f, 20.2f), "420 777", p.accent);
          ImGui::SetCursorPos(ImVec2(20.5f, 80.5f));
          (void)ui::primaryButton("Codes match", ImVec2(0, 0), false);
          text(ui::FontFace::Semibold, 12, ImVec2(240.3f, 90.9f), "Offline", p.text);
          text(ui::FontFace::Regular, 11, ImVec2(20.8f, 150.1f), "Verified: monitor now reports HDMI 1.", p.textMuted);
          text(ui::FontFace::Bold, 15, ImVec2(20.0f, 200.0f), "Pairing request \xC2\xB7 PC B", p.text);
        },
        true);
  }
  ASSERT_TRUE(image);
  savePng(*image, artifactDir() / "screen_text.png");
  const ScreenText reader;
  const ui::Palette p = ui::makePalette(true);

  EXPECT_EQ(reader.pairingCodes(*image), (std::vector<std::string>{"899101", "420777"}));
  EXPECT_EQ(reader.pairingCodes(*image, WindowRect{340, 0, 380, 80}), (std::vector<std::string>{"420777"}));

  // A label on a button's fill: found with the colours it is drawn in.
  const std::vector<FoundText> button = reader.find(*image, "Codes match", TextStyle{ui::FontFace::Semibold, 13});
  ASSERT_EQ(button.size(), 1u);
  EXPECT_TRUE(near(button[0].colour, p.onAccent));
  EXPECT_TRUE(near(button[0].background, p.accent));
  EXPECT_GT(button[0].box.x, 20);
  EXPECT_GT(button[0].box.y, 80);
  // In another size or face it is not there; any style finds it.
  EXPECT_TRUE(reader.find(*image, "Codes match", TextStyle{ui::FontFace::Semibold, 12}).empty());
  EXPECT_TRUE(reader.find(*image, "Codes match", TextStyle{ui::FontFace::Regular, 13}).empty());
  ASSERT_EQ(reader.find(*image, "Codes match").size(), 1u);

  EXPECT_EQ(reader.find(*image, "Offline", TextStyle{ui::FontFace::Semibold, 12}).size(), 1u);
  EXPECT_TRUE(reader.find(*image, "Online").empty());
  EXPECT_EQ(reader.find(*image, "Pairing request \xC2\xB7 PC B", TextStyle{ui::FontFace::Bold, 15}).size(), 1u);
  EXPECT_TRUE(reader.find(*image, "Pairing request \xC2\xB7 PC C", TextStyle{ui::FontFace::Bold, 15}).empty());

  // The start of a text: a colon right after it is no matter to findStart,
  // but find wants the text whole.
  const TextStyle small{ui::FontFace::Regular, 11};
  EXPECT_EQ(reader.findStart(*image, "Verified:", small).size(), 1u);
  EXPECT_TRUE(reader.find(*image, "Verified", small).empty());
  EXPECT_TRUE(reader.findStart(*image, "Unverified", small).empty());
}

}  // namespace
}  // namespace zorvane::test
