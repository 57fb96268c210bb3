// The window's font atlas: baked whole at start (every face at every size,
// with the characters in use), and the glyphs of characters a text uses
// that it lacks (a computer, scene or device name in another script) added
// between frames. The frame that found the new characters is not shown;
// the time of adding them is how late the next one is.
//
//   AtlasRefresh/8CJK/<scale %>  between two frames: 8 new CJK characters
//                  looked up in the system's fonts and their glyphs added to
//                  the atlas (what a frame that drew them costs)
//   AtlasRefresh/500CJK+8/<scale %>  the same in an atlas that already holds
//                  500 CJK characters (at 150 %: those and the 32 the case
//                  at 100 % added)
//   AtlasBake/<set>/<scale %>  one whole bake (loadFonts) at the content scale
//                  (100: 96 dpi, 150: 144 dpi) holding, cumulatively:
//                    Latin1    what the program starts with
//                    Cyrillic  + two computer names in Cyrillic and Greek
//                    CJK       + a scene and a computer named in Chinese and
//                              Japanese (from a system font; skipped
//                              without one), 24 ideographs and kana
//                  Counters: atlas_w, atlas_h (texels; one byte each in the
//                  atlas, and in the texture where OpenGL 3.3 is there),
//                  glyphs (all faces and sizes).
//
// The sets grow in the order registered: a process remembers every
// character it has drawn, as the program does.

#include <benchmark/benchmark.h>

#include <string>

#include "app/src/ui/fonts/fonts.h"
#include "bench/support/font_text.h"
#include "bench/support/run_length.h"
#include "imgui.h"

namespace {

using namespace zorvane;

const char* const kCyrillic =
    "\xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x87\xD0\xB0\xD1\x8F \xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD1\x86\xD0\xB8\xD1\x8F "
    "\xD0\x91\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBE \xCE\x95\xCF\x81\xCE\xB3\xCE\xB1\xCF\x83\xCF\x84\xCE\xAE\xCF\x81\xCE\xB9"
    "\xCE\xBF";  // "Рабочая станция Браво Εργαστήριο"
const char* const kCjk =
    "Focus Bravo \xE4\xBD\xA0\xE5\xA5\xBD \xE5\xB7\xA5\xE4\xBD\x9C\xE7\xAB\x99 \xE4\xB8\x8A\xE6\xB5\xB7\xE5\x8A\x9E"
    "\xE5\x85\xAC\xE5\xAE\xA4 \xE3\x83\x87\xE3\x82\xB6\xE3\x82\xA4\xE3\x83\xB3\xE5\xAE\xA4 \xE7\xAC\xAC\xE4\xBA\x8C"
    "\xE5\x8F\xB7\xE6\x9C\xBA \xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4";  // "你好 工作站 上海办公室 デザイン室 第二号机 会议室"

bool haveCjkFont() { return bench::haveFontFor(0x4F60); }  // 你, of kCjk

// A case's own ImGui context, or none (the case skipped) where it needs a
// CJK font and the system has none.
ImGuiContext* startCase(benchmark::State& state, bool needsCjk) {
  if (needsCjk && !haveCjkFont()) {
    state.SkipWithError("no system font with CJK ideographs");
    return nullptr;
  }
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  return context;
}

// Gives the atlas's size (and its glyphs, all faces and sizes, where
// asked), then drops the fonts and the case's context.
void endCase(benchmark::State& state, ImGuiContext* context, bool countGlyphs) {
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  int glyphs = 0;
  for (const ImFont* font : atlas.Fonts) glyphs += font->Glyphs.Size;
  state.counters["atlas_w"] = atlas.TexWidth;
  state.counters["atlas_h"] = atlas.TexHeight;
  if (countGlyphs) state.counters["glyphs"] = glyphs;
  ui::fonts() = ui::Fonts{};
  ImGui::DestroyContext(context);
}

// Each iteration: 8 characters no run has drawn yet, from `next` on (the
// process remembers every one), are noted untimed; timed is the refresh
// that adds their glyphs.
void refreshEightNew(benchmark::State& state, char32_t& next) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string text;
    for (int i = 0; i < 8; ++i) text += bench::utf8Of(next++);
    ui::noteText(text);
    state.ResumeTiming();
    if (!ui::refreshGlyphs().any()) {
      state.SkipWithError("nothing was baked");
      break;
    }
  }
}

void atlasBake(benchmark::State& state, const char* text, bool needsCjk) {
  ImGuiContext* context = startCase(state, needsCjk);
  if (context == nullptr) return;
  const float scale = static_cast<float>(state.range(0)) / 100.0f;
  if (text != nullptr) ui::noteText(text);
  for (auto _ : state) ui::loadFonts(scale);
  endCase(state, context, true);
}

// What the program does between two frames when a frame drew a name with
// 8 CJK characters the atlas lacks: each is looked up (fontconfig here) and
// the atlas baked again with them. Each iteration draws 8 new ones.
void refresh(benchmark::State& state) {
  ImGuiContext* context = startCase(state, true);
  if (context == nullptr) return;
  ui::loadFonts(static_cast<float>(state.range(0)) / 100.0f);
  static char32_t next = 0x5100;
  refreshEightNew(state, next);
  endCase(state, context, false);
}

// A long-running window: its atlas already holds 500 CJK characters (names
// seen before), then a name brings 8 it lacks. Timed: what refreshGlyphs
// costs between frames (the texture's upload and the frames around it are
// measured by bench_font_frames).
void refreshFull(benchmark::State& state) {
  ImGuiContext* context = startCase(state, true);
  if (context == nullptr) return;
  // Characters of their own, apart from the other cases' (the process
  // remembers every character it has drawn, so the case at 150 % holds the
  // same 500 and the 32 the case at 100 % added).
  std::string names;
  for (char32_t c = 0x6000; c < 0x6000 + 500; ++c) names += bench::utf8Of(c);
  ui::noteText(names);
  ui::loadFonts(static_cast<float>(state.range(0)) / 100.0f);
  static char32_t next = 0x7800;
  refreshEightNew(state, next);
  endCase(state, context, true);
}

void latin1(benchmark::State& state) { atlasBake(state, nullptr, false); }
void cyrillic(benchmark::State& state) { atlasBake(state, kCyrillic, false); }
void cjk(benchmark::State& state) { atlasBake(state, kCjk, true); }

BENCHMARK(latin1)->Name("AtlasBake/Latin1")->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(cyrillic)->Name("AtlasBake/Cyrillic")->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(cjk)->Name("AtlasBake/CJK")->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(refresh)->Name("AtlasRefresh/8CJK")->Arg(100)->Arg(150)->Apply(bench::iterations<4>)->Unit(benchmark::kMillisecond);
BENCHMARK(refreshFull)->Name("AtlasRefresh/500CJK+8")->Arg(100)->Arg(150)->Apply(bench::iterations<4>)->Unit(benchmark::kMillisecond);

}  // namespace
