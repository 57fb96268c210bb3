// What the Windows monitor backend itself costs, measured over simulated
// monitors with no delays: a VCP read (a call thread per read, and the
// simulation's state file read under its lock), an enumeration of three
// monitors with real EDIDs (identity pass included), and the bare
// runWithTimeout round trip (thread start, hand-over, wake-up).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "display/src/backends/run_with_timeout.h"
#include "display/src/backends/windows_monitor_backend.h"
#include "platform/sim/monitors/sim_monitors.h"

namespace zorvane::display {
namespace {

const char* kDellEdid =
    "00ffffffffffff0010ac052001010101061c0103802917782aebc5a25754a027"
    "0c5054a54b0001010101010101010101010101010101662156aa51001e30468f"
    "33009ae61000001e000000ff00324338464a383235354b35450a000000fc0044"
    "31393138480a202020202020000000fd00384b1e5309000a2020202020200180";

// A fixture in a fresh folder, removed at the end.
class Fixture {
 public:
  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zvbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    std::ofstream(dir_ / "monitors.json")
        << R"({"monitors": [
          {"id": "a", "edid": ")" << kDellEdid << R"(", "vcp": {"0x10": 50, "0x60": 15}},
          {"id": "b", "edid": ")" << kDellEdid << R"(", "vcp": {"0x10": 50}},
          {"id": "c", "vcp": {"0x10": 50}}]})";
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path path() const { return dir_ / "monitors.json"; }

 private:
  std::filesystem::path dir_;
};

void BM_ReadVcp(benchmark::State& state) {
  Fixture fixture;
  windows::WindowsMonitorBackend backend(platform::sim::makeSimMonitorPort(fixture.path()));
  auto monitors = backend.enumerateMonitors();
  for (auto _ : state) {
    VcpResult r = backend.readVcp(monitors[0], 0x60);
    if (r.code != OperationStatus::ok) state.SkipWithError(r.message.c_str());
    benchmark::DoNotOptimize(r.current);
  }
}
BENCHMARK(BM_ReadVcp)->UseRealTime();

void BM_EnumerateThreeMonitors(benchmark::State& state) {
  Fixture fixture;
  windows::WindowsMonitorBackend backend(platform::sim::makeSimMonitorPort(fixture.path()));
  for (auto _ : state) {
    auto monitors = backend.enumerateMonitors();
    benchmark::DoNotOptimize(monitors.data());
  }
}
BENCHMARK(BM_EnumerateThreeMonitors)->UseRealTime();

void BM_RunWithTimeout(benchmark::State& state) {
  const ThreadLauncher launch = detachedThreadLauncher();
  for (auto _ : state) {
    TimedRun<int> run = runWithTimeout<int>([] { return 7; }, std::chrono::milliseconds(2000), launch);
    benchmark::DoNotOptimize(run.value);
  }
}
BENCHMARK(BM_RunWithTimeout)->UseRealTime();

}  // namespace
}  // namespace zorvane::display
