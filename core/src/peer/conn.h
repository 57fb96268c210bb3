#pragma once
// One TCP connection of the peer link, inbound or outbound.
//
//   socket --read--> FrameReader --frame--> handshake message (NoiseHandshake)
//                                       \-> ciphertext --decrypt/decode--> handleMessage
//   sendMessage --> priorityQueue / normalQueue --writeNext: encrypt, frame--> one write in flight
//
// Frames are encrypted when they leave the queue, in wire order, so the send
// cipher's counter matches the receiver's even though priority messages
// overtake queued bulk ones. Every pending handler holds the connection by
// shared pointer and starts with `if (stopped()) return;`; the connection
// reaches its manager through a weak pointer.

#include "zorvane/core/asio.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/core/frame.h"
#include "zorvane/core/message.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/noise.h"

namespace zorvane::core {

class PeerManager;
struct PeerManagerState;

struct OutgoingFrame {
  std::vector<uint8_t> bytes;  // an encoded message (encrypt) or a complete frame
  bool encrypt = false;
};

class Conn : public std::enable_shared_from_this<Conn> {
 public:
  static constexpr std::size_t kReadBufferSize = 16384;
  // 65519 plaintext bytes plus the 16-byte tag fill a 2-byte frame length.
  static constexpr std::size_t kMaxMessageBytes = 65519;
  // Length prefix and authentication tag around each encrypted message.
  static constexpr std::size_t kFrameOverhead = 2 + 16;
  // Most bytes of priority frames gathered into one write.
  static constexpr std::size_t kBatchBytes = 65536;

  Conn(std::weak_ptr<PeerManager> manager, asio::ip::tcp::socket socket, bool outbound);
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Transport and closing.
  void startRead();
  void onFrame(const std::vector<uint8_t>& payload);
  bool sendMessage(const Message& message);
  void pushFrame(std::vector<uint8_t> frame);
  void writeNext();
  void close(const std::string& reason);
  bool stopped() const { return closed; }
  bool live() const { return !closed; }

  // Handshake and pairing.
  void start();
  void handshakeStep();
  void onHandshakeComplete();
  void confirmLocal(bool accept);
  void onPairConfirm(const Message& message);
  void maybeFinishPairing();

  // Link messages and time checks.
  void sendHello();
  void handleMessage(const Message& message);
  void checkTimers(int64_t now);

  asio::ip::tcp::socket socket;
  const bool outbound;
  std::unique_ptr<NoiseHandshake> handshake;
  std::unique_ptr<TransportCipher> sendCipher;
  std::unique_ptr<TransportCipher> receiveCipher;
  FrameReader reader;
  std::array<uint8_t, kReadBufferSize> readBuffer{};
  std::deque<OutgoingFrame> priorityQueue;
  std::deque<OutgoingFrame> normalQueue;
  bool writing = false;
  bool closed = false;
  bool superseded = false;
  bool announced = false;
  int64_t createdAt = 0;
  int64_t lastReceived = 0;
  int64_t lastPing = 0;
  std::string peerId;
  std::string address;
  std::string name;
  std::string platform;
  std::string pairingCode;
  PublicKey remoteKey{};
  bool paired = false;
  bool localConfirmed = false;
  bool remoteConfirmed = false;
  bool inputSource = false;
  uint16_t remoteListenPort = 0;
  int32_t rttMs = -1;
  int64_t lastActivity = 0;
  std::string dialAddress;

 private:
  // The manager, or null once it is gone (then the connection only winds down).
  std::shared_ptr<PeerManager> manager() const { return manager_.lock(); }
  void onRead(const std::error_code& error, std::size_t bytes);
  bool frameItem(OutgoingFrame& item, std::vector<uint8_t>& out);
  void sendPing(int64_t now);

  std::weak_ptr<PeerManager> manager_;
};

}  // namespace zorvane::core
