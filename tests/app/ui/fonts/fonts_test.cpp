#include "app/src/ui/fonts/fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/src/ui/fonts/font_fallback_port.h"
#include "app/src/ui/widgets/kit_internal.h"
#include "app/src/ui/widgets/scopes.h"
#include "app/src/ui/widgets/widgets.h"
#include "imgui_internal.h"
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
// It starts as a window that has drawn nothing: no character an earlier
// test or atlas used is noted.
class OwnAtlas {
 public:
  OwnAtlas() : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().IniFilename = nullptr;  // no file is read or written
    ImGui::GetIO().LogFilename = nullptr;
    forgetCharactersInUse();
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

  // A collection (.ttc) of one face: its header, then Inter with its table
  // offsets moved by the header's 16 bytes (they count from the file's start).
  std::vector<unsigned char> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
  ttc.insert(ttc.end(), real.begin(), real.end());
  const std::size_t tables = (std::size_t{ttc[16 + 4]} << 8) | ttc[16 + 5];
  for (std::size_t i = 0; i < tables; ++i) {
    unsigned char* offset = ttc.data() + 16 + 12 + i * 16 + 8;
    std::uint32_t value = (std::uint32_t{offset[0]} << 24) | (std::uint32_t{offset[1]} << 16) |
                          (std::uint32_t{offset[2]} << 8) | offset[3];
    value += 16;
    for (int b = 0; b < 4; ++b) offset[b] = static_cast<unsigned char>(value >> (24 - 8 * b));
  }
  EXPECT_TRUE(looksLikeFontData(ttc, 0)) << "the collection's first face";
  EXPECT_FALSE(looksLikeFontData(ttc, 1)) << "a face the collection does not hold";
  EXPECT_FALSE(looksLikeFontData(real, 1)) << "a single font has one face";
  EXPECT_TRUE(fontHasGlyph(ttc, 0, 0x0416)) << "Zhe, in Inter";
  EXPECT_FALSE(fontHasGlyph(ttc, 0, 0x4F60)) << "no CJK in Inter";
  std::vector<unsigned char> cut(ttc.begin(), ttc.begin() + 40);
  EXPECT_FALSE(looksLikeFontData(cut, 0));
}

// The file of a system font that has the character, as the window finds
// it; empty when this machine has none.
std::string systemFontWith(char32_t c) {
  for (const FontFile& file : makeFontFallbackPort()->fontsFor(c)) {
    const std::vector<unsigned char>* bytes = fontFileBytes(file.path, file.index);
    if (bytes != nullptr && fontHasGlyph(*bytes, file.index, c)) return file.path;
  }
  return {};
}

bool bakedInEveryFace(ImWchar c) {
  for (const FontFace face : {FontFace::Regular, FontFace::Semibold, FontFace::Bold, FontFace::Mono}) {
    for (const float size : bakedSizes(face)) {
      if (fontAt(face, size)->FindGlyphNoFallback(c) == nullptr) return false;
    }
  }
  return true;
}

// A name in Cyrillic, Greek and Latin Extended drawn once is drawn with real
// glyphs from the next frame on, in every face and size (Inter has them),
// and only the characters drawn are baked, not their whole scripts.
TEST(Fonts, CharactersOfNamesInOtherScriptsAreBakedOnceDrawn) {
  test::UiHarness ui;
  const std::string name = "\xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x87\xD0\xB0\xD1\x8F \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xC5\x81\xC3\xB3" "d\xC5\xBA";
  // "Рабочая Ωμέγα Łódź"
  const std::u16string characters = u"\u0420\u0430\u0431\u043E\u0447\u044F\u03A9\u03BC\u03AD\u03B3\u03B1\u0141\u017A";
  const auto draw = [&] {
    FontScope font(FontFace::Semibold, 13);
    kit::text(ImGui::GetCursorScreenPos(), ImVec4(1, 1, 1, 1), name, "##name", "label");
  };
  ui.frame(draw);
  ui.frame(draw);
  for (const char16_t c : characters) EXPECT_TRUE(bakedInEveryFace(c)) << "U+" << std::hex << int(c);
  // Drawn with the glyphs: the text is as wide as its glyphs' advances.
  const RecordedItem* drawn = ui.recorded().text(name);
  ASSERT_NE(drawn, nullptr);
  EXPECT_GT(drawn->max.x - drawn->min.x, 90.0f);
  // Yat and Koppa are in Inter too, but nothing drew them.
  EXPECT_EQ(fonts().regular->FindGlyphNoFallback(0x0462), nullptr);
  EXPECT_EQ(fonts().regular->FindGlyphNoFallback(0x03DE), nullptr);
}

