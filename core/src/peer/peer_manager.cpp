// PeerManager: creation, the listening socket, accepting, and the 100 ms tick
// that drives every timed step of the link.

#include "zorvane/core/peer_manager.h"

#include "zorvane/core/asio.h"

#include <chrono>
#include <utility>
#include <vector>

#include "core/src/peer/conn.h"
#include "core/src/peer/listener_options.h"
#include "core/src/peer/peer_manager_state.h"
#include "core/src/time/steady_time.h"
#include "core/src/time/tick_grid.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {
namespace {

constexpr auto kTickInterval = std::chrono::milliseconds(100);

// Opens and binds one listening socket; any failure leaves `error` set.
std::shared_ptr<asio::ip::tcp::acceptor> openListener(asio::io_context& io, IListenerOptions& options,
                                                      const asio::ip::tcp::endpoint& endpoint,
                                                      std::error_code& error) {
  auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(io);
  acceptor->open(endpoint.protocol(), error);
  if (error) return nullptr;
  std::error_code ignored;
  if (endpoint.protocol() == asio::ip::tcp::v6()) {
    // Dual stack: IPv4 clients arrive as IPv4-mapped addresses.
    acceptor->set_option(asio::ip::v6_only(false), ignored);
  }
  options.apply(*acceptor, ignored);
  acceptor->bind(endpoint, error);
  if (error) return nullptr;
  return acceptor;
}

}  // namespace

std::shared_ptr<PeerManager> PeerManager::create(asio::io_context& ioContext, const Keypair& identity,
                                                 PeerStore* store, std::string displayName,
                                                 bool inputSource, PeerCallbacks callbacks,
                                                 PeerOptions options) {
  std::shared_ptr<PeerManager> manager(new PeerManager(ioContext, identity, store, std::move(displayName),
                                                       inputSource, std::move(callbacks),
                                                       std::move(options)));
  manager->seedDialTargets();
  asio::post(ioContext, [self = manager] { self->onTick(); });
  manager->publishStatus();
  return manager;
}

PeerManager::PeerManager(asio::io_context& ioContext, const Keypair& identity, PeerStore* store,
                         std::string displayName, bool inputSource, PeerCallbacks callbacks,
                         PeerOptions options)
    : state_(std::make_unique<PeerManagerState>(ioContext, identity, store, std::move(displayName), inputSource,
                                                std::move(callbacks), std::move(options), makeListenerOptions())) {
  ConnContext& context = state_->context;
  selfId_ = context.selfId;
  // Connections reach these only through a context pointer that keeps the
  // manager alive (connContext), so `this` is valid whenever they run.
  context.registerConn = [this](const std::shared_ptr<Conn>& conn) { registerConn(conn); };
  context.connClosed = [this](const std::shared_ptr<Conn>& conn, const std::string& reason) {
    onConnClosed(conn, reason);
  };
  context.publishStatus = [this] { publishStatus(); };
  context.pairingSessionExists = [this](const Conn& dialled) { return pairingSessionExists(dialled); };
  context.sessionVerified = [this](const std::string& peerId, const std::string& address) {
    onSessionVerified(peerId, address);
  };
}

std::weak_ptr<ConnContext> PeerManager::connContext() {
  // Shares the manager's ownership: a connection that locks it keeps the
  // manager alive for as long as it uses the context.
  return std::shared_ptr<ConnContext>(shared_from_this(), &state_->context);
}

uint16_t PeerManager::listenPort() const { return state_->context.listenPort.load(std::memory_order_relaxed); }

PeerManager::~PeerManager() {
  // Reached only when no work of ours is pending on the network thread. Any
  // connection still alive (held by its own handlers) must not outlive us
  // silently: close its socket so those handlers finish.
  for (const std::shared_ptr<Conn>& conn : state_->conns) conn->abandon();
}

