#pragma once
// The state PeerManager owns. Only the network thread touches it, except
// status (under statusMutex) and the context's atomics, which other threads
// read, and the outbox, which they fill.

#include "zorvane/core/asio.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/src/peer/conn_context.h"
#include "core/src/peer/dial_target.h"
#include "core/src/peer/listener_options.h"
#include "core/src/peer/send_outbox.h"
#include "core/src/peer/store_notices.h"
#include "zorvane/core/peer_manager.h"
#include "zorvane/core/peer_status.h"

namespace zorvane::core {

class PeerStore;

struct PeerManagerState {
  PeerManagerState(asio::io_context& io, const Keypair& identity, PeerStore* store, std::string displayName,
                   bool inputSource, PeerCallbacks callbacks, PeerOptions options,
                   std::unique_ptr<IListenerOptions> listener)
      : ioContext(io),
        context(identity, store, std::move(displayName), inputSource, std::move(callbacks), std::move(options)),
        listenerOptions(std::move(listener)),
        tickTimer(io) {}

  asio::io_context& ioContext;
  // What every connection is given (identity, store, options, callbacks).
  ConnContext context;
  std::unique_ptr<IListenerOptions> listenerOptions;
  // Shared so that an accept completing after the acceptor was replaced can
  // tell it belongs to the old one.
  std::shared_ptr<asio::ip::tcp::acceptor> acceptor;
  bool accepting = false;  // an accept is in flight
  asio::steady_timer tickTimer;
  int64_t lastTickNs = 0;  // when the tick last ran; 0 before the first
  std::set<std::shared_ptr<Conn>> conns;  // every live connection, handshaking or not
  std::map<std::string, std::shared_ptr<Conn>> connsById;  // the registered one per peer id
  std::vector<DialTarget> dialTargets;
  // Forgets that peers.json did not take yet.
  UnsavedForgets unsavedForgets;
  bool stopping = false;
  // Messages on their way from other threads (any thread).
  SendOutbox outbox;
  mutable std::mutex statusMutex;
  std::vector<PeerStatus> status;  // guarded by statusMutex
};

template <typename Handler>
void PeerManager::postOperation(Handler&& handler) {
  state_->outbox.seal();
  asio::post(state_->ioContext, std::forward<Handler>(handler));
}

}  // namespace zorvane::core