// A script the embedded faces lack comes from a font of the system
// (fontconfig's choice here), merged into every face and size; a character
// that no font has is drawn as the replacement mark.
TEST(Fonts, CharactersInterLacksComeFromTheSystemsFonts) {
  const std::string cjk = systemFontWith(0x4F60);
  if (cjk.empty()) GTEST_SKIP() << "no font here has CJK ideographs (scripts/deps installs fonts-wqy-microhei)";
  test::UiHarness ui;
  const std::string scene = "Focus Bravo \xE4\xBD\xA0\xE5\xA5\xBD \xCD\xB8";  // "Focus Bravo 你好" and U+0378
  const auto draw = [&] {
    FontScope font(FontFace::Regular, 12);
    kit::layoutText(scene, ImVec4(1, 1, 1, 1), "scene");
  };
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_TRUE(bakedInEveryFace(0x4F60)) << "from " << cjk;
  EXPECT_TRUE(bakedInEveryFace(0x597D)) << "from " << cjk;
  // U+0378 is unassigned: no font has it.
  EXPECT_EQ(fonts().regular->FindGlyphNoFallback(0x0378), nullptr);
  if (!systemFontWith(0xFFFD).empty()) {
    for (const FontFace face : {FontFace::Regular, FontFace::Bold, FontFace::Mono}) {
      EXPECT_EQ(fontAt(face, 12)->FallbackChar, 0xFFFD) << "the replacement mark stands in";
    }
  }
}

// The atlas changes between frames only: a frame open when a text asks
// for a new character is drawn with the atlas as it is.
TEST(Fonts, TheAtlasIsBakedAgainOnlyBetweenFrames) {
  test::UiHarness ui;
  const ImFont* before = nullptr;
  bool refreshedInFrame = true;
  const std::string text = "\xD2\x94";  // U+0494, Ghe with middle hook
  ui.frame([&] {
    before = fonts().regular;
    noteText(text);
    refreshedInFrame = refreshGlyphs().any();
    EXPECT_EQ(fonts().regular, before);
  });
  EXPECT_FALSE(refreshedInFrame);
  EXPECT_EQ(fonts().regular->FindGlyphNoFallback(0x0494), nullptr);
  EXPECT_TRUE(refreshGlyphs().any()) << "between frames";
  EXPECT_NE(fonts().regular->FindGlyphNoFallback(0x0494), nullptr);
  EXPECT_FALSE(refreshGlyphs().any()) << "nothing new since";
  ui.frame([&] { EXPECT_EQ(ImGui::GetFont(), fonts().regular) << "the frame draws with the new fonts"; });
}

// At 144 dpi the faces are baked at 1.5 times their sizes, the characters
// in use with them, and stay so when new ones are baked in.
TEST(Fonts, CharactersInUseAreBakedAtTheContentScale) {
  OwnAtlas own;
  noteText("\xD0\x96");  // Zhe
  loadFonts(1.5f);
  ASSERT_NE(fontAt(FontFace::Bold, 25), nullptr);
  EXPECT_EQ(fontAt(FontFace::Bold, 25)->FontSize, 37.5f);
  EXPECT_NE(fontAt(FontFace::Bold, 25)->FindGlyphNoFallback(0x0416), nullptr);
  noteText("\xD2\x96");  // U+0496
  ASSERT_TRUE(refreshGlyphs().any());
  EXPECT_EQ(fontAt(FontFace::Regular, 14)->FontSize, 21.0f);
  EXPECT_EQ(bakedScale(), 1.5f);
  EXPECT_NE(fontAt(FontFace::Mono, 11.5f)->FindGlyphNoFallback(0x0496), nullptr);
}

std::string utf8Of(char32_t c) {
  std::string text;
  if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
  } else {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  text += static_cast<char>(0x80 | (c & 0x3F));
  return text;
}

std::string textOf(char32_t first, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += utf8Of(first + static_cast<char32_t>(i));
  return text;
}

// What a glyph draws: its quad and advance, and the atlas's texels under
// its texture coordinates (wherever in the texture they are).
struct DrawnGlyph {
  float x0, y0, x1, y1, advance;
  int width, height;
  std::vector<unsigned char> texels;
  bool operator==(const DrawnGlyph&) const = default;
};

