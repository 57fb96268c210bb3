// What the DDC worker's pipe hop costs: a VCP READ answered by a real worker
// process (zorvaneapp --zv-ddc-worker, started once and kept) against the
// same read made in process, both over one simulated monitor with no delays.
// The difference is the request and reply lines through two pipes and the
// worker's own lookup of the monitor by its identity key; the bare pipe hop
// (a line out, a line back, no monitor call) is measured on its own.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/src/process/child_process.h"
#include "core/src/process/line_io.h"
#include "display/src/backends/windows_monitor_backend.h"
#include "display/src/ddc_worker/subprocess_backend.h"
#include "platform/sim/monitors/sim_monitors.h"

namespace zorvane::core::ddc_ipc {
namespace {

const char* kDellEdid =
    "00ffffffffffff0010ac052001010101061c0103802917782aebc5a25754a027"
    "0c5054a54b0001010101010101010101010101010101662156aa51001e30468f"
    "33009ae61000001e000000ff00324338464a383235354b35450a000000fc0044"
    "31393138480a202020202020000000fd00384b1e5309000a2020202020200180";

// One monitor in a fresh folder, named by ZV_SIM_MONITORS so the worker
// child sees it too; removed at the end.
class Fixture {
 public:
  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zvbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    std::ofstream(path()) << R"({"monitors": [{"id": "a", "edid": ")" << kDellEdid
                          << R"(", "vcp": {"0x10": 50, "0x60": 15}}]})";
    ::setenv("ZV_SIM_MONITORS", path().c_str(), 1);
  }
  ~Fixture() {
    ::unsetenv("ZV_SIM_MONITORS");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path path() const { return dir_ / "monitors.json"; }

 private:
  std::filesystem::path dir_;
};

// The real process port, with the product program as "our own" executable
// (this benchmark is not called zorvaneapp).
class LauncherAt final : public process::IProcessLauncher {
 public:
  Result<std::string> ownExecutablePath() override { return std::string(ZV_APP_PATH); }
  Result<std::unique_ptr<process::IChildProcess>> spawn(const process::SpawnRequest& request) override {
    return process::spawnChild(request);
  }
};

void BM_ReadInProcess(benchmark::State& state) {
  Fixture fixture;
  auto backend = display::windows::makeWindowsMonitorBackend(platform::sim::makeSimMonitorPort(fixture.path()), {});
  const auto monitors = backend->enumerateMonitors();
  if (monitors.size() != 1) return state.SkipWithError("the simulated monitor is missing");
  for (auto _ : state) {
    const display::VcpResult r = backend->readVcp(monitors[0], 0x60);
    if (r.code != display::OperationStatus::ok) state.SkipWithError(r.message.c_str());
    benchmark::DoNotOptimize(r.current);
  }
}
BENCHMARK(BM_ReadInProcess)->UseRealTime();

void BM_ReadThroughWorker(benchmark::State& state) {
  Fixture fixture;
  SubprocessMonitorBackend backend(
      display::windows::makeWindowsMonitorBackend(platform::sim::makeSimMonitorPort(fixture.path()), {}),
      std::make_unique<LauncherAt>());
  // Starts the worker, which enumerates once; the loop then times READs only.
  const auto monitors = backend.enumerateMonitors();
  if (monitors.size() != 1) return state.SkipWithError("the simulated monitor is missing");
  const display::VcpResult first = backend.readVcp(monitors[0], 0x60);
  if (first.code != display::OperationStatus::ok) return state.SkipWithError(first.message.c_str());
  for (auto _ : state) {
    const display::VcpResult r = backend.readVcp(monitors[0], 0x60);
    if (r.code != display::OperationStatus::ok) state.SkipWithError(r.message.c_str());
    benchmark::DoNotOptimize(r.current);
  }
}
BENCHMARK(BM_ReadThroughWorker)->UseRealTime();

// The bare pipe hop: a request the worker answers without any monitor call
// (an unknown command), written and its reply read over the worker's pipes.
void BM_WorkerPipeRoundTrip(benchmark::State& state) {
  Fixture fixture;
  process::SpawnRequest request;
  request.program = ZV_APP_PATH;
  request.arguments = {"--zv-ddc-worker"};
  Result<std::unique_ptr<process::IChildProcess>> worker = process::spawnChild(request);
  if (!worker) return state.SkipWithError(worker.error().c_str());
  process::IChildProcess& child = **worker;
  for (auto _ : state) {
    if (!process::writeAll(*child.input(), "PING\n")) return state.SkipWithError("the worker is gone");
    const std::optional<process::Line> reply = process::readLine(*child.output(), 4096);
    if (!reply) return state.SkipWithError("no reply");
    benchmark::DoNotOptimize(reply->text.data());
  }
  (void)process::writeAll(*child.input(), "QUIT\n");
  (void)child.wait(std::chrono::milliseconds(2000));
}
BENCHMARK(BM_WorkerPipeRoundTrip)->UseRealTime();

}  // namespace
}  // namespace zorvane::core::ddc_ipc
