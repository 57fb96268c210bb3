#pragma once
// What a connection is given by its manager: who we are, the peer store, the
// options and the callbacks, the pairing window, and what a connection
// tells its manager. It lives inside the manager's state; a
// connection reaches it through a weak pointer that shares the manager's
// ownership, so holding it keeps the manager alive and a connection that
// outlives its manager finds nothing and only winds down.
//
// Network thread only, except pairingDeadline and listenPort (atomics other
// threads read).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/src/peer/refusals.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/peer_manager.h"

namespace zorvane::core {

class Conn;
class PeerStore;

struct ConnContext {
  ConnContext(const Keypair& id, PeerStore* peerStore, std::string name, bool isInputSource,
              PeerCallbacks peerCallbacks, PeerOptions peerOptions)
      : identity(id),
        selfId(peerIdFromPublicKey(identity.publicKey.data())),
        store(peerStore),
        displayName(std::move(name)),
        inputSource(isInputSource),
        callbacks(std::move(peerCallbacks)),
        options(std::move(peerOptions)) {}

  const Keypair identity;
  const std::string selfId;
  PeerStore* const store;  // may be null (then nothing is stored)
  const std::string displayName;
  const bool inputSource;
  const PeerCallbacks callbacks;
  const PeerOptions options;
  std::atomic<int64_t> pairingDeadline{0};  // steady ns; the window is open while now < it
  std::atomic<uint16_t> listenPort{0};      // Hello tag 6

  // Computers that said they do not know this one (network thread).
  Refusals refusals;

  bool pairingWindowOpen(int64_t now) const { return now < pairingDeadline.load(std::memory_order_relaxed); }

  // The manager's side, set once by the manager before any connection exists.
  // A finished handshake: the connection is registered under its peer id.
  std::function<void(const std::shared_ptr<Conn>&)> registerConn;
  // The connection closed (it is unregistered and forgotten).
  std::function<void(const std::shared_ptr<Conn>&, const std::string& reason)> connClosed;
  // Something shown in the status list changed.
  std::function<void()> publishStatus;
  // A dial learned (from the handshake's second message) which computer it
  // reached: true when a pairing session with it is already registered, so
  // the dial is given up before it could replace the session whose code the
  // users compare. The dial's target then knows the peer and waits while
  // that session lives.
  std::function<bool(const Conn&)> pairingSessionExists;
  // A paired computer's Hello arrived: it proved its key on a connection
  // that reached it at address (its IP and the port it listens on).
  std::function<void(const std::string& peerId, const std::string& address)> sessionVerified;
};

}  // namespace zorvane::core
