// One side of the benchmarks that measure across the peer link: a
// PeerManager with its own data folder and network thread, listening on an
// ephemeral loopback port. Benchmarks abort on a set-up failure: there is no
// figure to give without a link.
#pragma once

#include "zorvane/core/asio.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <stdlib.h>

#include "zorvane/core/crypto.h"
#include "zorvane/core/peer_manager.h"
#include "zorvane/core/peer_store.h"

namespace zorvane::bench {

class PeerNode {
 public:
  explicit PeerNode(const std::string& name)
      : dir(makeDir()), identity(core::generateKeypair()),
        id(core::peerIdFromPublicKey(identity.publicKey.data())), store(dir), displayName(name) {}
  PeerNode(const PeerNode&) = delete;
  PeerNode& operator=(const PeerNode&) = delete;
  ~PeerNode() {
    stop();
    manager.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void start(core::PeerCallbacks callbacks) {
    core::PeerOptions options;
    options.loopbackOnly = true;
    manager = core::OwnedPeerManager(
        core::PeerManager::create(io, identity, &store, displayName, false, std::move(callbacks), options));
    if (!manager->listen(0)) std::abort();
    thread = std::thread([this] { io.run(); });
  }

  // Joins the network thread; whatever its callbacks reach must outlive this.
  void stop() {
    if (!thread.joinable()) return;
    manager->stop();
    // Lets the close frames go out before the loop ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    io.stop();
    thread.join();
  }

  std::filesystem::path dir;
  core::Keypair identity;
  std::string id;
  core::PeerStore store;
  std::string displayName;
  asio::io_context io;
  core::OwnedPeerManager manager;
  std::thread thread;

 private:
  static std::filesystem::path makeDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zvbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }
};

// Before start: each node stores the other as paired.
inline void trustEachOther(PeerNode& a, PeerNode& b) {
  core::PeerRecord ra, rb;
  ra.publicKey = b.identity.publicKey;
  rb.publicKey = a.identity.publicKey;
  if (!a.store.upsert(ra) || !b.store.upsert(rb)) std::abort();
}

// After start: a dials b; `online` is what the nodes' onPeerConnected
// callbacks count, so both sides have reported the link when it reaches 2.
inline void connectAndWait(PeerNode& a, PeerNode& b, const std::atomic<int>& online) {
  a.manager->addDialTarget("127.0.0.1", b.manager->listenPort(), true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (online.load() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (online.load() < 2) std::abort();
}

}  // namespace zorvane::bench
