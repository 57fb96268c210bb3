// A relayed monitor switch end to end: two agents in one process, paired
// beforehand and connected over loopback, sharing one simulated monitor with
// no delays. A's cable carries no DDC/CI, B's does, so A's switch goes to B
// as a CommitMonitor.
//
//   RelayedSwitch  from AgentCore::switchMonitorInput on A until B's
//                  backend is asked to write VCP 0x60: A's checks and relay
//                  task, the request over the encrypted link, B's dispatch,
//                  its monitor task and inspection. Median and p99 in ms.
//
// Each iteration then waits until A's switch has ended (B verifies after the
// controller's 1.5 s settle time), so one iteration takes about 1.5 s.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/src/backends/windows_monitor_backend.h"
#include "platform/sim/monitors/sim_monitors.h"
#include "zorvane/core/agent_core.h"
#include "zorvane/core/identity.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_store.h"
#include "zorvane/core/secret_protector.h"

#include "bench/support/run_length.h"

namespace {

using namespace zorvane;
using Clock = std::chrono::steady_clock;

// Passes everything through and notes when an input write arrives.
class WriteClock final : public display::IMonitorBackend {
 public:
  // Wraps the backend that agent B uses and forwards every call unchanged. For code 0x60 it also
  // records the time and a count before forwarding, so the stamp marks when the write was asked
  // for, not when it finished.
  explicit WriteClock(std::unique_ptr<display::IMonitorBackend> inner) : inner_(std::move(inner)) {}
  std::string backendName() const override { return inner_->backendName(); }
  std::string platformName() const override { return inner_->platformName(); }
  std::vector<display::MonitorInfo> enumerateMonitors() override { return inner_->enumerateMonitors(); }
  display::CapabilitiesResult readCapabilitiesString(const display::MonitorInfo& m) override {
    return inner_->readCapabilitiesString(m);
  }
  display::VcpResult readVcp(const display::MonitorInfo& m, uint8_t code) override { return inner_->readVcp(m, code); }
  display::OperationResult writeVcp(const display::MonitorInfo& m, uint8_t code, uint16_t value) override {
    if (code == 0x60) {
      std::lock_guard lock(mutex_);
      // The stamp and count are updated under the mutex, and notify_all wakes any waitWrite
      // blocked on the condition variable.
      lastWrite_ = Clock::now();
      ++writes_;
      changed_.notify_all();
    }
    return inner_->writeVcp(m, code, value);
  }
  std::vector<std::string> knownLimitations() const override { return inner_->knownLimitations(); }

  // RelayedSwitch reads this before each switch to learn which write number its switch will
  // produce.
  int writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  // The time of write number n (1-based), waiting for it up to 30 s.
  std::optional<Clock::time_point> waitWrite(int n) {
    std::unique_lock lock(mutex_);
    // Blocks until the count reaches n; with 2 writes seen, waitWrite(3) returns once the third is
    // recorded. It returns lastWrite_, the newest stamp, and nullopt after 30 s.
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return writes_ >= n; })) return std::nullopt;
    return lastWrite_;
  }

 private:
  std::unique_ptr<display::IMonitorBackend> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point lastWrite_;
  int writes_ = 0;
};

std::string readEdidHex() {
  std::ifstream in(std::string(ZV_SOURCE_DIR) + "/tests/display/parsers/fixtures/edid/DEL2005-0771A94A1DAD.hex");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string fixture(const std::string& computer, const std::string& input, bool ddc) {
  std::string edid = readEdidHex();
  // Newlines are replaced with spaces so the hex can sit inside a JSON string literal, which
  // cannot hold raw newlines.
  std::replace(edid.begin(), edid.end(), '\n', ' ');
  // The x delimiter is needed because the capabilities text contains )" which would end a plain
  // raw string. Both fixtures name the same state_file and shared_id, so the two simulations
  // describe one monitor.
  return R"x({"computer": ")x" + computer + R"x(", "state_file": "world.state", "monitors": [{"id": "dell",
      "shared_id": "office-dell", "edid": ")x" + edid + R"x(", "capabilities": "(vcp(60(0F 11)))",
      "input": ")x" + input + R"x(", "ddc": )x" + (ddc ? "true" : "false") + R"x(, "vcp": {"0x60": "0x11"}}]})x";
}

