// Capture: from a raw hook event to the callback's answer, as the hook
// procedure runs it (translation, marker test, hand-off). Injection: building
// the inputs of a pointer event, and a whole injectPointer over a port that
// takes everything.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/src/input/hook_capture.h"
#include "core/src/input/hook_translate.h"
#include "core/src/input/injection_batch.h"
#include "core/src/input/injector.h"
#include "platform/sim/input/hook_port.h"

namespace {

using namespace zorvane;

class NullSendPort final : public core::ISendInputPort {
 public:
  uint32_t send(std::span<const core::SendInputItem> batch) override {
    benchmark::DoNotOptimize(batch.data());
    return static_cast<uint32_t>(batch.size());
  }
  core::ScreenRect virtualScreen() override { return {0, 0, 1920, 1080}; }
};

void BM_TranslateKey(benchmark::State& state) {
  core::RawKeyHook raw{core::KeyMessage::KeyDown, 0xA3, 0x1D, true, 0};
  for (auto _ : state) benchmark::DoNotOptimize(core::translateKey(raw));
}
BENCHMARK(BM_TranslateKey);

// The callbacks run on the benchmark thread here; on the system they run on
// the hook thread, which is where this time is spent.
struct RunningCapture {
  std::shared_ptr<platform::sim::SimHookHost> host = std::make_shared<platform::sim::SimHookHost>();
  std::unique_ptr<core::IInputCapture> capture = platform::sim::makeInputCapture(host);
  uint64_t seen = 0;
  RunningCapture() {
    core::CaptureCallbacks cb;
    cb.onKey = [this](const core::KeyEvent& ev) {
      seen += ev.usage;
      return true;
    };
    cb.onPointer = [this](const core::PointerEvent& ev) {
      seen += static_cast<uint64_t>(ev.dx);
      return true;
    };
    if (!capture->start(cb)) std::abort();
  }
};

void BM_CaptureKeyHandOff(benchmark::State& state) {
  RunningCapture rc;
  core::RawKeyHook raw{core::KeyMessage::KeyDown, 0x41, 0x1E, false, 0};
  for (auto _ : state) {
    raw.message = raw.message == core::KeyMessage::KeyDown ? core::KeyMessage::KeyUp
                                                           : core::KeyMessage::KeyDown;
    benchmark::DoNotOptimize(core::HookCapture::dispatchKey(raw));
  }
  benchmark::DoNotOptimize(rc.seen);
}
BENCHMARK(BM_CaptureKeyHandOff);

void BM_CaptureMoveHandOff(benchmark::State& state) {
  RunningCapture rc;
  core::RawMouseHook raw{core::MouseMessage::Move, 0, 0, 0, 0};
  for (auto _ : state) {
    raw.x = (raw.x + 1) & 1023;
    benchmark::DoNotOptimize(core::HookCapture::dispatchMouse(raw));
  }
  benchmark::DoNotOptimize(rc.seen);
}
BENCHMARK(BM_CaptureMoveHandOff);

void BM_CaptureInjectedPassThrough(benchmark::State& state) {
  RunningCapture rc;
  core::RawMouseHook raw{core::MouseMessage::Move, 5, 5, 0, core::kInjectedInputMarker};
  for (auto _ : state) benchmark::DoNotOptimize(core::HookCapture::dispatchMouse(raw));
}
BENCHMARK(BM_CaptureInjectedPassThrough);

// For comparison: one event through the simulated system, a round trip to
// the hook thread and back (thread wake-ups, not hook cost).
void BM_SimHookRoundTrip(benchmark::State& state) {
  RunningCapture rc;
  core::RawKeyHook raw{core::KeyMessage::KeyDown, 0x41, 0x1E, false, 0};
  for (auto _ : state) benchmark::DoNotOptimize(rc.host->pushKey(raw));
}
BENCHMARK(BM_SimHookRoundTrip);

void BM_BuildPointerBatch(benchmark::State& state) {
  core::PointerEvent ev;
  ev.dx = 3;
  ev.dy = -1;
  ev.buttons = core::kButtonLeft;
  ev.changedButtons = core::kButtonLeft;
  ev.wheel = -core::kWheelNotch;
  for (auto _ : state) {
    ev.dx ^= 1;
    core::PointerBatch batch = core::pointerBatch(ev);
    benchmark::DoNotOptimize(batch);
  }
}
BENCHMARK(BM_BuildPointerBatch);

void BM_BuildFullPointerBatch(benchmark::State& state) {
  core::PointerEvent ev;
  ev.dx = 3;
  ev.dy = -1;
  ev.buttons = 1 | 4 | 16;
  ev.changedButtons = 31;
  ev.wheel = 120;
  ev.hwheel = -120;
  for (auto _ : state) {
    ev.dx ^= 1;
    core::PointerBatch batch = core::pointerBatch(ev);
    benchmark::DoNotOptimize(batch);
  }
}
BENCHMARK(BM_BuildFullPointerBatch);

void BM_InjectPointer(benchmark::State& state) {
  core::InputInjector injector(std::make_unique<NullSendPort>(), "bench", {});
  core::PointerEvent ev;
  ev.dx = 3;
  ev.changedButtons = core::kButtonLeft;
  for (auto _ : state) {
    ev.buttons ^= core::kButtonLeft;
    benchmark::DoNotOptimize(injector.injectPointer(ev));
  }
}
BENCHMARK(BM_InjectPointer);

void BM_InjectKey(benchmark::State& state) {
  core::InputInjector injector(std::make_unique<NullSendPort>(), "bench", {});
  core::KeyEvent ev{7, 0xE1, false};
  for (auto _ : state) {
    ev.down = !ev.down;
    benchmark::DoNotOptimize(injector.injectKey(ev));
  }
}
BENCHMARK(BM_InjectKey);

}  // namespace