std::optional<DrawnGlyph> drawnGlyph(const ImFont* font, ImWchar c) {
  const ImFontGlyph* g = font->FindGlyphNoFallback(c);
  if (g == nullptr) return std::nullopt;
  const ImFontAtlas& atlas = *font->ContainerAtlas;
  const auto texel = [](float uv, int size) { return static_cast<int>(std::lround(uv * static_cast<float>(size))); };
  const int tx0 = texel(g->U0, atlas.TexWidth), tx1 = texel(g->U1, atlas.TexWidth);
  const int ty0 = texel(g->V0, atlas.TexHeight), ty1 = texel(g->V1, atlas.TexHeight);
  DrawnGlyph drawn{g->X0, g->Y0, g->X1, g->Y1, g->AdvanceX, tx1 - tx0, ty1 - ty0, {}};
  for (int y = ty0; y < ty1; ++y) {
    const unsigned char* row = atlas.TexPixelsAlpha8 + static_cast<std::size_t>(y) * atlas.TexWidth;
    drawn.texels.insert(drawn.texels.end(), row + tx0, row + tx1);
  }
  return drawn;
}

// Every face and size's glyph of each character.
std::vector<std::optional<DrawnGlyph>> drawnEverywhere(std::initializer_list<ImWchar> characters) {
  std::vector<std::optional<DrawnGlyph>> all;
  for (const FontFace face : {FontFace::Regular, FontFace::Semibold, FontFace::Bold, FontFace::Mono}) {
    for (const float size : bakedSizes(face)) {
      for (const ImWchar c : characters) all.push_back(drawnGlyph(fontAt(face, size), c));
    }
  }
  return all;
}

std::vector<const ImFont*> everyFont() {
  std::vector<const ImFont*> all;
  for (const FontFace face : {FontFace::Regular, FontFace::Semibold, FontFace::Bold, FontFace::Mono}) {
    for (const float size : bakedSizes(face)) all.push_back(fontAt(face, size));
  }
  return all;
}

// A window that has drawn many names: a pass that meets new characters
// adds theirs to the atlas as it is. The fonts stay the same objects and
// every glyph held before still draws from the same texels, also when the
// texture had to grow for the new ones; the new ones are in every face and
// size.
TEST(Fonts, NewCharactersJoinTheAtlasAsItIs) {
  if (systemFontWith(0x4E00).empty()) GTEST_SKIP() << "no font here has CJK ideographs";
  OwnAtlas own;
  loadFonts(1.5f);
  // Ideographs beyond the base ranges.
  noteText(textOf(0x8A00, 40));
  ASSERT_TRUE(refreshGlyphs().any());
  const std::vector<const ImFont*> fontsBefore = everyFont();
  const auto heldBefore = drawnEverywhere({'A', 0x00E9, 0x8A00, 0x8A27});
  for (const auto& glyph : heldBefore) ASSERT_TRUE(glyph.has_value());
  const int heightBefore = ImGui::GetIO().Fonts->TexHeight;

  // A name of 8 new characters, then names of 100 until the texture has
  // had to grow for them.
  char32_t next = 0x8B00;
  for (int count = 8; count <= 100 && ImGui::GetIO().Fonts->TexHeight == heightBefore && next < 0x9900;
       count = 100) {
    const char32_t first = next;
    next += static_cast<char32_t>(count);
    SCOPED_TRACE(testing::Message() << count << " new from U+" << std::hex << int(first));
    noteText(textOf(first, count));
    EXPECT_TRUE(refreshGlyphs().any());
    ASSERT_EQ(everyFont(), fontsBefore) << "the fonts were made anew";
    EXPECT_EQ(drawnEverywhere({'A', 0x00E9, 0x8A00, 0x8A27}), heldBefore);
    for (int i = 0; i < count; i += 7) {
      EXPECT_TRUE(bakedInEveryFace(static_cast<ImWchar>(first + i))) << "U+" << std::hex << int(first + i);
    }
  }
  EXPECT_GT(ImGui::GetIO().Fonts->TexHeight, heightBefore) << "the texture never had to grow";
}

// Names with thousands of different characters, as a window may meet them.
struct FullTextureCase {
  float scale;
  int maxTexture;  // what the renderer takes; 0: it tells nothing
  char32_t first;
  int characters;
};

constexpr int kCharactersPerName = 50;
// The most characters a frame draws (twenty names). Each frame that adds
// glyphs makes every font's lookup table again, over all the characters up
// to the highest it holds (Dear ImGui has no other way): filling the whole
// texture a name a frame would do that over a hundred times a case, most of
// its time under AddressSanitizer, while what is judged is what meets the
// texture as it runs full.
constexpr int kMostCharactersPerFrame = 20 * kCharactersPerName;

