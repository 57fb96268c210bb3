#pragma once
// A hand-driven client of the peer port: raw bytes, frames, an initiator's
// Noise handshake and encrypted messages, each step visible to the test. It
// is how tests play a hostile or misbehaving computer.

#include "zorvane/core/asio.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zorvane/core/crypto.h"
#include "zorvane/core/frame.h"
#include "zorvane/core/message.h"
#include "zorvane/core/noise.h"

namespace zorvane::test {

// The 25 prologue bytes every Zorvane peer uses.
std::vector<uint8_t> peerPrologue();

class RawPeer {
 public:
  RawPeer();
  bool connect(uint16_t port, const std::string& host = "127.0.0.1");
  // Makes the IPv4 socket now, so a later connect needs no new descriptor.
  bool openIpv4();
  // "127.0.0.1:<local port>": how the manager names this connection.
  std::string localAddressText() const;
  uint16_t localPort() const;

  bool sendBytes(std::span<const uint8_t> bytes);
  bool sendFrame(std::span<const uint8_t> payload) { return sendBytes(core::makeFrame(payload)); }
  // Nothing on timeout or when the other side closed (then closed() is true).
  std::optional<std::vector<uint8_t>> readFrame(std::chrono::milliseconds timeout);
  // True once the other side has closed (end of stream or reset) within timeout.
  bool waitClosed(std::chrono::milliseconds timeout);
  bool closed() const { return closed_; }

  // Runs the initiator's side of the handshake with this identity.
  bool handshake(const core::Keypair& identity, std::span<const uint8_t> prologue);
  const std::vector<uint8_t>& handshakeHash() const { return hash_; }

  // Encrypts and frames; the cipher advances.
  std::vector<uint8_t> seal(const core::Message& message) { return sealBytes(message.encode()); }
  std::vector<uint8_t> sealBytes(std::span<const uint8_t> plaintext);
  bool sendMessage(const core::Message& message) { return sendFrame(seal(message)); }
  // The next decrypted message, skipping none. Nothing on timeout, close or a
  // frame that does not open.
  std::optional<core::Message> readMessage(std::chrono::milliseconds timeout);
  // Reads until a message of this type arrives.
  std::optional<core::Message> readUntil(core::MsgType type, std::chrono::milliseconds timeout);
  // What any peer does on a pairing connection: says Hello with this name and
  // answers the other side's first Ping. The other side shows its code once
  // both arrived. Messages read before that Ping are dropped.
  bool settlePairing(const std::string& name, std::chrono::milliseconds timeout);

  void close();

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  core::FrameReader reader_;
  bool closed_ = false;
  std::unique_ptr<core::TransportCipher> send_;
  std::unique_ptr<core::TransportCipher> receive_;
  std::vector<uint8_t> hash_;
};

}  // namespace zorvane::test
