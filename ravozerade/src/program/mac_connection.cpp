/*
 * Keeps the receiver's link to the Mac going on the io_context. connectAttempt resolves the host
 * when it is not an address literal, and connectTo hands the endpoints to staggeredConnect.
 * onConnected then wraps the winning socket in a SecureLink, whose callbacks lead to
 * onAuthenticated and onClosed. Every failure, and every close that does not end the program, goes
 * through retryAfter back to connectAttempt. activeLink_ is shared across threads under
 * linkMutex_, and the shutdown calls post their work to the network thread, so a marker posted by
 * waitShutDown shows when that work has run.
 */
#include "ravozerade/src/program/mac_connection.h"

#include <utility>

#include "ravozerade/src/link/deadline_text.h"
#include "ravozerade/src/link/silence_deadline.h"
#include "ravozerade/src/link/staggered_connect.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_status.h"

namespace zorvane::ravozerade {

// The time text comes from deadlineText, as in "the handshake did not finish within 10 s" for
// 10000 ms.
std::string handshakeTimeoutReason(std::chrono::milliseconds deadline) {
  return "the handshake did not finish within " + deadlineText(deadline);
}

// The resolver of one attempt; the pending resolution holds it, so it lives
// exactly as long as the resolution.
struct MacConnection::Attempt {
  explicit Attempt(asio::io_context& io) : resolver(io) {}
  asio::ip::tcp::resolver resolver;
};

MacConnection::MacConnection(asio::io_context& io, ReceiverState& state, std::string host, uint16_t port,
                             const core::Keypair& identity, const core::PeerStore& peers, ConnectionHooks hooks,
                             LinkDeadlines deadlines)
    : io_(io),
      state_(state),
      host_(std::move(host)),
      port_(port),
      identity_(identity),
      peers_(peers),
      hooks_(std::move(hooks)),
      deadlines_(deadlines),
      reconnectTimer_(io),
      handshakeTimer_(io) {}

void MacConnection::connectAttempt() {
  if (state_.stop.load()) return;
  // An address needs no lookup; a name is resolved by Asio's own resolver
  // thread, so a slow name server never holds up the network thread.
  std::error_code notAnAddress;
  const asio::ip::address address = asio::ip::make_address(host_, notAnAddress);
  if (!notAnAddress) {
    connectTo({asio::ip::tcp::endpoint(address, port_)});
    return;
  }
  // The shared_ptr captured by the handler keeps the resolver alive until the resolution
  // completes; the handler also captures this, which the connection must outlive.
  auto attempt = std::make_shared<Attempt>(io_);
  attempt->resolver.async_resolve(
      host_, std::to_string(port_), asio::ip::resolver_base::flags(),
      [this, attempt](const std::error_code& error, const asio::ip::tcp::resolver::results_type& results) {
        if (!error && !results.empty()) {
          std::vector<asio::ip::tcp::endpoint> endpoints;
          for (const auto& entry : results) endpoints.push_back(entry.endpoint());
          connectTo(endpoints);
          return;
        }
        setStatus("cannot resolve " + host_);
        retryAfter(kRetryDelay);
      });
}

void MacConnection::connectTo(const std::vector<asio::ip::tcp::endpoint>& endpoints) {
  staggeredConnect(io_.get_executor(), endpoints, {deadlines_.connect, kNextAddressHeadStart},
                   [this](const std::error_code& error, asio::ip::tcp::socket socket) {
                     onConnected(error, std::move(socket));
                   });
}

void MacConnection::onConnected(const std::error_code& error, asio::ip::tcp::socket socket) {
  if (error) {
    setStatus("waiting for the Mac (" + error.message() + ")");
    // Until some link of this run has authenticated, a failed connect is retried after 250 ms;
    // from then on after 1000 ms.
    retryAfter(state_.authenticatedOnce.load() ? kRetryDelay : kFirstConnectRetryDelay);
    return;
  }
  std::error_code unknown;
  const asio::ip::tcp::endpoint remote = socket.remote_endpoint(unknown);
  linkAddress_ = unknown ? std::nullopt : std::optional<asio::ip::address>(remote.address());
  if (core::Status keepalive = setSilenceDeadline(socket, deadlines_.probeAfter, deadlines_.silence); !keepalive) {
    // The link still works; only a vanished Mac goes unnoticed for longer.
    core::log(core::LogLevel::Warn, "ravozerade", "no deadline for a silent link: " + keepalive.error());
  }
  SecureLinkCallbacks callbacks;
  callbacks.isPaired = [this](const std::array<uint8_t, 32>& key) {
    return peers_.findByPublicKey(key.data()) != nullptr;
  };
  callbacks.onAuthenticated = [this](const std::array<uint8_t, 32>& key) { onAuthenticated(key); };
  callbacks.onMessage = [this](std::span<const uint8_t> message) {
    if (hooks_.onMessage) hooks_.onMessage(message);
  };
  callbacks.onClosed = [this](const std::string& reason) { onClosed(reason); };
  auto link = SecureLink::create(std::move(socket), false, identity_, std::move(callbacks), deadlines_.frame);
  {
    // currentLink and the shutdown calls read activeLink_ from other threads, hence the lock; the
    // previous link is replaced, not cleared.
    std::lock_guard lock(linkMutex_);
    activeLink_ = link;
  }
  armHandshakeDeadline(link);
  link->start();
}

void MacConnection::armHandshakeDeadline(const std::shared_ptr<SecureLink>& link) {
  // Re-arming cancels the previous link's wait; a completion already queued
  // finds its link closed, and close() is idempotent.
  handshakeTimer_.expires_after(deadlines_.handshake);
  // The weak pointer keeps the timer from holding the link alive; a cancelled wait (by
  // onAuthenticated, re-arming or postCancelRetry) arrives with an error and does nothing.
  handshakeTimer_.async_wait([this, weak = std::weak_ptr<SecureLink>(link)](const std::error_code& error) {
    if (error) return;
    const std::shared_ptr<SecureLink> stalled = weak.lock();
    // Authenticated just before the time-out ran: nothing to do.
    if (stalled && !stalled->established()) stalled->close(handshakeTimeoutReason(deadlines_.handshake));
  });
}

void MacConnection::onAuthenticated(const std::array<uint8_t, 32>& key) {
  handshakeTimer_.cancel();
  state_.authenticatedOnce.exchange(true);
  std::string text;
  {
    // The peer is looked up and the status written under state_.mutex; the hook is called after
    // the lock is released, as in setStatus.
    std::lock_guard lock(state_.mutex);
    const core::PeerRecord* record = peers_.findByPublicKey(key.data());
    text = "connected to " + (record != nullptr && !record->name.empty()
                                  ? record->name
                                  : core::shortPeerId(core::peerIdFromPublicKey(key.data())));
    state_.status = text;
  }
  if (hooks_.onStatus) hooks_.onStatus(text);
}

void MacConnection::onClosed(const std::string& reason) {
  {
    // Taking and releasing the mutex before notifying means a waitShutDown that has just tested
    // its condition is already waiting, so the wake-up is not lost.
    std::lock_guard lock(shutDownMutex_);
  }
  shutDownChanged_.notify_all();
  if (hooks_.stopUdpAudio) hooks_.stopUdpAudio();
  // Only an orderly close after some authentication ends the program; a close before any
  // authentication, or with any other reason, reconnects after 1 s.
  if (state_.authenticatedOnce.load() && reason == kOrderlyCloseReason) {
    state_.quitRequested.exchange(true);
    if (hooks_.wakeMainThread) hooks_.wakeMainThread();
    return;
  }
  setStatus("disconnected: " + reason + " (reconnecting)");
  retryAfter(kRetryDelay);
}

void MacConnection::retryAfter(std::chrono::milliseconds delay) {
  // Setting a new expiry cancels a pending wait, so only the latest delay leads to an attempt; a
  // cancelled wait gets an error and connects nothing.
  reconnectTimer_.expires_after(delay);
  reconnectTimer_.async_wait([this](const std::error_code& error) {
    if (!error) connectAttempt();
  });
}

void MacConnection::setStatus(std::string text) {
  {
    std::lock_guard lock(state_.mutex);
    state_.status = text;
  }
  if (hooks_.onStatus) hooks_.onStatus(text);
}

std::shared_ptr<SecureLink> MacConnection::currentLink() const {
  std::lock_guard lock(linkMutex_);
  if (activeLink_ && activeLink_->established()) return activeLink_;
  return nullptr;
}

void MacConnection::postCloseLink(const std::string& reason) {
  std::shared_ptr<SecureLink> link;
  {
    std::lock_guard lock(linkMutex_);
    link = activeLink_;
  }
  // The link is copied under the lock and closed on the network thread, where the rest of its work
  // runs.
  if (link) asio::post(io_, [link, reason] { link->closeWhenSent(reason); });
}

bool MacConnection::waitShutDown(std::chrono::milliseconds limit) {
  // Posted after the close and the cancel: once it has run, so have they.
  auto ran = std::make_shared<bool>(false);
  // ran is shared so the marker can still write it after a timed-out wait has returned; it is set
  // under shutDownMutex_ so the predicate sees it.
  asio::post(io_, [this, ran] {
    {
      std::lock_guard lock(shutDownMutex_);
      *ran = true;
    }
    shutDownChanged_.notify_all();
  });
  std::shared_ptr<SecureLink> link;
  {
    std::lock_guard lock(linkMutex_);
    link = activeLink_;
  }
  std::unique_lock lock(shutDownMutex_);
  // With a predicate, wait_for returns the predicate's value when it stops, so false means the
  // limit passed before the marker ran and the link closed.
  return shutDownChanged_.wait_for(lock, limit, [&] { return *ran && (!link || link->closed()); });
}

void MacConnection::postCancelRetry(std::function<void()> first) {
  asio::post(io_, [this, first = std::move(first)] {
    if (first) first();
    reconnectTimer_.cancel();
    handshakeTimer_.cancel();
  });
}

}  // namespace zorvane::ravozerade
