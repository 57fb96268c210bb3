#pragma once
// One PeerManager as a test drives it: its own data folder, identity, peer
// store, io_context and network thread, and a record of every callback.
//
//   PeerNode a("alpha"), b("beta");
//   a.trust(b); b.trust(a);        // before start: pre-paired stores
//   a.start(); b.start();
//   a.manager().addDialTarget("127.0.0.1", b.port(), true);
//   ASSERT_TRUE(a.waitForState(b.id(), core::PeerState::Online));
//
// or, for a pair that is simply to be online: ASSERT_TRUE(startOnlinePair(a, b)).

#include "zorvane/core/asio.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/message.h"
#include "zorvane/core/peer_manager.h"
#include "zorvane/core/peer_store.h"

namespace zorvane::test {

// Defaults for tests: loopback only, the product's time limits.
core::PeerOptions testPeerOptions();
// The same with a heartbeat no loaded machine outlasts, for a test whose
// sessions must last through its steps and that is not about the
// heartbeat. Two nodes in one process are two network threads: one that
// the machine does not run for 1.5 s is, to the other, a computer that fell
// silent, and the session ends as it should (the link tests hold that).
core::PeerOptions patientPeerOptions();

struct ReceivedMessage {
  std::string peerId;
  core::Message message;
};

// What the published status list said about a peer while a callback about it
// ran: "connected", "disconnected" or "pairing".
struct CallbackView {
  std::string event;
  std::string peerId;
  std::optional<core::PeerStatus> row;  // none: the peer was not listed
};

class PeerNode {
 public:
  explicit PeerNode(std::string name, core::PeerOptions options = testPeerOptions());
  ~PeerNode();
  PeerNode(const PeerNode&) = delete;
  PeerNode& operator=(const PeerNode&) = delete;

  // Before start: store the other node's key (and optionally an address) as paired.
  void trust(const PeerNode& other, const std::string& lastAddress = {});
  void trustKey(const core::PublicKey& key, const std::string& name = {}, const std::string& lastAddress = {});
  // Creates the manager, listens on `port` (0: any) and starts the thread.
  // False when listen fails (the thread is not started). After stop it starts
  // again as a restarted computer: a new manager over the same store.
  bool start(uint16_t port = 0);
  // Stops the manager and joins the network thread. True when the thread ran
  // out of work by itself within 2 s (nothing re-armed after the stop).
  bool stop();

  core::PeerManager& manager() { return *manager_; }
  const std::string& id() const { return id_; }
  const std::string& name() const { return name_; }
  const core::Keypair& identity() const { return identity_; }
  uint16_t port() const { return manager_ ? manager_->listenPort() : 0; }
  const TempDir& dir() const { return dir_; }
  core::PeerOptions& options() { return options_; }
  asio::io_context& io() { return io_; }

  std::optional<core::PeerStatus> status(const std::string& peerId) const;
  bool waitForState(const std::string& peerId, core::PeerState state,
                    std::chrono::milliseconds timeout = kOutcomeWait) const;
  // peers.json as written (read from the file: the store itself belongs to
  // the network thread while it runs).
  bool storeFileHasKey(const core::PublicKey& key) const;

  // Runs f on the network thread and returns its result.
  template <class F>
  auto onIo(F&& f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::forward<F>(f));
    auto result = task.get_future();
    asio::post(io_, [&task] { task(); });
    return result.get();
  }
  // Live connections and registered ones, read on the network thread.
  std::pair<std::size_t, std::size_t> connectionCounts();
  // What the connection registered for peerId has waiting to be written:
  // messages and frames, and their bytes.
  std::optional<std::size_t> queuedItems(const std::string& peerId);
  std::optional<std::size_t> queuedBytes(const std::string& peerId);
  // Whether the connection registered for peerId was dialled by this node.
  std::optional<bool> registeredOutbound(const std::string& peerId);
  // The computer behind each dial target, in the order added: empty until a
  // dial of that target has reached it.
  std::vector<std::string> dialTargetPeerIds();

  // Callback records, copied under the lock.
  std::vector<ReceivedMessage> messages() const;
  std::vector<std::pair<std::string, std::string>> pairingRequests() const;
  std::vector<std::string> connected() const;
  std::vector<std::string> disconnected() const;
  std::vector<CallbackView> callbackViews() const;
  bool waitForPairingRequest(std::chrono::milliseconds timeout = kOutcomeWait) const;
  // Answers the code the status list shows for peerId now, as the user does
  // from the window; false (and nothing sent) when none is shown.
  bool answerShownCode(const std::string& peerId, bool accept = true);
  // The status list turns Online before the connect callback runs, so a test
  // that reads connected() after seeing Online waits for the callback first.
  bool waitForConnectCallback(const std::string& peerId,
                              std::chrono::milliseconds timeout = kOutcomeWait) const;
  // Opens the pairing window for 120 s; true once the manager reports it open.
  bool openPairingWindow();
  bool waitForMessages(std::size_t count, std::chrono::milliseconds timeout = kOutcomeWait) const;

 private:
  std::string name_;
  core::PeerOptions options_;
  TempDir dir_;
  core::Keypair identity_;
  std::string id_;
  core::PeerStore store_;
  asio::io_context io_;
  core::OwnedPeerManager manager_;
  std::thread thread_;
  std::atomic<bool> ioDone_{false};

  mutable std::mutex mutex_;
  std::vector<ReceivedMessage> messages_;
  std::vector<std::pair<std::string, std::string>> pairingRequests_;
  std::vector<std::string> connected_;
  std::vector<std::string> disconnected_;
  std::vector<CallbackView> callbackViews_;
};

// Stores a and b as paired with each other, starts both and has a dial b:
// true once each shows the other Online within the timeout. Keys trusted
// before the call (an attacker's, a third node's) stay trusted.
bool startOnlinePair(PeerNode& a, PeerNode& b, std::chrono::milliseconds timeout = kOutcomeWait);

}  // namespace zorvane::test
