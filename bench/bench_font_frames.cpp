// The window's frames when names bring characters the font atlas lacks,
// on this machine's OpenGL, with the program's own frame steps: a frame
// that met new characters is not shown, their glyphs join the atlas and
// the renderer's texture is brought up to date, and the next frame is
// drawn and shown (glFinish, so the driver's work is counted).
//
//   FirstFrame/<names>/<scale %>  from the fonts' first bake to the first
//                  frame shown with every character of the names drawn:
//                  Latin  six names in Latin letters
//                  CJK    the same with six names in Chinese and Japanese
//                         (48 characters the atlas lacks at start)
//                  Each is the first frame of a fresh atlas; the CJK case
//                  is true to a start only as the process's first run
//                  (run it alone: --benchmark_filter=FirstFrame/CJK/100).
//   NewCharacters/500CJK+8/<scale %>  between two frames, in a window whose
//                  atlas already holds 500 CJK characters: a name brings 8
//                  new ones (time from the start of the frame that met
//                  them to the next frame shown; slowest_ms: the slowest of
//                  the 12 passes, each with 8 more).
//   Memory/300CJK/<scale %>  the process's resident memory before and after
//                  frames have drawn names with 300 CJK characters, 10 new
//                  ones a frame (counter rss_growth_mb). Run alone: the
//                  process remembers every character it has drawn.
//
// Needs a display: run it under a private Xvfb (DISPLAY=:N), where Mesa's
// software rasteriser does the work; without one it reports an error.

#include <benchmark/benchmark.h>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/src/program/font_texture.h"
#include "app/src/ui/fonts/fonts.h"
#include "bench/support/font_text.h"
#include "bench/support/run_length.h"
#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"

