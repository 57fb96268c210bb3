// The peer link between two PeerManagers in one process over loopback, each
// with its own network thread, paired beforehand:
//   RoundTrip      a small priority message (Key) sent by a, echoed by b's
//                  message callback, back at a: median and p99 in us
//   KeyStream      one-way Key messages per second
//   ClipChunks     one-way ClipChunk throughput (32 KiB as the clipboard
//                  sends them, and the largest chunk a frame can carry)

#include <benchmark/benchmark.h>

#include "zorvane/core/asio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zorvane/core/crypto.h"
#include "zorvane/core/message.h"
#include "zorvane/core/peer_manager.h"
#include "zorvane/core/peer_store.h"

#include "bench/support/peer_node.h"

namespace {

using namespace zorvane;
using Clock = std::chrono::steady_clock;

// One paired, online pair for every benchmark of the run.
struct Link {
  Link() : a("alpha"), b("beta") {
    bench::trustEachOther(a, b);

    core::PeerCallbacks ca;
    ca.onMessage = [this](const std::string&, const core::Message& m) {
      if (m.type == core::MsgType::Key) echoes.fetch_add(1, std::memory_order_release);
    };
    ca.onPeerConnected = [this](const std::string&) { online.fetch_add(1); };
    core::PeerCallbacks cb;
    cb.onMessage = [this](const std::string& from, const core::Message& m) {
      if (echo.load(std::memory_order_relaxed)) {
        b.manager->send(from, m);
      } else if (m.type == core::MsgType::ClipChunk) {
        bytes.fetch_add(m.fields.empty() ? 0 : m.fields[0].value.size(), std::memory_order_release);
        received.fetch_add(1, std::memory_order_release);
      } else {
        received.fetch_add(1, std::memory_order_release);
      }
    };
    cb.onPeerConnected = [this](const std::string&) { online.fetch_add(1); };
    a.start(std::move(ca));
    b.start(std::move(cb));
    bench::connectAndWait(a, b, online);
  }

  // Waits until b has counted `target` messages.
  void awaitReceived(uint64_t target) {
    while (received.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }

  bench::PeerNode a, b;
  std::atomic<int> online{0};
  std::atomic<bool> echo{false};
  std::atomic<uint64_t> echoes{0};
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> bytes{0};
};

Link& link() {
  static Link* l = new Link();  // lives for the process; its threads end with it
  return *l;
}

void RoundTrip(benchmark::State& state) {
  Link& l = link();
  l.echo = true;
  core::Message key(core::MsgType::Key);
  key.setU64(1, 0x41).setU64(2, 1).setU64(15, 7);
  std::vector<double> samples;
  for (auto _ : state) {
    const uint64_t before = l.echoes.load(std::memory_order_acquire);
    const auto start = Clock::now();
    l.a.manager->send(l.b.id, key);
    while (l.echoes.load(std::memory_order_acquire) == before) {
    }
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    samples.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  l.echo = false;
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  }
}
BENCHMARK(RoundTrip)->UseManualTime()->Iterations(20000);

void KeyStream(benchmark::State& state) {
  Link& l = link();
  const int batch = static_cast<int>(state.range(0));
  core::Message key(core::MsgType::Key);
  key.setU64(1, 0x41).setU64(2, 1).setU64(15, 7);
  for (auto _ : state) {
    const uint64_t target = l.received.load() + static_cast<uint64_t>(batch);
    for (int i = 0; i < batch; ++i) l.a.manager->send(l.b.id, key);
    l.awaitReceived(target);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(KeyStream)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void ClipChunks(benchmark::State& state) {
  Link& l = link();
  const auto chunkBytes = static_cast<std::size_t>(state.range(0));
  const int batch = 256;
  core::Message chunk(core::MsgType::ClipChunk);
  chunk.setBytes(44, std::vector<uint8_t>(chunkBytes, 0x5A));
  for (auto _ : state) {
    const uint64_t target = l.received.load() + batch;
    for (int i = 0; i < batch; ++i) l.a.manager->send(l.b.id, chunk);
    l.awaitReceived(target);
  }
  state.SetBytesProcessed(state.iterations() * batch * static_cast<int64_t>(chunkBytes));
}
// 65508 value bytes make the largest message a frame carries (65519 encoded).
BENCHMARK(ClipChunks)->Arg(32768)->Arg(65508)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
