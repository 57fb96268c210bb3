#include "app/src/ui/fonts/fonts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/src/ui/widgets/widgets.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/ui_harness.h"

namespace zorvane::ui {
namespace {

const char* const kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::vector<unsigned char> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// A context and atlas of its own, for tests that load fonts from other
// sources; the shared atlas of the harness is baked again by the next one.
class OwnAtlas {
 public:
  OwnAtlas() : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().IniFilename = nullptr;  // no file is read or written
    ImGui::GetIO().LogFilename = nullptr;
  }
  ~OwnAtlas() {
    // The faces die with this atlas; the next harness bakes its own again.
    fonts() = Fonts{};
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_ == context_ ? nullptr : previous_);
  }

 private:
  ImGuiContext* previous_;
  ImGuiContext* context_;
};

TEST(Fonts, FourFacesLoadFromTheEmbeddedInterAndTheSystemMonospace) {
  test::UiHarness ui;
  const Fonts& f = fonts();
  ASSERT_NE(f.regular, nullptr);
  ASSERT_NE(f.semibold, nullptr);
  ASSERT_NE(f.bold, nullptr);
  ASSERT_NE(f.mono, nullptr);
  EXPECT_NE(f.regular, f.semibold);
  EXPECT_NE(f.semibold, f.bold);
  EXPECT_EQ(f.regular->FontSize, 14.0f);
  EXPECT_EQ(f.bold->FontSize, 14.0f);
  EXPECT_EQ(f.mono->FontSize, 12.5f);
  EXPECT_EQ(ImGui::GetIO().FontDefault, f.regular);
  EXPECT_NE(std::string(f.regular->GetDebugName()).find("Inter Medium"), std::string::npos);
  EXPECT_NE(std::string(f.bold->GetDebugName()).find("Inter Bold"), std::string::npos);
  if (!std::filesystem::exists(kDejaVuMono)) GTEST_SKIP() << kDejaVuMono << " is not installed (fonts-dejavu-core)";
  EXPECT_NE(f.mono, f.regular);
  EXPECT_NE(std::string(f.mono->GetDebugName()).find("DejaVuSansMono"), std::string::npos);
}

TEST(Fonts, TheDashesDotAndEllipsisAreInTheRegularFace) {
  test::UiHarness ui;
  for (const ImWchar c : {ImWchar(0x2014), ImWchar(0x00B7), ImWchar(0x2013), ImWchar(0x2026)}) {
    EXPECT_NE(fonts().regular->FindGlyphNoFallback(c), nullptr) << "U+" << std::hex << c;
  }
  // A text with them measures as real glyphs, not the fallback's width.
  const ImFontGlyph* dash = fonts().regular->FindGlyphNoFallback(0x2014);
  ASSERT_NE(dash, nullptr);
  EXPECT_GT(dash->AdvanceX, fonts().regular->FindGlyph('-')->AdvanceX);
  // Bytes that are not UTF-8 draw the face's fallback glyph, never fail.
  ui.frame([] { ImGui::TextUnformatted("bad \xC3 \xFF end"); });
}

TEST(Fonts, EveryFaceAndSizeTheWindowDrawsWithIsBaked) {
  test::UiHarness ui;
  struct Pair {
    FontFace face;
    float size;
  };
  // Every (face, size) the widget kit, the root frame and the pages name.
  const Pair pairs[] = {
      {FontFace::Regular, 10},    {FontFace::Regular, 11},   {FontFace::Regular, 11.5f},
      {FontFace::Regular, 12},    {FontFace::Regular, 12.5f}, {FontFace::Regular, 13},
      {FontFace::Regular, 14},    {FontFace::Semibold, 11},  {FontFace::Semibold, 12},
      {FontFace::Semibold, 12.5f}, {FontFace::Semibold, 13},  {FontFace::Semibold, 14},
      {FontFace::Bold, 10.5f},    {FontFace::Bold, 11},      {FontFace::Bold, 12.5f},
      {FontFace::Bold, 13},       {FontFace::Bold, 13.5f},   {FontFace::Bold, 15},
      {FontFace::Bold, 18},       {FontFace::Bold, 20},      {FontFace::Bold, 25},
      {FontFace::Mono, 11},       {FontFace::Mono, 11.5f},   {FontFace::Mono, 12},
      {FontFace::Mono, 12.5f},    {FontFace::Mono, 22},      {FontFace::Mono, 28},
  };
  for (const Pair& pair : pairs) {
    const ImFont* font = fontAt(pair.face, pair.size);
    ASSERT_NE(font, nullptr) << static_cast<int>(pair.face) << " " << pair.size;
    EXPECT_EQ(font->FontSize, pair.size) << static_cast<int>(pair.face) << " " << pair.size;
  }
}