// Whether each of the characters is drawn at every size of every face.
bool allFoundRoom(char32_t first, int count) {
  const std::vector<const ImFont*> all = everyFont();
  for (int i = 0; i < count; ++i) {
    const ImWchar ch = static_cast<ImWchar>(first + static_cast<char32_t>(i));
    for (const ImFont* font : all) {
      if (font->FindGlyphNoFallback(ch) == nullptr) return false;
    }
  }
  return true;
}

// Runs in a process of its own (the characters a process has drawn stay
// with it): names of new characters from c.first on until the case's count
// have been drawn, then the faces baked again (as on a monitor of another
// scale). A frame draws one name, or as many (a page of them) as would take
// half the rows the texture has left, judged by the rows the frame before
// took, so that the texture's last rows fill a name a frame. Each time the
// texture must be within what the renderer takes, and every character drawn
// at every size of every face or at none (the replacement mark at all),
// some of either. Exits 0 when so; else tells why on stderr.
[[noreturn]] void fillTheTexture(const FullTextureCase& c) {
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  if (c.maxTexture > 0) setMaxTextureSize(c.maxTexture);
  const int limit = c.maxTexture > 0 ? std::min(c.maxTexture, kAssumedMaxTextureSize) : kAssumedMaxTextureSize;
  const char32_t first = c.first;
  loadFonts(c.scale);
  int perFrame = kCharactersPerName;
  int filledTo = -1;  // the end of the rows glyphs were added to; -1 before any
  for (int done = 0; done < c.characters;) {
    const int count = std::min(perFrame, c.characters - done);
    const char32_t from = first + static_cast<char32_t>(done);
    for (int name = 0; name < count; name += kCharactersPerName) {
      noteText(textOf(from + static_cast<char32_t>(name), std::min(kCharactersPerName, count - name)));
    }
    const TextureChange change = refreshGlyphs();
    done += count;
    perFrame = kCharactersPerName;
    if (change.rowCount <= 0 || !allFoundRoom(from, count)) continue;
    const int end = change.firstRow + change.rowCount;
    const int took = end - (filledTo < 0 ? change.firstRow : filledTo);
    filledTo = end;
    if (took <= 0) continue;
    const int fit = static_cast<int>(static_cast<long>(limit - end) * count / (2 * took));
    perFrame = std::clamp(fit / kCharactersPerName * kCharactersPerName, kCharactersPerName, kMostCharactersPerFrame);
  }
  int problems = 0;
  const auto check = [&](const char* when) {
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    if (atlas.TexWidth > limit || atlas.TexHeight > limit) {
      std::fprintf(stderr, "%s: the texture is %d x %d, beyond %d\n", when, atlas.TexWidth, atlas.TexHeight, limit);
      ++problems;
    }
    const std::vector<const ImFont*> all = everyFont();
    int drawn = 0, leftOut = 0, partly = 0;
    for (int i = 0; i < c.characters; ++i) {
      const ImWchar ch = static_cast<ImWchar>(first + static_cast<char32_t>(i));
      std::string lacking;
      std::size_t missing = 0;
      for (const ImFont* font : all) {
        if (font->FindGlyphNoFallback(ch) != nullptr) continue;
        ++missing;
        char size[16];
        std::snprintf(size, sizeof size, " %g", static_cast<double>(font->FontSize / c.scale));
        lacking += size;
      }
      if (missing == 0) {
        ++drawn;
      } else if (missing == all.size()) {
        ++leftOut;
      } else if (++partly <= 3) {
        std::fprintf(stderr, "%s: U+%04X is missing at%s px only\n", when, static_cast<unsigned>(ch), lacking.c_str());
      }
    }
    std::fprintf(stderr, "%s: %d drawn, %d left out, %d at some sizes only\n", when, drawn, leftOut, partly);
    if (drawn == 0 || leftOut == 0 || partly > 0) ++problems;
  };
  check("as the names came");
  loadFonts(c.scale);
  check("baked again");
  std::fflush(stderr);
  ::_exit(problems == 0 ? 0 : 1);
}

// A font texture that names have filled: a further character is drawn at
// every size it is needed or as the replacement mark at all of them, also
// where the renderer takes smaller textures than the one assumed, and
// where it takes larger ones, which the texture does not grow into.
TEST(Fonts, AFullTextureLeavesACharacterOutAtEverySizeOrAtNone) {
  if (systemFontWith(0x4E00).empty()) GTEST_SKIP() << "no font here has CJK ideographs";
  // Each case in a process of its own, started afresh.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Ideographs come from a system font at a few sizes; Latin Extended,
  // Greek and Cyrillic from the embedded faces at every size, which a bake
  // holding them all would make taller than a texture of 2048.
  const FullTextureCase cases[] = {
      {1.0f, 0, 0x4E00, 7000},    {1.5f, 0, 0x4E00, 7000},    {1.0f, 2048, 0x4E00, 2500},
      {1.5f, 2048, 0x4E00, 2500}, {1.5f, 2048, 0x0100, 1100}, {1.0f, 16384, 0x4E00, 7000},
  };
  for (const FullTextureCase& c : cases) {
    EXPECT_EXIT(fillTheTexture(c), testing::ExitedWithCode(0), "")
        << "scale " << c.scale << ", largest texture " << c.maxTexture << ", " << c.characters << " from U+"
        << std::hex << static_cast<unsigned>(c.first);
  }
  GTEST_FLAG_SET(death_test_style, style);
}

