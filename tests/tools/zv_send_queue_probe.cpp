// Test equipment for a figure, not a test: what one computer's memory does
// while it copies clipboard items for a paired peer that keeps its link
// alive (a Ping twice a second) but never reads. The sender is a PeerManager
// and a ClipboardSync over a simulated clipboard, as the agent wires them;
// the peer is a hand-driven client of the link (tests/support/peer/raw_peer.h).
//
//   zv_send_queue_probe [items] [bytes]     (default: 20 items of 1 MB)
//
// Prints the heap in use (mallinfo2) and the resident set after each copy,
// when and why the link ended, and both figures 3 s after the last copy.
// Meaningful in a build without sanitizers (the plain preset).

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/sim/clipboard/clip_port.h"
#include "tests/support/peer/raw_peer.h"
#include "zorvane/core/clipboard_sync.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_manager.h"
#include "zorvane/core/peer_store.h"

namespace {

using namespace zorvane;
using namespace std::chrono_literals;

double heapMb() { return static_cast<double>(mallinfo2().uordblks) / (1 << 20); }

double rssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::atoi(argv[1]) : 20;
  const std::size_t bytes = argc > 2 ? static_cast<std::size_t>(std::atoll(argv[2])) : 1 << 20;
  core::cryptoInit();
  char folder[] = "/tmp/zv_send_queue_probe.XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 2;

  // The quiet peer's key is trusted by the sender.
  const core::Keypair quiet = core::generateKeypair();
  const std::string quietId = core::peerIdFromPublicKey(quiet.publicKey.data());
  const core::Keypair self = core::generateKeypair();
  core::PeerStore store(folder);
  core::PeerRecord record;
  record.publicKey = quiet.publicKey;
  record.name = "quiet";
  if (!store.upsert(record)) return 2;

  std::atomic<bool> ended{false};
  std::atomic<int64_t> endedAtMs{0};
  const auto start = std::chrono::steady_clock::now();
  const auto sinceStartMs = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  core::PeerCallbacks callbacks;
  callbacks.onPeerDisconnected = [&](const std::string&) {
    endedAtMs = sinceStartMs();
    ended = true;
  };
  core::PeerOptions options;
  options.loopbackOnly = true;
  asio::io_context io;
  core::OwnedPeerManager manager(core::PeerManager::create(io, self, &store, "sender", false, callbacks, options));
  if (!manager->listen(0)) return 2;
  std::thread network([&] { io.run(); });

  auto sim = std::make_shared<platform::sim::SimClipboard>();
  std::unique_ptr<core::IClipboard> clipboard = platform::sim::makeSimClipboard(sim);
  core::ClipboardSyncCallbacks syncCallbacks;
  syncCallbacks.send = [&](const std::string& peer, core::Message m) { manager->send(peer, std::move(m)); };
  syncCallbacks.onlinePeers = [&] { return ended ? std::vector<std::string>{} : std::vector<std::string>{quietId}; };
  core::ClipboardSettings settings;
  settings.enabled = true;
  settings.maxBytes = static_cast<uint32_t>(bytes + 16);
  core::ClipboardSync sync(clipboard.get(), core::peerIdFromPublicKey(self.publicKey.data()), syncCallbacks, settings);

  test::RawPeer raw;
  if (!raw.connect(manager->listenPort()) || !raw.handshake(quiet, test::peerPrologue())) return 2;
  core::Message hello(core::MsgType::Hello);
  hello.setString(1, "1").setString(3, "quiet");
  if (!raw.sendMessage(hello)) return 2;
  std::atomic<bool> pinging{true};
  std::thread pinger([&] {
    for (uint64_t t = 1; pinging; ++t) {
      core::Message ping(core::MsgType::Ping);
      ping.setU64(20, t);
      if (!raw.sendMessage(ping)) return;
      std::this_thread::sleep_for(500ms);
    }
  });
  std::this_thread::sleep_for(500ms);
  std::printf("before: heap %.1f MB, rss %.1f MB\n", heapMb(), rssMb());
  for (int i = 0; i < items; ++i) {
    platform::sim::SimClipboardContent content;
    content.text = std::u16string(bytes, static_cast<char16_t>('a' + i % 26));
    sim->place(std::move(content));
    sync.poll();
    std::this_thread::sleep_for(100ms);
    std::printf("copy %2d: heap %.1f MB, rss %.1f MB%s\n", i + 1, heapMb(), rssMb(), ended ? " (link ended)" : "");
  }
  std::this_thread::sleep_for(3s);
  std::printf("3 s after the last copy: heap %.1f MB, rss %.1f MB\n", heapMb(), rssMb());
  if (ended) {
    std::printf("the link ended %.1f s after the start\n", static_cast<double>(endedAtMs) / 1000);
    for (const core::LogEntry& entry : core::Logger::instance().recent(core::Logger::kRingSize)) {
      if (entry.message.find("ended: ") != std::string::npos) std::printf("  %s\n", entry.message.c_str());
    }
  } else {
    std::printf("the link is still up\n");
  }
  pinging = false;
  pinger.join();
  manager.reset();
  io.stop();
  network.join();
  std::string command = std::string("rm -rf ") + folder;
  (void)std::system(command.c_str());
  return 0;
}