struct Relay {
  Relay() {
    // Using the process id in the folder name keeps concurrent runs apart. Removing the folder
    // first clears leftovers from an earlier run that had the same id.
    dir = std::filesystem::temp_directory_path() / ("zv-bench-relay-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    std::vector<core::Keypair> keys;
    for (const char* name : {"A", "B"}) {
      std::filesystem::create_directories(dir / name);
      keys.push_back(*core::loadOrCreateIdentity(dir / name, *core::makeSecretProtector()));
      // A gets input 0x0F and ddc false; B gets 0x11 and ddc true.
      std::ofstream(dir / (std::string(name) + ".json")) << fixture(name, name[0] == 'A' ? "0x0F" : "0x11",
                                                                     name[0] == 'B');
    }
    // Pairs the agents before they start: i = 0 stores B's key, keys[1], in A's store, and i = 1
    // stores A's key in B's store.
    for (int i = 0; i < 2; ++i) {
      core::PeerStore store(dir / (i == 0 ? "A" : "B"));
      core::PeerRecord record;
      record.name = i == 0 ? "B" : "A";
      record.publicKey = keys[1 - i].publicKey;
      record.pairedAtMs = 1;
      (void)store.upsert(record);
    }

    // A gets the plain simulated backend. B's backend is wrapped in WriteClock, and a raw pointer
    // to it is kept while the agent takes ownership.
    a = start("A", nullptr);
    auto inner = display::windows::makeWindowsMonitorBackend(platform::sim::makeSimMonitorPort(dir / "B.json"),
                                                             display::windows::WindowsBackendOptions{});
    auto clock = std::make_unique<WriteClock>(std::move(inner));
    writes = clock.get();
    b = start("B", std::move(clock));
    std::string error;
    // Monitor writes are enabled on B; the result of updateConfig is ignored.
    core::Config config = b->snapshot().config;
    config.allow_monitor_writes = true;
    (void)b->updateConfig(config, error);
    // The option port 0 leaves the choice of port open, so B's actual port is read back from its
    // snapshot.
    a->addManualPeer("127.0.0.1", b->snapshot().port);

    // Until A knows that B has the monitor active.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Polls every 20 ms, for up to 30 s, for any remote monitor with availability 1. On timeout
    // key stays empty, and RelayedSwitch checks for that.
    while (Clock::now() < deadline && key.empty()) {
      const core::AgentSnapshot snap = a->snapshot();
      for (const auto& [peer, state] : snap.remotePeers) {
        for (const auto& [k, monitor] : state.monitors) {
          if (monitor.availability == 1) key = k;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // With discovery off and loopback only, the agents meet only through addManualPeer. A failed
  // start is printed, but the agent is still returned.
  std::unique_ptr<core::AgentCore> start(const std::string& name, std::unique_ptr<display::IMonitorBackend> monitor) {
    core::AgentOptions options;
    options.dataDir = dir / name;
    options.port = 0;
    options.displayName = name;
    options.discovery = false;
    options.loopbackOnly = true;
    core::Platform platform;
    platform.name = "linux";
    platform.monitor = monitor ? std::move(monitor)
                               : display::windows::makeWindowsMonitorBackend(
                                     platform::sim::makeSimMonitorPort(dir / (name + ".json")),
                                     display::windows::WindowsBackendOptions{});
    auto agent = std::make_unique<core::AgentCore>(options, std::move(platform));
    std::string error;
    if (!agent->start(&error)) std::fprintf(stderr, "agent %s: %s\n", name.c_str(), error.c_str());
    return agent;
  }

  ~Relay() {
    // The agents are destroyed before their data folders are removed.
    a.reset();
    b.reset();
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path dir;
  std::unique_ptr<core::AgentCore> a;
  std::unique_ptr<core::AgentCore> b;
  // Non-owning; valid only while b lives.
  WriteClock* writes = nullptr;
  std::string key;
};

void RelayedSwitch(benchmark::State& state) {
  Relay relay;
  if (relay.key.empty()) {
    state.SkipWithError("A never saw B's monitor active");
    return;
  }
  std::vector<double> samples;
  uint16_t input = 0x0F;
  for (auto _ : state) {
    // n is taken before the switch so the wait targets the write that this switch causes.
    const int n = relay.writes->writes() + 1;
    std::string error;
    const Clock::time_point start = Clock::now();
    if (!relay.a->switchMonitorInput(relay.key, input, error)) {
      state.SkipWithError(("switch refused: " + error).c_str());
      break;
    }
    const std::optional<Clock::time_point> wrote = relay.writes->waitWrite(n);
    if (!wrote) {
      state.SkipWithError("B never wrote");
      break;
    }
    // Latency runs from the switch call to the moment B's backend was asked to write.
    const double ms = std::chrono::duration<double, std::milli>(*wrote - start).count();
    samples.push_back(ms);
    state.SetIterationTime(ms / 1e3);
    // The next switch only once this one has ended.
    state.PauseTiming();
    // Waits for A's switch to leave switching, so the next request does not overlap it. Pausing
    // keeps this wait out of the timing.
    while (relay.a->snapshot().monitorSwitch.state == core::MonitorSwitchState::switching) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    state.ResumeTiming();
    // B starts on 0x11, so the first target is 0x0F and the targets then alternate.
    input = input == 0x0F ? 0x11 : 0x0F;
  }
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return;
  // With 40 samples the median is index 20, and p99 is index min(39, 39) = 39, the same sample as
  // max_ms.
  state.counters["median_ms"] = samples[samples.size() / 2];
  state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  state.counters["max_ms"] = samples.back();
}
BENCHMARK(RelayedSwitch)->UseManualTime()->Apply(bench::iterations<40>)->Unit(benchmark::kMillisecond);

}  // namespace
