/*
 * Drives one TCP connection to the peer port by hand. readFrame is the only read path: it polls
 * the socket against a deadline and feeds each chunk to reader_, which cuts it into frames.
 * handshake consumes frames through readFrame until the Split step fills send_ and receive_. seal,
 * sealBytes and readMessage stay empty-handed until that has happened. closed_ is set by a read
 * error or by close(). readFrame, waitClosed and closed() all consult it, so a close seen during
 * any read is visible to every later call.
 */
#include "tests/support/peer/raw_peer.h"

#include <poll.h>

#include "zorvane/core/asio.h"

namespace zorvane::test {

std::vector<uint8_t> peerPrologue() {
  const std::string text = "Tefmbqp/4|9|_kzghzgj._rgi";
  return std::vector<uint8_t>(text.begin(), text.end());
}

RawPeer::RawPeer() : socket_(io_) {}

bool RawPeer::connect(uint16_t port, const std::string& host) {
  std::error_code ec;
  asio::ip::address address = asio::ip::make_address(host, ec);
  if (ec) return false;
  socket_.connect({address, port}, ec);
  if (ec) return false;
  // A failure to set no_delay is ignored, so connect reports only address and connect errors.
  socket_.set_option(asio::ip::tcp::no_delay(true), ec);
  return true;
}

bool RawPeer::openIpv4() {
  std::error_code ec;
  socket_.open(asio::ip::tcp::v4(), ec);
  return !ec;
}

std::string RawPeer::localAddressText() const {
  std::error_code ec;
  auto local = socket_.local_endpoint(ec);
  return local.address().to_string() + ":" + std::to_string(local.port());
}

uint16_t RawPeer::localPort() const {
  std::error_code ec;
  return socket_.local_endpoint(ec).port();
}

bool RawPeer::sendBytes(std::span<const uint8_t> bytes) {
  std::error_code ec;
  asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
  return !ec;
}

std::optional<std::vector<uint8_t>> RawPeer::readFrame(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Buffered frames are handed out before closed_ and the deadline are checked, so frames
    // already received still come back after the other side closed or once the time is up.
    if (auto frame = reader_.next()) return frame;
    if (closed_) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd pfd{socket_.native_handle(), POLLIN, 0};
    // A poll that times out or is interrupted goes round again, and the recomputed time left then
    // ends the loop.
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    uint8_t buffer[16384];
    std::error_code ec;
    // At end of stream read_some reports an error, so closed_ is set and the next pass returns
    // only what reader_ still holds.
    std::size_t n = socket_.read_some(asio::buffer(buffer), ec);
    if (ec) {
      closed_ = true;
      continue;
    }
    // Only the n bytes actually read go to the reader, which may keep a partial frame until later
    // chunks complete it.
    reader_.append(std::span<const uint8_t>(buffer, n));
  }
}

bool RawPeer::waitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Every pass reads and drops frames until readFrame has set closed_ or the deadline passes, so
  // pending traffic does not hide the close.
  while (!closed_ && std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    (void)readFrame(left);  // frames are discarded
  }
  return closed_;
}

bool RawPeer::handshake(const core::Keypair& identity, std::span<const uint8_t> prologue) {
  auto hs = core::NoiseHandshake::create(false, identity.privateKey.data(), prologue);
  if (!hs) return false;
  while (true) {
    // Each pass does exactly one step the handshake asks for, and the loop ends only in Split, a
    // failed step or an unknown action.
    switch (hs->action()) {
      case core::HandshakeAction::Write: {
        auto message = hs->writeMessage();
        if (!message || !sendFrame(*message)) return false;
        break;
      }
      case core::HandshakeAction::Read: {
        // Each handshake read gets its own fixed 5 s, not a share of any caller's deadline.
        auto frame = readFrame(std::chrono::seconds(5));
        if (!frame || !hs->readMessage(*frame)) return false;
        break;
      }
      case core::HandshakeAction::Split: {
        // The hash is taken before split() is called.
        hash_ = hs->handshakeHash();
        core::CipherPair pair = hs->split();
        send_ = std::move(pair.send);
        receive_ = std::move(pair.receive);
        // The handshake counts as done only if both ciphers came out of the split.
        return send_ && receive_;
      }
      default:
        return false;
    }
  }
}

std::vector<uint8_t> RawPeer::sealBytes(std::span<const uint8_t> plaintext) {
  if (!send_) return {};
  // A failed encryption gives the same empty vector as having no cipher at all.
  return send_->encrypt(plaintext).value_or(std::vector<uint8_t>{});
}

std::optional<core::Message> RawPeer::readMessage(std::chrono::milliseconds timeout) {
  // Before a successful handshake receive_ is null, so nothing is read from the socket.
  if (!receive_) return std::nullopt;
  auto frame = readFrame(timeout);
  if (!frame) return std::nullopt;
  auto plain = receive_->decrypt(*frame);
  if (!plain) return std::nullopt;
  return core::Message::decode(*plain);
}

std::optional<core::Message> RawPeer::readUntil(core::MsgType type, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto message = readMessage(left);
    // Any failure ends the search, not only a timeout, so a frame that does not decrypt or decode
    // stops readUntil early.
    if (!message) return std::nullopt;
    if (message->type == type) return message;
  }
  return std::nullopt;
}

bool RawPeer::settlePairing(const std::string& name, std::chrono::milliseconds timeout) {
  core::Message hello(core::MsgType::Hello);
  // The field numbers and values are the ones this Hello carries; the name goes into field 3.
  hello.setString(1, "1").setString(3, name).setU64(5, 0).setU64(6, 0).setString(7, "other");
  if (!sendMessage(hello)) return false;
  std::optional<core::Message> ping = readUntil(core::MsgType::Ping, timeout);
  if (!ping) return false;
  core::Message pong(core::MsgType::Pong);
  // Echoes field 20 of the Ping, or 0 when the Ping lacks it.
  pong.setU64(20, ping->getU64(20).value_or(0));
  return sendMessage(pong);
}

void RawPeer::close() {
  std::error_code ec;
  // Errors are ignored, so even an unconnected socket ends up with closed_ set.
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  socket_.close(ec);
  closed_ = true;
}

}  // namespace zorvane::test