namespace {

using namespace zorvane;
using Clock = std::chrono::steady_clock;

const char* const kLatinNames[] = {"Workstation Alpha", "Studio Bravo",     "Office Charlie",
                                   "Render Node Delta", "Laptop Echo 2nd", "Focus Foxtrot"};
const char* const kCjkNames[] = {
    "\xE4\xB8\x8A\xE6\xB5\xB7\xE5\x8A\x9E\xE5\x85\xAC\xE5\xAE\xA4 \xE5\xB7\xA5\xE4\xBD\x9C\xE7\xAB\x99",  // 上海办公室 工作站
    "\xE3\x83\x87\xE3\x82\xB6\xE3\x82\xA4\xE3\x83\xB3\xE5\xAE\xA4",                                      // デザイン室
    "\xE7\xAC\xAC\xE4\xBA\x8C\xE5\x8F\xB7\xE6\x9C\xBA \xE4\xBC\x9A\xE8\xAE\xAE\xE5\xAE\xA4",              // 第二号机 会议室
    "\xE5\x8C\x97\xE4\xBA\xAC\xE7\xA0\x94\xE5\x8F\x91\xE4\xB8\xAD\xE5\xBF\x83",                          // 北京研发中心
    "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x82\xB9\xE3\x82\xBF\xE3\x82\xB8\xE3\x82\xAA",                          // 東京スタジオ
    "\xE6\xB7\xB1\xE5\x9C\xB3\xE6\xB5\x8B\xE8\xAF\x95\xE6\x9C\xBA\xE6\x88\xBF \xE5\x89\x8D\xE5\x8F\xB0"  // 深圳测试机房 前台
};

struct Gl {
  GLFWwindow* window = nullptr;
  bool ready = false;
  std::string error;
};

// One window for the whole run; each case has an ImGui context of its own.
Gl& gl() {
  static Gl g = [] {
    Gl made;
    if (glfwInit() != GLFW_TRUE) {
      made.error = "no display (run under Xvfb)";
      return made;
    }
    // As the program asks for it.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    made.window = glfwCreateWindow(1240, 800, "bench_font_frames", nullptr, nullptr);
    if (made.window == nullptr) {
      made.error = "no OpenGL 3 window";
      return made;
    }
    glfwMakeContextCurrent(made.window);
    glfwSwapInterval(0);
    made.ready = true;
    return made;
  }();
  return g;
}

// The renderer's first frame in a process compiles its shaders and starts
// the driver's threads; no case counts that.
void warmUp();

bool haveCjkFont() { return bench::haveFontFor(0x4E0A); }  // 上, of the first CJK name

double residentMb() {
  long pages = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// An ImGui context with the program's renderer, its faces baked at scale.
class Window {
 public:
  explicit Window(float scale) : scale_(scale) {
    context_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(gl().window, false);
    ImGui_ImplOpenGL3_Init("#version 130");
  }
  ~Window() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ui::fonts() = ui::Fonts{};
    ImGui::DestroyContext(context_);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The program's first bake: before its first frame.
  void loadFonts() {
    ui::loadFonts(scale_);
    ImGui::GetIO().FontGlobalScale = 1.0f / scale_;
  }

  // Frames as the program draws them until one is shown; how many were not.
  int frameUntilShown(const std::vector<std::string>& names) {
    for (int hidden = 0;; ++hidden) {
      ImGui_ImplOpenGL3_NewFrame();
      if (!textureTaken_) {
        app::updateFontTexture(*ImGui::GetIO().Fonts, {});
        textureTaken_ = true;
      }
      ImGui_ImplGlfw_NewFrame();
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("##names", nullptr, ImGuiWindowFlags_NoDecoration);
      for (const std::string& name : names) {
        ui::noteText(name);
        ImGui::TextUnformatted(name.c_str());
      }
      ImGui::End();
      ImGui::Render();
      if (const ui::TextureChange change = ui::refreshGlyphs(); change.any()) {
        app::updateFontTexture(*ImGui::GetIO().Fonts, change);
        continue;
      }
      int width = 0, height = 0;
      glfwGetFramebufferSize(gl().window, &width, &height);
      glViewport(0, 0, width, height);
      glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      glFinish();
      glfwSwapBuffers(gl().window);
      return hidden;
    }
  }

 private:
  float scale_;
  ImGuiContext* context_ = nullptr;
  bool textureTaken_ = false;
};

void warmUp() {
  static const bool done = [] {
    Window window(1.0f);
    window.loadFonts();
    (void)window.frameUntilShown({"warm"});
    return true;
  }();
  (void)done;
}

bool ready(benchmark::State& state, bool needsCjk) {
  if (!gl().ready) {
    state.SkipWithError(gl().error.c_str());
    return false;
  }
  warmUp();
  if (needsCjk && !haveCjkFont()) {
    state.SkipWithError("no system font with CJK ideographs");
    return false;
  }
  return true;
}

void firstFrame(benchmark::State& state, bool cjk) {
  if (!ready(state, cjk)) return;
  std::vector<std::string> names(std::begin(kLatinNames), std::end(kLatinNames));
  if (cjk) names.insert(names.end(), std::begin(kCjkNames), std::end(kCjkNames));
  const float scale = static_cast<float>(state.range(0)) / 100.0f;
  int hidden = 0, height = 0;
  for (auto _ : state) {
    Window window(scale);
    const Clock::time_point start = Clock::now();
    window.loadFonts();
    hidden = window.frameUntilShown(names);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    height = ImGui::GetIO().Fonts->TexHeight;
  }
  state.counters["hidden_frames"] = hidden;
  state.counters["atlas_h"] = height;
}

void firstFrameLatin(benchmark::State& state) { firstFrame(state, false); }
void firstFrameCjk(benchmark::State& state) { firstFrame(state, true); }

void newCharacters(benchmark::State& state) {
  if (!ready(state, true)) return;
  Window window(static_cast<float>(state.range(0)) / 100.0f);
  window.loadFonts();
  std::vector<std::string> names(std::begin(kLatinNames), std::end(kLatinNames));
  // 500 characters drawn before, in names of 10.
  for (char32_t c = 0x6000; c < 0x6000 + 500; c += 10) {
    std::string name;
    for (char32_t i = c; i < c + 10; ++i) name += bench::utf8Of(i);
    names.push_back(name);
  }
  (void)window.frameUntilShown(names);
  static char32_t next = 0x7800;
  double slowest = 0;
  for (auto _ : state) {
    std::string name;
    for (int i = 0; i < 8; ++i) name += bench::utf8Of(next++);
    std::vector<std::string> renamed = names;
    renamed.push_back(name);
    const Clock::time_point start = Clock::now();
    (void)window.frameUntilShown(renamed);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    slowest = std::max(slowest, seconds * 1000.0);
  }
  state.counters["slowest_ms"] = slowest;
  state.counters["atlas_h"] = ImGui::GetIO().Fonts->TexHeight;
}

void memory(benchmark::State& state) {
  if (!ready(state, true)) return;
  Window window(static_cast<float>(state.range(0)) / 100.0f);
  window.loadFonts();
  const std::vector<std::string> latin(std::begin(kLatinNames), std::end(kLatinNames));
  double before = 0, after = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) (void)window.frameUntilShown(latin);
    before = residentMb();
    std::vector<std::string> names = latin;
    for (char32_t c = 0x8000; c < 0x8000 + 300; c += 10) {
      std::string name;
      for (char32_t i = c; i < c + 10; ++i) name += bench::utf8Of(i);
      names.push_back(name);
      (void)window.frameUntilShown(names);
    }
    for (int i = 0; i < 10; ++i) (void)window.frameUntilShown(names);
    after = residentMb();
  }
  state.counters["rss_before_mb"] = before;
  state.counters["rss_after_mb"] = after;
  state.counters["rss_growth_mb"] = after - before;
  state.counters["atlas_h"] = ImGui::GetIO().Fonts->TexHeight;
}

BENCHMARK(firstFrameLatin)->Name("FirstFrame/Latin")->Arg(100)->Arg(150)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(firstFrameCjk)->Name("FirstFrame/CJK")->Arg(100)->Arg(150)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(newCharacters)->Name("NewCharacters/500CJK+8")->Arg(100)->Arg(150)->Apply(bench::iterations<12>)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(memory)->Name("Memory/300CJK")->Arg(100)->Arg(150)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
