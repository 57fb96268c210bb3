#pragma once
// The peer link: every TCP connection between this computer and the other
// computers running Zorvane. It listens and dials, runs a Noise XX handshake
// on each connection, pairs unknown computers once both users confirm the same
// 6-digit code, keeps paired sessions alive with Pings, and hands the messages
// of paired peers to the agent through PeerCallbacks.
//
// Threads: one thread runs the io_context; every handler, the 100 ms tick and
// all posted work run there. create and listen run on the caller's thread
// before that thread starts. The other operations post their work and return
// at once, so any thread may call them; peers() and pairingModeActive() read
// published values. The manager is held by shared pointers and kept alive by
// its own pending work (the tick, posted operations); connections refer to it
// weakly. So a manager that is given up (say after a failed listen) must be
// stopped before it is dropped, or its queued tick would keep it running and
// dialling once the io_context runs: its owner holds it in an
// OwnedPeerManager, whose destructor stops it.

#include "zorvane/core/asio.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "zorvane/core/message.h"
#include "zorvane/core/peer_status.h"

namespace zorvane::core {

struct Keypair;
class PeerStore;
class Conn;
struct ConnContext;
struct DialTarget;
struct PeerManagerState;

// All are called on the network thread; an empty one is not called.
// The three about a peer's state run after the status list was published, so
// peers() read from one of them already shows that state.
struct PeerCallbacks {
  // A message from a paired peer that the link does not consume itself.
  std::function<void(const std::string& peerId, const Message& message)> onMessage;
  // The first Hello of a paired session arrived; again when a second
  // connection between the two replaced the session's (the peer's Hello on
  // it arrived), as what was sent on the replaced one may be lost.
  std::function<void(const std::string& peerId)> onPeerConnected;
  // A registered session that had announced itself ended.
  std::function<void(const std::string& peerId)> onPeerDisconnected;
  // An unpaired computer is pairing with this one: its code is shown from now
  // until that connection ends. Called once both computers settled on the
  // connection (the other one said Hello and answered a Ping on it), so two
  // computers dialling each other at once show one code, not one per dial.
  std::function<void(const std::string& peerId, const std::string& code)> onPairingRequest;
  // What the user must be told about peers.json, already logged: a pairing,
  // a forget or a peer's new name or address that could not be saved (error
  // true, with the file and the reason), or a forget saved after all.
  std::function<void(const std::string& text, bool error)> onStoreNotice;
};

struct PeerOptions {
  int64_t pingMs = 500;         // Ping interval per connection
  int64_t heartbeatMs = 1500;   // silence after which a connection is closed
  int64_t handshakeMs = 3000;   // limit for the handshake, from the connection's creation
  bool allowAnyAddress = false; // accept connections from any remote address
  bool loopbackOnly = false;    // listen on 127.0.0.1 only
  std::string platform;         // Hello tag 7
  std::string appVersion = "0.0.1";  // Hello tag 4
  // A computer that says it does not know this one is redialled at a wait
  // that doubles from 500 ms up to this (see refusals.h).
  int64_t refusedRedialMaxMs = 30000;
  // Its beacon starts that wait over when nothing was heard of it for longer
  // than this (it restarted or came back to the network).
  int64_t beaconSilenceMs = 10000;
};

// True for loopback, link-local and private-range addresses (IPv4 10/8,
// 127/8, 172.16/12, 192.168/16, 169.254/16; IPv6 ::1, fe80::/10, fc00::/7 and
// IPv4-mapped forms of the IPv4 ranges). Host names and unparsable text are
// not private.
bool isPrivateAddress(const std::string& addressText);

class PeerManager : public std::enable_shared_from_this<PeerManager> {
 public:
  static std::shared_ptr<PeerManager> create(asio::io_context& ioContext, const Keypair& identity,
                                             PeerStore* store, std::string displayName,
                                             bool inputSource, PeerCallbacks callbacks,
                                             PeerOptions options);
  ~PeerManager();
  PeerManager(const PeerManager&) = delete;
  PeerManager& operator=(const PeerManager&) = delete;

  // On the caller's thread, before the network thread runs. Port 0 lets the
  // system choose; listenPort() then tells which.
  bool listen(uint16_t port);
  // Any thread. 0 until listen succeeds.
  uint16_t listenPort() const;
  const std::string& selfId() const { return selfId_; }

