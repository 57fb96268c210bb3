// The receiver's picture path on this machine's OpenGL, at 720p and 1080p:
// uploading one decoded NV12 picture into the renderer's two textures, and
// drawing it over a window of the picture's size and swapping the buffers,
// as the render loop does before it acknowledges a frame. Each step ends
// with glFinish, so the work the driver queued is counted. Besides the mean,
// each run reports the median and the 95th percentile of single steps.
//
// Then the whole receiver, as a user meets it: zv-netdisplay-receiver shown
// a 720p stream at 30 fps by the tests' Mac (zv_mac_peer, real H.264 over
// the encrypted link on 127.0.0.1), in runs of 150 frames (5 s). Per run it
// reports the share of the frames sent that were shown (acknowledged with
// FrameShown) and the capture-to-acknowledgement latency of those, as the
// Mac measures it on its own clock. A picture the decoder replaces before
// the render loop takes it is never shown, and a backlog the decoder cannot
// keep up with is dropped for a keyframe, so the share is a figure of the
// machine: the window test judges only what must hold on any.
//
// Needs a display: run it under a private Xvfb (DISPLAY=:N), where Mesa's
// software rasteriser does the work; without one it reports an error. The
// receiver fills the display's first screen, so its size (1600x900 in the
// window test) is part of the figure.

#include <benchmark/benchmark.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/run_length.h"
#include "ravozerade/src/window/gl_functions.h"
#include "ravozerade/src/window/nv12_renderer.h"
#include "tests/support/process/child_process.h"
#include "tests/support/receiver/mac_peer.h"
#include "tests/support/receiver/stream_frames.h"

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

// The Mac and the receiver paired through a data folder of the run's own; the
// receiver writes its output to a file there.
class Stream {
 public:
  ~Stream() {
    receiver_.signal(SIGKILL);
    (void)receiver_.wait(std::chrono::seconds(10));
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  bool start(int width, int height, std::string& error) {
    using namespace std::chrono_literals;
    char pattern[] = "/tmp/zv-bench-stream-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return fail(error, "no temporary folder");
    folder_ = pattern;
    if (!mac_.start({"--width", std::to_string(width), "--height", std::to_string(height), "--fps", "30",
                     "--pattern", "quadrants"})) {
      return fail(error, "zv_mac_peer did not start: " + mac_.transcript());
    }
    std::filesystem::create_directories(folder_ / "Zorvane");
    std::ofstream(folder_ / "Zorvane" / "peers.json")
        << R"({"peers": [{"public_key": ")" << zorvane::core::hexEncode(mac_.publicKey())
        << R"(", "name": "Bench Mac"}]})";
    if (!receiver_.startWithOutputTo("/usr/bin/env",
                                     {"LOCALAPPDATA=" + folder_.string(), ZV_RECEIVER_PATH, "--host", "127.0.0.1",
                                      "--port", std::to_string(mac_.port())},
                                     (folder_ / "receiver.log").string())) {
      return fail(error, "the receiver did not start");
    }
    if (!mac_.waitEvent("authenticated", 60s)) return fail(error, "the receiver did not connect: " + receiverLog());
    mac_.command("config");
    // The decoder's set-up and first keyframe are not part of the figures.
    (void)run(30);
    return true;
  }

  struct Run {
    std::size_t sent = 0;
    std::vector<double> latencyMs;  // one per frame shown
  };

  // Streams `frames` frames at 30 fps and waits until the receiver is done
  // with them: the last frame shown, or a quiet second when it dropped it.
  Run run(int frames) {
    using namespace std::chrono_literals;
    const zorvane::test::StreamedFrames streamed = zorvane::test::streamFrames(mac_, frames, {30, 10s, 0s, 1s});
    Run out;
    out.sent = streamed.sent.size();
    for (const zorvane::test::FrameAck& ack : streamed.shown) {
      if (streamed.sent.count(ack.frameId) == 0) continue;
      out.latencyMs.push_back(static_cast<double>(ack.latencyUs) / 1000.0);
    }
    return out;
  }

  bool running() {
    (void)receiver_.wait(std::chrono::milliseconds(0));
    return !receiver_.ended();
  }
  std::string receiverLog() const {
    std::ifstream in(folder_ / "receiver.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static bool fail(std::string& error, const std::string& why) {
    error = why;
    return false;
  }

  std::filesystem::path folder_;
  zorvane::test::MacPeer mac_;
  zorvane::test::ChildProcess receiver_;
};

void BM_StreamAt30Fps(benchmark::State& state) {
  Stream stream;
  std::string error;
  if (!stream.start(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::size_t sent = 0;
  std::vector<double> latencyMs;
  double lowestShare = 1;
  for (auto _ : state) {
    const Stream::Run run = stream.run(150);
    if (run.sent == 0 || !stream.running()) {
      state.SkipWithError(("the stream stopped: " + stream.receiverLog()).c_str());
      return;
    }
    sent += run.sent;
    latencyMs.insert(latencyMs.end(), run.latencyMs.begin(), run.latencyMs.end());
    lowestShare = std::min(lowestShare, static_cast<double>(run.latencyMs.size()) / static_cast<double>(run.sent));
  }
  state.counters["shown_pct"] = 100.0 * static_cast<double>(latencyMs.size()) / static_cast<double>(sent);
  state.counters["lowest_run_shown_pct"] = 100.0 * lowestShare;
  state.counters["latency_median_ms"] = percentile(latencyMs, 0.5);
  state.counters["latency_p95_ms"] = percentile(latencyMs, 0.95);
}

BENCHMARK(BM_UploadNv12)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->Apply(zorvane::bench::minTime<2.0>);
BENCHMARK(BM_DrawAndSwap)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->Apply(zorvane::bench::minTime<2.0>);
BENCHMARK(BM_StreamAt30Fps)->Args({1280, 720})->Unit(benchmark::kSecond)->Apply(zorvane::bench::iterations<4>)->UseRealTime();

}  // namespace