TEST(Fonts, AnUnknownSizeGetsTheNearestBakedSizeAndDrawsWithoutAssert) {
  test::UiHarness ui;
  struct Case {
    FontFace face;
    float asked;
    float baked;
  };
  const Case cases[] = {
      {FontFace::Bold, 16, 15},  {FontFace::Bold, 100, 25},   {FontFace::Regular, 0, 10},
      {FontFace::Regular, -3, 10}, {FontFace::Mono, 17, 12.5f}, {FontFace::Semibold, 12.2f, 12},
  };
  for (const Case& c : cases) {
    const ImFont* font = fontAt(c.face, c.asked);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FontSize, c.baked) << "asked " << c.asked;
  }
  ui.frame([] {
    pushBoldFont(16);
    ImGui::TextUnformatted("nearest size");
    EXPECT_EQ(ImGui::GetFontSize(), 15.0f);
    popFont();
  });
}

TEST(Fonts, SizesAreBakedAtTheWindowsContentScale) {
  OwnAtlas own;
  loadFonts(2.0f);
  ASSERT_NE(fonts().regular, nullptr);
  EXPECT_EQ(fonts().regular->FontSize, 28.0f);
  EXPECT_EQ(fontAt(FontFace::Semibold, 13)->FontSize, 26.0f) << "looked up by the unscaled size";
  EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
  loadFonts(0.0f);  // not above 0: counts as 1
  EXPECT_EQ(fonts().regular->FontSize, 14.0f);
}

TEST(Fonts, MissingFacesFallBackInOrderSoNoFaceIsNull) {
  OwnAtlas own;
  const FontSources builtin = builtinFontSources();

  FontSources none;
  loadFontsFrom(none, 1.0f);
  EXPECT_NE(fonts().regular, nullptr) << "the library's own font";
  EXPECT_EQ(fonts().semibold, fonts().regular);
  EXPECT_EQ(fonts().bold, fonts().regular);
  EXPECT_EQ(fonts().mono, fonts().regular);
  EXPECT_EQ(fontAt(FontFace::Bold, 25), fonts().regular);
  EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());

  FontSources mediumAndBold;
  mediumAndBold.medium = builtin.medium;
  mediumAndBold.bold = builtin.bold;
  loadFontsFrom(mediumAndBold, 1.0f);
  EXPECT_NE(std::string(fonts().regular->GetDebugName()).find("Inter Medium"), std::string::npos);
  EXPECT_EQ(fonts().semibold, fonts().regular) << "semibold falls back to regular";
  EXPECT_NE(std::string(fonts().bold->GetDebugName()).find("Inter Bold"), std::string::npos);
  EXPECT_EQ(fontAt(FontFace::Semibold, 13), fontAt(FontFace::Regular, 13));

  FontSources mediumOnly;
  mediumOnly.medium = builtin.medium;
  loadFontsFrom(mediumOnly, 1.0f);
  EXPECT_EQ(fonts().bold, fonts().regular) << "bold falls back to semibold, which fell back to regular";
}

