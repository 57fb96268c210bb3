// The receiver's picture path on this machine's OpenGL, at 720p and 1080p:
// uploading one decoded NV12 picture into the renderer's two textures, and
// drawing it over a window of the picture's size and swapping the buffers,
// as the render loop does before it acknowledges a frame. Each step ends
// with glFinish, so the work the driver queued is counted. Besides the mean,
// each run reports the median and the 95th percentile of single steps.
//
// Needs a display: run it under a private Xvfb (DISPLAY=:N), where Mesa's
// software rasteriser does the work; without one it reports an error.

#include <benchmark/benchmark.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "ravozerade/src/window/gl_functions.h"
#include "ravozerade/src/window/nv12_renderer.h"

namespace {

using namespace zorvane::ravozerade;

struct Gl {
  GLFWwindow* window = nullptr;
  Nv12Renderer renderer;
  void (*finish)() = nullptr;
  bool ready = false;
  std::string error;
};

// One window and renderer for the whole run.
Gl& gl() {
  static Gl g = [] {
    Gl made;
    if (glfwInit() != GLFW_TRUE) {
      made.error = "no display (run under Xvfb)";
      return made;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    made.window = glfwCreateWindow(1920, 1080, "bench_receiver_render", nullptr, nullptr);
    if (made.window == nullptr) {
      made.error = "no OpenGL 3.3 window";
      return made;
    }
    glfwMakeContextCurrent(made.window);
    glfwSwapInterval(0);
    auto functions = loadGlFunctions(glfwGetProcAddress);
    if (!functions) {
      made.error = functions.error();
      return made;
    }
    if (auto status = initNv12Renderer(made.renderer, *functions); !status) {
      made.error = status.error();
      return made;
    }
    made.finish = reinterpret_cast<void (*)()>(glfwGetProcAddress("glFinish"));
    made.ready = made.finish != nullptr;
    if (!made.ready) made.error = "no glFinish";
    return made;
  }();
  return g;
}

// A decoded picture's planes: rows padded to 64 bytes, as decoders give them.
struct Planes {
  uint32_t width, height, stride;
  std::vector<uint8_t> y, uv;
  Nv12Picture picture() const { return {width, height, stride, y, uv}; }
};

Planes planesFor(int width, int height, int phase) {
  Planes p{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
           static_cast<uint32_t>((width + 63) / 64 * 64), {}, {}};
  p.y.resize(static_cast<std::size_t>(p.stride) * p.height);
  p.uv.resize(static_cast<std::size_t>(p.stride) * (p.height / 2));
  for (std::size_t i = 0; i < p.y.size(); ++i) p.y[i] = static_cast<uint8_t>(i * 7 + phase);
  for (std::size_t i = 0; i < p.uv.size(); ++i) p.uv[i] = static_cast<uint8_t>(128 + (i + phase) % 32);
  return p;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

void report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
}

void BM_UploadNv12(benchmark::State& state) {
  Gl& g = gl();
  if (!g.ready) {
    state.SkipWithError(g.error.c_str());
    return;
  }
  // Two pictures in turn, so no upload repeats the one before it.
  const Planes a = planesFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0);
  const Planes b = planesFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1);
  uploadNv12Picture(g.renderer, a.picture());  // the storage for this size
  g.finish();
  std::vector<double> ms;
  bool odd = false;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    uploadNv12Picture(g.renderer, (odd ? b : a).picture());
    g.finish();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    odd = !odd;
  }
  report(state, ms);
}

void BM_DrawAndSwap(benchmark::State& state) {
  Gl& g = gl();
  if (!g.ready) {
    state.SkipWithError(g.error.c_str());
    return;
  }
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const Planes a = planesFor(width, height, 0);
  uploadNv12Picture(g.renderer, a.picture());
  glfwSetWindowSize(g.window, width, height);
  glfwPollEvents();
  g.renderer.gl.Viewport(0, 0, width, height);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    g.renderer.gl.ClearColor(0, 0, 0, 1);
    g.renderer.gl.Clear(0x00004000);  // GL_COLOR_BUFFER_BIT
    drawNv12Picture(g.renderer);
    glfwSwapBuffers(g.window);
    g.finish();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  report(state, ms);
}

BENCHMARK(BM_UploadNv12)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DrawAndSwap)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