// A character added to the atlas later is drawn as a bake that held it
// from the start draws it: same quad, advance and texels in every face and
// size.
TEST(Fonts, AGlyphAddedLaterIsTheGlyphABakeGives) {
  const ImWchar ghe = 0x0490, ghe2 = 0x0491;  // Ukrainian Ghe with upturn
  std::vector<std::optional<DrawnGlyph>> added;
  {
    OwnAtlas own;
    loadFonts(1.0f);
    noteText(utf8Of(ghe) + utf8Of(ghe2));
    ASSERT_TRUE(refreshGlyphs().any());
    added = drawnEverywhere({ghe, ghe2});
  }
  OwnAtlas own;
  noteText(utf8Of(ghe) + utf8Of(ghe2));
  loadFonts(1.0f);  // holds them from the start
  const auto baked = drawnEverywhere({ghe, ghe2});
  ASSERT_EQ(added.size(), baked.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    ASSERT_TRUE(added[i].has_value() && baked[i].has_value()) << i;
    EXPECT_NEAR(added[i]->x0, baked[i]->x0, 1e-3) << i;
    EXPECT_NEAR(added[i]->y0, baked[i]->y0, 1e-3) << i;
    EXPECT_NEAR(added[i]->x1, baked[i]->x1, 1e-3) << i;
    EXPECT_NEAR(added[i]->y1, baked[i]->y1, 1e-3) << i;
    EXPECT_NEAR(added[i]->advance, baked[i]->advance, 1e-3) << i;
    EXPECT_EQ(added[i]->texels, baked[i]->texels) << i;
  }
}

// A system font's glyphs are baked at a few sizes and serve the faces'
// other sizes scaled: in every font the glyph has that font's size, as the
// one baked at the regular face's own size has (within a pixel's rounding).
TEST(Fonts, CharactersFromTheSystemsFontsHaveTheSizeOfTheFontThatDrawsThem) {
  if (systemFontWith(0x4E00).empty()) GTEST_SKIP() << "no font here has CJK ideographs";
  OwnAtlas own;
  loadFonts(1.5f);
  const ImWchar mouth = 0x53E3;  // a box: its edges show its size
  noteText(utf8Of(mouth));
  (void)refreshGlyphs();
  // Relative to the font's size and its baseline.
  struct Shape {
    float left, top, right, bottom, advance;
  };
  const auto shapeIn = [&](const ImFont* font) -> std::optional<Shape> {
    const ImFontGlyph* g = font->FindGlyphNoFallback(mouth);
    if (g == nullptr) return std::nullopt;
    const float size = font->FontSize;
    const float baseline = std::floor(font->Ascent + 0.5f);
    return Shape{g->X0 / size, (g->Y0 - baseline) / size, g->X1 / size, (g->Y1 - baseline) / size,
                 g->AdvanceX / size};
  };
  const std::optional<Shape> own14 = shapeIn(fontAt(FontFace::Regular, 14));
  ASSERT_TRUE(own14.has_value());
  EXPECT_GT(own14->advance, 0.6f);
  EXPECT_LT(own14->top, -0.4f) << "the box stands on the baseline";
  for (const FontFace face : {FontFace::Regular, FontFace::Semibold, FontFace::Bold, FontFace::Mono}) {
    for (const float size : bakedSizes(face)) {
      const ImFont* font = fontAt(face, size);
      const std::optional<Shape> shape = shapeIn(font);
      ASSERT_TRUE(shape.has_value()) << size;
      // A pixel and a half of rounding, at this size.
      const float pixel = 1.5f / font->FontSize;
      EXPECT_NEAR(shape->advance, own14->advance, 0.01f) << size;
      EXPECT_NEAR(shape->left, own14->left, pixel) << size;
      EXPECT_NEAR(shape->right, own14->right, pixel) << size;
      EXPECT_NEAR(shape->top, own14->top, pixel) << size;
      EXPECT_NEAR(shape->bottom, own14->bottom, pixel) << size;
    }
  }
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