  // Posted to the network thread; return at once.
  void addDialTarget(const std::string& host, uint16_t port, bool keep);
  // A beacon of the computer peerId (its claim, proven only by a dial) names
  // host and port. A target added with keep false counts as one of these
  // with no id. Anyone on the LAN can send beacons, so the targets they give
  // are bounded (dial_target.h): those of a paired computer are always
  // dialled, those of other computers only while they are among the newest
  // heard; a target dropped for a newer one ends its dial in flight. The
  // address where a paired computer last proved its key in a session is
  // never dropped for beacons.
  void addBeaconTarget(const std::string& peerId, const std::string& host, uint16_t port);
  // Opening the window also ends the waits before redialling computers that
  // refused this one, so pairing again starts at once.
  void setPairingMode(bool on, uint64_t seconds);
  // The user's answer to the code shown for peerId: it applies only while
  // that code is the one shown, so an answer given to an earlier session's
  // code never confirms a later one.
  void confirmPairing(const std::string& peerId, const std::string& code, bool accept);
  // True says only that the work was posted.
  bool send(const std::string& peerId, Message message);
  void broadcast(Message message);
  // Removes the peer from peers.json and ends its session. When the file
  // cannot be written the peer stays refused all the same, the user is told
  // (onStoreNotice), and the removal is written again until it is stored.
  void forgetPeer(const std::string& peerId);
  void stop();

  // Any thread.
  bool pairingModeActive() const;
  std::vector<PeerStatus> peers() const;

 private:
  friend struct PeerManagerTestAccess;

  PeerManager(asio::io_context& ioContext, const Keypair& identity, PeerStore* store,
              std::string displayName, bool inputSource, PeerCallbacks callbacks,
              PeerOptions options);

  // Posts an operation of another thread in order with the messages sent
  // before and after it (see send_outbox.h).
  template <typename Handler>
  void postOperation(Handler&& handler);
  void startAccept();
  void onAccept(const std::shared_ptr<asio::ip::tcp::acceptor>& acceptor,
                const std::error_code& error, asio::ip::tcp::socket socket);
  std::shared_ptr<Conn> dial(const std::string& host, uint16_t port);
  // What connections are given; see conn_context.h.
  std::weak_ptr<ConnContext> connContext();
  void onTick();
  void armTick();

  void seedDialTargets();
  DialTarget* findTarget(const std::string& host, uint16_t port);
  void addTargetNow(const std::string& host, uint16_t port, bool keep, const std::string& beaconId);
  // A paired computer proved its key in a session at address ("host:port",
  // the port it listens on): that is its verified dial target from now on.
  void onSessionVerified(const std::string& peerId, const std::string& address);
  void boundBeaconTargets(const std::string& group);
  std::string beaconGroup(const DialTarget& target) const;
  void dialStep(int64_t now);
  void pruneDialTargets();
  void onDialRegistered(const Conn& conn);
  void onDialFailed(const Conn& conn);

  void registerConn(const std::shared_ptr<Conn>& conn);
  bool pairingSessionExists(const Conn& dialled);
  void onConnClosed(const std::shared_ptr<Conn>& conn, const std::string& reason);
  void publishStatus();

  std::unique_ptr<PeerManagerState> state_;
  std::string selfId_;
};

// The owner's handle on a PeerManager: dropping it (or reset) stops the
// manager, so its queued work finds it stopped. Declare it after the
// io_context it runs on, so it is destroyed first.
class OwnedPeerManager {
 public:
  OwnedPeerManager() = default;
  explicit OwnedPeerManager(std::shared_ptr<PeerManager> manager) : manager_(std::move(manager)) {}
  ~OwnedPeerManager() { reset(); }
  OwnedPeerManager(OwnedPeerManager&& other) noexcept = default;
  OwnedPeerManager& operator=(OwnedPeerManager&& other) noexcept {
    if (this != &other) {
      reset();
      manager_ = std::move(other.manager_);
    }
    return *this;
  }
  OwnedPeerManager(const OwnedPeerManager&) = delete;
  OwnedPeerManager& operator=(const OwnedPeerManager&) = delete;

  void reset() {
    if (manager_) manager_->stop();
    manager_.reset();
  }
  explicit operator bool() const { return manager_ != nullptr; }
  PeerManager* get() const { return manager_.get(); }
  PeerManager* operator->() const { return manager_.get(); }
  PeerManager& operator*() const { return *manager_; }

 private:
  std::shared_ptr<PeerManager> manager_;
};

}  // namespace zorvane::core
