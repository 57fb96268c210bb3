// Clipboard synchronisation end to end: two PeerManagers in one process over
// loopback, paired beforehand, each with its network thread, its simulated
// clipboard and a ClipboardSync wired as the agent wires it (poll and
// messages on the network thread, sends through PeerManager::send).
//
//   ImageAToB  a 512 x 512 image (1 MiB of pixels, 32-bit BGRA as Windows
//              offers it) placed on A's clipboard, then A's poll, until B's
//              clipboard holds it: A reads and converts it, hashes it, sends
//              an offer and 33 chunks over the encrypted link, B reassembles,
//              checks and writes it. Median and p99 in ms.
//   TextAToB   the same for 100 bytes of text: the fixed cost of one item.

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

#include "core/src/clipboard/clipboard_text.h"
#include "core/src/clipboard/rgba_image.h"
#include "platform/sim/clipboard/clip_port.h"
#include "zorvane/core/clipboard_sync.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/message.h"
#include "zorvane/core/peer_manager.h"
#include "zorvane/core/peer_status.h"
#include "zorvane/core/peer_store.h"

#include "bench/support/peer_node.h"
#include "bench/support/run_length.h"

namespace {

using namespace zorvane;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kSide = 512;

// kSide x kSide pixels of 32-bit B, G, R, A in memory (CF_DIBV5's usual
// layout), every pixel the same.
platform::ClipImage bgraImage(uint8_t red) {
  platform::ClipImage image;
  platform::ClipImageSpec& s = image.spec;
  s.width = kSide;
  s.height = kSide;
  s.bitsPerPixel = 32;
  s.bytesPerRow = 4 * kSide;
  s.redMask = 0x00FF0000;
  s.greenMask = 0x0000FF00;
  s.blueMask = 0x000000FF;
  s.alphaMask = 0xFF000000;
  s.redShift = platform::maskShift(s.redMask);
  s.greenShift = platform::maskShift(s.greenMask);
  s.blueShift = platform::maskShift(s.blueMask);
  s.alphaShift = platform::maskShift(s.alphaMask);
  image.data.resize(std::size_t{4} * kSide * kSide);
  for (std::size_t i = 0; i < image.data.size(); i += 4) {
    image.data[i] = 0x80;
    image.data[i + 1] = 0x40;
    image.data[i + 2] = red;
    image.data[i + 3] = 0xFF;
  }
  return image;
}

// A peer node with clipboard synchronisation over a simulated clipboard.
struct Node {
  explicit Node(const std::string& name)
      : peer(name), sim(std::make_shared<platform::sim::SimClipboard>()),
        clipboard(platform::sim::makeSimClipboard(sim)) {}
  ~Node() {
    peer.stop();  // the network thread calls into sync
    sync.reset();
  }
  void start(std::atomic<int>& online, std::atomic<uint64_t>& applied) {
    core::PeerCallbacks callbacks;
    callbacks.onMessage = [this, &applied](const std::string& from, const core::Message& m) {
      sync->onMessage(from, m);
      if (m.type == core::MsgType::ClipChunk) applied.store(sync->stats().received, std::memory_order_release);
    };
    callbacks.onPeerConnected = [this, &online](const std::string& id) {
      sync->onPeerConnected(id);
      online.fetch_add(1);
    };
    callbacks.onPeerDisconnected = [this](const std::string& id) { sync->onPeerDisconnected(id); };

    core::ClipboardSyncCallbacks syncCallbacks;
    syncCallbacks.send = [this](const std::string& to, core::Message m) { peer.manager->send(to, std::move(m)); };
    syncCallbacks.onlinePeers = [this] {
      std::vector<std::string> ids;
      for (const core::PeerStatus& p : peer.manager->peers()) {
        if (p.state == core::PeerState::Online) ids.push_back(p.peerId);
      }
      return ids;
    };
    core::ClipboardSettings settings;
    settings.enabled = true;
    settings.images = true;
    settings.maxBytes = 2 * 1024 * 1024;  // the image's item is 8 bytes over 1 MiB
    sync = std::make_unique<core::ClipboardSync>(clipboard.get(), peer.id, std::move(syncCallbacks), settings);

    peer.start(std::move(callbacks));
  }
  // The 300 ms timer's work, on the network thread.
  void pollOnNetworkThread() {
    asio::post(peer.io, [this] { sync->poll(); });
  }

  bench::PeerNode peer;
  std::shared_ptr<platform::sim::SimClipboard> sim;
  std::unique_ptr<core::IClipboard> clipboard;
  std::unique_ptr<core::ClipboardSync> sync;
};

struct Link {
  Link() : a("alpha"), b("beta") {
    bench::trustEachOther(a.peer, b.peer);
    a.start(online, appliedAtA);
    b.start(online, appliedAtB);
    bench::connectAndWait(a.peer, b.peer, online);
  }

  // Places content on A's clipboard, polls A and waits until B applied one
  // more item; the time that took.
  double copyAndWait(platform::sim::SimClipboardContent content) {
    const uint64_t before = appliedAtB.load(std::memory_order_acquire);
    const auto start = Clock::now();
    a.sim->place(std::move(content));
    a.pollOnNetworkThread();
    const auto deadline = start + std::chrono::seconds(10);
    while (appliedAtB.load(std::memory_order_acquire) == before) {
      if (Clock::now() > deadline) std::abort();
      std::this_thread::yield();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

  Node a, b;
  std::atomic<int> online{0};
  std::atomic<uint64_t> appliedAtA{0};
  std::atomic<uint64_t> appliedAtB{0};
};

Link& link() {
  static Link* l = new Link();  // lives for the process; its threads end with it
  return *l;
}

void report(benchmark::State& state, std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return;
  state.counters["median_ms"] = samples[samples.size() / 2];
  state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  state.counters["max_ms"] = samples.back();
}

void ImageAToB(benchmark::State& state) {
  Link& l = link();
  std::vector<double> samples;
  uint8_t shade = 0;
  for (auto _ : state) {
    // A new picture every time, so that each is a new item.
    ++shade;
    platform::sim::SimClipboardContent content;
    content.image = bgraImage(shade);
    const double ms = l.copyAndWait(std::move(content));
    samples.push_back(ms);
    state.SetIterationTime(ms / 1e3);
  }
  state.SetBytesProcessed(state.iterations() * (8 + int64_t{kSide} * kSide * 4));
  report(state, samples);
  const std::optional<core::ClipboardItem> atB = l.b.clipboard->read(true, UINT64_MAX);
  if (!atB || *atB != *l.a.clipboard->read(true, UINT64_MAX)) state.SkipWithError("B does not hold A's image");
}
BENCHMARK(ImageAToB)->UseManualTime()->Apply(bench::iterations<200>)->Unit(benchmark::kMillisecond);

void TextAToB(benchmark::State& state) {
  Link& l = link();
  std::vector<double> samples;
  uint64_t n = 0;
  for (auto _ : state) {
    platform::sim::SimClipboardContent content;
    std::string text = "text " + std::to_string(++n);
    text.resize(100, '.');
    content.text = platform::utf8ToUtf16(text);
    const double ms = l.copyAndWait(std::move(content));
    samples.push_back(ms);
    state.SetIterationTime(ms / 1e3);
  }
  report(state, samples);
}
BENCHMARK(TextAToB)->UseManualTime()->Apply(bench::iterations<1000>)->Unit(benchmark::kMillisecond);

}  // namespace
