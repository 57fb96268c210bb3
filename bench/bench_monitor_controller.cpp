// The controller's own overhead: a verified switch and an inspection against
// an in-memory monitor that answers at once, with every pause set to zero.
#include <benchmark/benchmark.h>

#include "zorvane/display/monitor_controller.h"

namespace {

using namespace zorvane::display;

// Answers every call at once, with one attempt, so the timing covers only the controller's own
// logic. The only state that changes between calls is input.
class InstantMonitor : public IMonitorBackend {
 public:
  // readVcp returns this for code 0x60, and writeVcp overwrites it whatever code it is given. A
  // write is therefore visible to the very next read, so verification succeeds at once.
  uint16_t input = 0x0F;
  std::string backendName() const override { return "instant"; }
  std::string platformName() const override { return "bench"; }
  std::vector<MonitorInfo> enumerateMonitors() override { return {}; }
  CapabilitiesResult readCapabilitiesString(const MonitorInfo&) override {
    CapabilitiesResult r;
    r.capabilities = "(prot(monitor)type(LCD)model(U2723QE)cmds(01 02 03 07 0C E3 F3)vcp(02 04 05 08 10 12 14(05 08 0B 0C) 16 18 1A 52 60(0F 11 12 1B) AA(01 02) AC AE B2 B6 C6 C8 C9 D6(01 04 05) DC(00 03 05) DF E0 E1 E2(00 1D 02 04 0E 12 14 23 24 27) F0(00 01) F1 F2 FD)mccs_ver(2.1))";
    r.attempts = 1;
    return r;
  }
  VcpResult readVcp(const MonitorInfo&, uint8_t code) override {
    VcpResult r;
    r.vcpCode = code;
    // Every other code reads as 50 out of a maximum of 100.
    r.current = code == 0x60 ? input : 50;
    r.maximum = 100;
    r.attempts = 1;
    return r;
  }
  OperationResult writeVcp(const MonitorInfo&, uint8_t, uint16_t value) override {
    input = value;
    OperationResult r;
    r.attempts = 1;
    return r;
  }
  std::vector<std::string> knownLimitations() const override { return {}; }
};

MonitorInfo monitor() {
  MonitorInfo m;
  m.id = "sim:1:0";
  m.ddcChannel = true;
  m.edid.status = EdidStatus::valid;
  return m;
}

void BM_Inspect(benchmark::State& state) {
  InstantMonitor backend;
  MonitorController controller(&backend, MonitorControllerSettings{3, 0, 0, 0, 0, 0});
  const MonitorInfo m = monitor();
  for (auto _ : state) benchmark::DoNotOptimize(controller.inspect(m));
}
BENCHMARK(BM_Inspect);

void BM_VerifiedSwitch(benchmark::State& state) {
  InstantMonitor backend;
  MonitorController controller(&backend, MonitorControllerSettings{3, 0, 0, 0, 0, 0});
  const MonitorInfo m = monitor();
  InspectionReport report = controller.inspect(m);
  uint16_t target = 0x11;
  for (auto _ : state) {
    // The previous iteration's switch changed backend.input, so the report is refreshed to say
    // where this switch starts from.
    report.currentInput = backend.input;
    benchmark::DoNotOptimize(controller.switchInputVerified(m, target, report, {}, {}));
    // Alternates the target so each switch is a real change: the first goes 0x0F to 0x11, the next
    // 0x11 to 0x0F.
    target = target == 0x11 ? 0x0F : 0x11;
  }
}
BENCHMARK(BM_VerifiedSwitch);

}  // namespace
