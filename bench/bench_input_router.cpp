// Capture-to-inject latency of one key through two InputRouters: the key enters
// the controller's simulated hooks, its router forwards it, the controlled
// router receives it and its injector (over a port that takes everything)
// injects it. Counters p50_us and p99_us per key.
//   KeyOverInMemoryWire  the send callback queues to one delivery thread that
//                        calls the other router, as a network thread would
//   KeyOverPeerLink      two PeerManagers paired beforehand, over loopback with
//                        their own network threads (encrypted and framed)
// And the time a controller's router spends in the hook callbacks while it
// forwards (what the hook thread waits for), with a send that only counts:
//   OnKeyRemote, OnPointerRemote

#include <benchmark/benchmark.h>

#include "zorvane/core/asio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/src/input/hook_events.h"
#include "core/src/input/injector.h"
#include "platform/sim/input/hook_port.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/input_router.h"
#include "zorvane/core/key_map.h"
#include "zorvane/core/message.h"
#include "zorvane/core/peer_manager.h"
#include "zorvane/core/peer_store.h"

#include "bench/support/peer_node.h"
#include "bench/support/run_length.h"

namespace {

using namespace zorvane;
using Clock = std::chrono::steady_clock;

class NullSendPort final : public core::ISendInputPort {
 public:
  uint32_t send(std::span<const core::SendInputItem> batch) override {
    benchmark::DoNotOptimize(batch.data());
    return static_cast<uint32_t>(batch.size());
  }
  core::ScreenRect virtualScreen() override { return {0, 0, 1920, 1080}; }
};

// The real injector over a null port; notes when each key went in.
class StampingInjector final : public core::IInputInjector {
 public:
  bool injectKey(const core::KeyEvent& event) override {
    const bool ok = inner_.injectKey(event);
    injected.fetch_add(1, std::memory_order_release);
    return ok;
  }
  bool injectPointer(const core::PointerEvent& event) override { return inner_.injectPointer(event); }
  void releaseAll() override { inner_.releaseAll(); }
  core::ScreenRect screenBounds() override { return inner_.screenBounds(); }
  core::InputPermissions permissions() override { return inner_.permissions(); }
  std::string backendName() override { return inner_.backendName(); }

  std::atomic<uint64_t> injected{0};

 private:
  core::InputInjector inner_{std::make_unique<NullSendPort>(), "null",
                             core::InputPermissions{core::PermissionState::NotNeeded,
                                                    core::PermissionState::NotNeeded, ""}};
};

core::RawKeyHook rawKeyA(bool down) {
  return core::RawKeyHook{down ? core::KeyMessage::KeyDown : core::KeyMessage::KeyUp, 0x41, 0x1E, false, 0};
}

// Presses and releases A through the controller's hooks and waits for each
// to be injected on the other side.
void measureKeys(benchmark::State& state, platform::sim::SimHookHost& host, StampingInjector& injector) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(state.max_iterations));
  bool down = true;
  for (auto _ : state) {
    const uint64_t before = injector.injected.load(std::memory_order_acquire);
    const auto start = Clock::now();
    if (!host.pushKey(rawKeyA(down))) state.SkipWithError("the key was not swallowed");
    while (injector.injected.load(std::memory_order_acquire) == before) {
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    samples.push_back(us);
    state.SetIterationTime(us / 1e6);
    down = !down;
  }
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  }
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// One delivery thread, in order, as a network thread.
class InMemoryWire {
 public:
  using Deliver = std::function<void(const std::string& to, const std::string& from, const core::Message&)>;
  explicit InMemoryWire(Deliver deliver) : deliver_(std::move(deliver)), thread_([this] { run(); }) {}
  ~InMemoryWire() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void send(std::string from, std::string to, core::Message message) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({std::move(from), std::move(to), std::move(message)});
    }
    cv_.notify_one();
  }

 private:
  struct Item {
    std::string from, to;
    core::Message message;
  };
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      Item item = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      deliver_(item.to, item.from, item.message);
      lock.lock();
    }
  }
  Deliver deliver_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Item> queue_;
  bool stop_ = false;
  std::thread thread_;
};

void KeyOverInMemoryWire(benchmark::State& state) {
  const std::string homeId = "home", peerId = "peer";
  auto host = std::make_shared<platform::sim::SimHookHost>();
  std::unique_ptr<core::IInputCapture> capture = platform::sim::makeInputCapture(host);
  StampingInjector injector;
  std::unique_ptr<core::InputRouter> home;
  std::unique_ptr<core::InputRouter> peer;
  InMemoryWire wire([&](const std::string& to, const std::string& from, const core::Message& m) {
    (to == homeId ? home : peer)->onMessage(from, m);
  });
  core::InputRouterCallbacks toPeer;
  toPeer.send = [&](const std::string& to, core::Message m) { wire.send(homeId, to, std::move(m)); };
  core::InputRouterCallbacks toHome;
  toHome.send = [&](const std::string& to, core::Message m) { wire.send(peerId, to, std::move(m)); };
  home = std::make_unique<core::InputRouter>(core::Config{}, capture.get(), nullptr, toPeer, false);
  peer = std::make_unique<core::InputRouter>(core::Config{}, nullptr, &injector, toHome, false);
  if (!home->start() || !peer->start()) std::abort();
  home->offerFocus(peerId, "app");
  if (!waitUntil([&] { return home->status().state == core::RouterState::Remote; }, std::chrono::seconds(10))) {
    std::abort();
  }
  measureKeys(state, *host, injector);
  home->stop();
  peer->stop();
  home.reset();
  peer.reset();
}
BENCHMARK(KeyOverInMemoryWire)->UseManualTime()->Apply(bench::iterations<20000>);