bool PeerManager::listen(uint16_t port) {
  PeerManagerState& s = *state_;
  std::error_code error;
  std::shared_ptr<asio::ip::tcp::acceptor> acceptor;
  if (!s.context.options.loopbackOnly) {
    acceptor = openListener(s.ioContext, *s.listenerOptions, {asio::ip::address_v6::any(), port}, error);
  }
  if (!acceptor) {
    error.clear();
    const asio::ip::address_v4 address =
        s.context.options.loopbackOnly ? asio::ip::address_v4::loopback() : asio::ip::address_v4::any();
    acceptor = openListener(s.ioContext, *s.listenerOptions, {address, port}, error);
  }
  if (acceptor) acceptor->listen(asio::socket_base::max_listen_connections, error);
  asio::ip::tcp::endpoint local;
  if (acceptor && !error) local = acceptor->local_endpoint(error);
  if (!acceptor || error) {
    log(LogLevel::Error, "peer", "cannot listen on port " + std::to_string(port) + ": " + error.message());
    return false;
  }
  if (s.acceptor) {
    std::error_code ignored;
    s.acceptor->close(ignored);
  }
  s.acceptor = std::move(acceptor);
  s.accepting = false;
  s.context.listenPort.store(local.port(), std::memory_order_relaxed);
  postOperation([self = shared_from_this()] { self->startAccept(); });
  log(LogLevel::Info, "peer", "listening on TCP port " + std::to_string(local.port()));
  return true;
}

void PeerManager::startAccept() {
  PeerManagerState& s = *state_;
  if (!s.acceptor || s.stopping || s.accepting) return;
  s.accepting = true;
  std::shared_ptr<asio::ip::tcp::acceptor> acceptor = s.acceptor;
  acceptor->async_accept(
      [self = shared_from_this(), acceptor](const std::error_code& error, asio::ip::tcp::socket socket) {
        self->onAccept(acceptor, error, std::move(socket));
      });
}

void PeerManager::onAccept(const std::shared_ptr<asio::ip::tcp::acceptor>& acceptor,
                           const std::error_code& error, asio::ip::tcp::socket socket) {
  PeerManagerState& s = *state_;
  if (s.stopping || acceptor != s.acceptor) return;  // stopped, or a replaced listener
  s.accepting = false;
  if (error) {
    // Not re-armed at once: a lasting error (too many open files) would spin
    // this thread. The next tick tries again.
    return;
  }
  std::error_code ec;
  asio::ip::tcp::endpoint endpoint = socket.remote_endpoint(ec);
  const std::string remote = ec ? std::string() : endpoint.address().to_string();
  if (s.context.options.allowAnyAddress || isPrivateAddress(remote)) {
    auto conn = std::make_shared<Conn>(connContext(), std::move(socket), false);
    s.conns.insert(conn);
    conn->start();
  } else {
    log(LogLevel::Warn, "peer", "refused connection from non-private address " + remote);
    std::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }
  startAccept();
}

void PeerManager::onTick() {
  PeerManagerState& s = *state_;
  if (s.stopping) return;
  const int64_t now = steadyNowNs();
  // Later than its period: this thread was held up (a long piece of work, or
  // a machine that gave it no time). What the peers sent meanwhile still
  // waits to be read, so that time is no peer's silence.
  const int64_t held = s.lastTickNs == 0 ? 0 : now - s.lastTickNs - std::chrono::nanoseconds(kTickInterval).count();
  s.lastTickNs = now;
  // A snapshot: closing during the walk changes conns.
  std::vector<std::shared_ptr<Conn>> snapshot(s.conns.begin(), s.conns.end());
  for (const std::shared_ptr<Conn>& conn : snapshot) {
    if (!conn->live()) continue;
    if (held > 0) conn->excuseHeldUp(held, now);
    conn->checkTimers(now);
  }
  dialStep(now);
  pruneDialTargets();
  retryUnsavedForgets(s.context, s.unsavedForgets, now, false);
  startAccept();  // re-arms an accept that ended in an error
  armTick();
}

void PeerManager::armTick() {
  PeerManagerState& s = *state_;
  s.tickTimer.expires_at(nextTickOnGrid(kTickInterval));
  s.tickTimer.async_wait([self = shared_from_this()](const std::error_code& error) {
    if (error == asio::error::operation_aborted) return;
    self->onTick();
  });
}

}  // namespace zorvane::core