TEST(Fonts, MonospaceIsTheFirstPathHoldingAFontAndElseTheRegularFace) {
  if (!std::filesystem::exists(kDejaVuMono)) GTEST_SKIP() << kDejaVuMono << " is not installed (fonts-dejavu-core)";
  test::TempDir dir;
  const std::filesystem::path garbage = dir.path() / "garbage.ttf";
  std::ofstream(garbage, std::ios::binary) << "this is not a font, but long enough to be read as one";
  const std::filesystem::path truncated = dir.path() / "truncated.ttf";
  {
    const std::vector<unsigned char> real = readAll(kDejaVuMono);
    std::ofstream(truncated, std::ios::binary).write(reinterpret_cast<const char*>(real.data()), 600);
  }
  OwnAtlas own;
  FontSources sources = builtinFontSources();

  sources.monoPaths = {(dir.path() / "missing.ttf").string(), dir.path().string(), garbage.string(),
                       truncated.string(), kDejaVuMono};
  loadFontsFrom(sources, 1.0f);
  EXPECT_NE(std::string(fonts().mono->GetDebugName()).find("DejaVuSansMono"), std::string::npos)
      << "a missing file, a folder, a non-font and a cut font are passed over";
  EXPECT_EQ(fonts().mono->FontSize, 12.5f);

  sources.monoPaths = {garbage.string(), (dir.path() / "missing.ttf").string()};
  loadFontsFrom(sources, 1.0f);
  EXPECT_EQ(fonts().mono, fonts().regular);
  EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());

  // The single-file loader of the same rules.
  const std::string good = kDejaVuMono;
  const char* const paths[] = {garbage.c_str(), good.c_str(), nullptr};
  EXPECT_NE(loadMonoFont(ImGui::GetIO(), paths, 12.5f), nullptr);
  const char* const bad[] = {garbage.c_str(), nullptr};
  EXPECT_EQ(loadMonoFont(ImGui::GetIO(), bad, 12.5f), nullptr);
}

TEST(Fonts, OnlyDataShapedLikeAFontReachesTheRasteriser) {
  const std::vector<unsigned char> real = readAll("/usr/share/fonts/opentype/inter/Inter-Medium.otf");
  if (real.empty()) GTEST_SKIP() << "fonts-inter is not installed";
  struct Case {
    const char* name;
    std::vector<unsigned char> data;
    bool font;
  };
  std::vector<unsigned char> badOffset = real;
  badOffset[12 + 8] = 0x7F;  // first table's offset far past the end
  std::vector<unsigned char> manyTables = real;
  manyTables[4] = 0xFF;  // a table directory longer than the file
  manyTables[5] = 0xFF;
  std::vector<unsigned char> collection = real;
  collection[0] = 't', collection[1] = 't', collection[2] = 'c', collection[3] = 'f';
  const Case cases[] = {
      {"empty", {}, false},
      {"short", {0x00, 0x01, 0x00, 0x00}, false},
      {"text", std::vector<unsigned char>(100, 'a'), false},
      {"cut after the header", std::vector<unsigned char>(real.begin(), real.begin() + 200), false},
      {"table beyond the end", badOffset, false},
      {"directory beyond the end", manyTables, false},
      {"font collection", collection, false},
      {"Inter Medium", real, true},
  };
  for (const Case& c : cases) EXPECT_EQ(looksLikeFontData(c.data), c.font) << c.name;
}

TEST(Fonts, TheThreeInterFacesAreEmbeddedInTheProgram) {
  const FontSources builtin = builtinFontSources();
  for (const auto& face : {builtin.medium, builtin.semibold, builtin.bold}) {
    EXPECT_GT(face.size(), 100000u);
    EXPECT_TRUE(looksLikeFontData(face));
  }
  const std::vector<unsigned char> installed = readAll("/usr/share/fonts/opentype/inter/Inter-SemiBold.otf");
  if (!installed.empty()) {
    EXPECT_TRUE(std::equal(installed.begin(), installed.end(), builtin.semibold.begin(), builtin.semibold.end()));
  }
}

}  // namespace
}  // namespace zorvane::ui