void KeyOverPeerLink(benchmark::State& state) {
  auto host = std::make_shared<platform::sim::SimHookHost>();
  std::unique_ptr<core::IInputCapture> capture = platform::sim::makeInputCapture(host);
  StampingInjector injector;
  // Declared before the link nodes so that they outlive the network threads
  // that call them.
  std::unique_ptr<core::InputRouter> home;
  std::unique_ptr<core::InputRouter> peer;
  std::atomic<bool> routersReady{false};
  std::atomic<int> online{0};
  auto a = std::make_unique<bench::PeerNode>("alpha");
  auto b = std::make_unique<bench::PeerNode>("beta");
  bench::trustEachOther(*a, *b);
  core::PeerCallbacks ca;
  ca.onMessage = [&](const std::string& from, const core::Message& m) {
    if (routersReady.load(std::memory_order_acquire)) home->onMessage(from, m);
  };
  ca.onPeerConnected = [&](const std::string&) { online.fetch_add(1); };
  core::PeerCallbacks cb;
  cb.onMessage = [&](const std::string& from, const core::Message& m) {
    if (routersReady.load(std::memory_order_acquire)) peer->onMessage(from, m);
  };
  cb.onPeerConnected = [&](const std::string&) { online.fetch_add(1); };

  core::InputRouterCallbacks toB;
  toB.send = [&](const std::string& to, core::Message m) { a->manager->send(to, std::move(m)); };
  core::InputRouterCallbacks toA;
  toA.send = [&](const std::string& to, core::Message m) { b->manager->send(to, std::move(m)); };
  home = std::make_unique<core::InputRouter>(core::Config{}, capture.get(), nullptr, toB, false);
  peer = std::make_unique<core::InputRouter>(core::Config{}, nullptr, &injector, toA, false);
  if (!home->start() || !peer->start()) std::abort();
  routersReady.store(true, std::memory_order_release);

  a->start(std::move(ca));
  b->start(std::move(cb));
  bench::connectAndWait(*a, *b, online);
  home->offerFocus(b->id, "app");
  if (!waitUntil([&] { return home->status().state == core::RouterState::Remote; }, std::chrono::seconds(10))) {
    std::abort();
  }
  measureKeys(state, *host, injector);
  home->stop();
  peer->stop();
  a.reset();  // joins the network threads before the routers go
  b.reset();
}
BENCHMARK(KeyOverPeerLink)->UseManualTime()->Apply(bench::iterations<20000>);

// A controller already remote on "peer", whose sends only count.
struct RemoteRouter {
  uint64_t sent = 0;
  core::InputRouter router{core::Config{}, nullptr, nullptr, callbacks(), false};
  RemoteRouter() {
    router.offerFocus("peer", "app");
    router.onMessage("peer", acceptOf(router.status().epoch));
    if (router.status().state != core::RouterState::Remote) std::abort();
  }
  core::InputRouterCallbacks callbacks() {
    core::InputRouterCallbacks cb;
    cb.send = [this](const std::string&, core::Message m) {
      benchmark::DoNotOptimize(m.fields.data());
      ++sent;
    };
    return cb;
  }
  static core::Message acceptOf(uint64_t epoch) {
    core::Message m(core::MsgType::FocusAccept);
    m.setU64(15, epoch);
    return m;
  }
};

void OnKeyRemote(benchmark::State& state) {
  RemoteRouter r;
  core::KeyEvent ev{core::kKeyboardUsagePage, 0x04, true};
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.router.onKey(ev));
    ev.down = !ev.down;
  }
  state.counters["sent"] = static_cast<double>(r.sent);
}
BENCHMARK(OnKeyRemote);

void OnPointerRemote(benchmark::State& state) {
  // No pointer thread runs here (no capture), so held-back motion stays held:
  // this is the cost of the callback itself, sending or holding back.
  RemoteRouter r;
  core::PointerEvent ev;
  ev.dx = 1;
  for (auto _ : state) benchmark::DoNotOptimize(r.router.onPointer(ev));
  state.counters["sent"] = static_cast<double>(r.sent);
}
BENCHMARK(OnPointerRemote);

}  // namespace
