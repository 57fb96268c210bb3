#pragma once
// One TCP connection of the peer link, inbound or outbound.
//
//   socket --read--> FrameReader --frame--> handshake message (NoiseHandshake)
//                                       \-> ciphertext --decrypt/decode--> handleMessage
//   sendMessage --> priorityQueue / normalQueue --writeNext: encode, encrypt, frame--> one write in flight
//
// Frames are encrypted when they leave the queue, in wire order, so the send
// cipher's counter matches the receiver's even though priority messages
// overtake queued bulk ones. A message waits in the queue as the record it
// was handed in as, and is encoded and sealed only on its way out, into
// buffers the connection keeps: frames are read, decrypted and decoded in
// place the same way, so a steady stream allocates nothing per message. Every pending handler holds the connection by
// shared pointer and starts with `if (stopped()) return;`; the connection
// reaches its manager only through the ConnContext it is given, by a weak
// pointer. Its state is its own: the manager reads it through the accessors
// below and changes it only through the named operations.

#include "zorvane/core/asio.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zorvane/core/frame.h"
#include "zorvane/core/message.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/noise.h"
#include "zorvane/core/peer_status.h"

namespace zorvane::core {

struct ConnContext;

struct OutgoingFrame {
  Message message;             // a message to encode and encrypt, when encrypt
  std::vector<uint8_t> bytes;  // else a complete frame
  std::size_t wireBytes = 0;   // what it adds to a write
  bool encrypt = false;
};

class Conn : public std::enable_shared_from_this<Conn> {
 public:
  // Bytes asked of the socket per read: a whole largest frame, so a stream
  // of big messages costs one read each.
  static constexpr std::size_t kReadBufferSize = 65536;
  // 65519 plaintext bytes plus the 16-byte tag fill a 2-byte frame length.
  static constexpr std::size_t kMaxMessageBytes = 65519;
  // Length prefix and authentication tag around each encrypted message.
  static constexpr std::size_t kFrameOverhead = 2 + 16;
  // Most bytes of priority frames gathered into one write.
  static constexpr std::size_t kBatchBytes = 65536;

  // dialAddress: "host:port" of the dial target for an outbound connection,
  // empty for an accepted one.
  Conn(std::weak_ptr<ConnContext> context, asio::ip::tcp::socket socket, bool outbound,
       std::string dialAddress = {});
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Starts the handshake on a connected socket.
  void start();
  // Outbound: connects to the first endpoint that answers, then starts.
  void connect(const asio::ip::tcp::resolver::results_type& endpoints);
  bool sendMessage(Message message);
  void close(const std::string& reason);
  // Closes, but first tells the other computer why in an Error message
  // (refusal_notice.h), written after any handshake frame still queued and
  // before the socket is shut; closes as close() does when no cipher exists.
  void closeWithNotice(const std::string& reason, const std::string& notice);
  // The manager is going away without running its stop: closes the socket so
  // pending handlers finish, and tells no one.
  void abandon();

  // Pairing and link messages the manager asks for. An answer counts only
  // for the code shown, and only once it is shown.
  void confirmLocal(bool accept, const std::string& code);
  void sendHello();
  // The manager's tick: handshake limit, pairing window, heartbeat, a peer
  // that stopped reading, Ping.
  void checkTimers(int64_t now);
  // The network thread was held up for `held` ns before the tick at `now`:
  // that time counts neither as the peer's silence nor as its not reading.
  void excuseHeldUp(int64_t held, int64_t now);

  // Two connections join the same two computers: this one lost and is
  // closed without counting as an ended session.
  void markSuperseded() { superseded_ = true; }
  // This one replaced other as the registered one: a session already
  // announced stays announced, and is announced again once the peer's hello
  // arrives here, since what went out on the other may never have arrived.
  void takeOverAnnouncement(const Conn& other) {
    announced_ = other.announced_;
    reannounce_ = other.announced_;
  }

  bool stopped() const { return closed_; }
  bool live() const { return !closed_; }
  bool outbound() const { return outbound_; }
  bool paired() const { return paired_; }
  bool announced() const { return announced_; }
  bool superseded() const { return superseded_; }
  // The other computer said it does not know this one, and the connection
  // ended for it.
  bool refusedUs() const { return refusedUs_; }
  const std::string& peerId() const { return peerId_; }
  const std::string& name() const { return name_; }
  const std::string& address() const { return address_; }
  const std::string& dialAddress() const { return dialAddress_; }
  const std::string& pairingCode() const { return pairingCode_; }
  // This connection's row of the status list.
  PeerStatus status() const;
  // Messages and frames waiting to be written.
  std::size_t queuedItems() const { return priorityQueue_.size() + normalQueue_.size(); }
  // Bytes of them (as they add to writes).
  std::size_t queuedBytes() const;

 private:
  // The context, or null once the manager is gone (then the connection only
  // winds down).
  std::shared_ptr<ConnContext> context() const { return context_.lock(); }

  // Transport.
  void startRead();
  void onRead(const std::error_code& error, std::size_t bytes);
  void onFrame(std::span<const uint8_t> payload);
  void pushFrame(std::vector<uint8_t> frame);
  bool queueMessage(Message message, bool priority);
  void writeNext();
  // After a close with a notice: write it, shut our side, and read until the
  // other side closes (or a second passes), so the notice is not lost to a
  // reset.
  void writeLinger();
  void drainLinger();
  void endLinger();
  bool frameItem(const OutgoingFrame& item, std::vector<uint8_t>& out);

  // Handshake and pairing.
  void handshakeStep();
  void onHandshakeComplete();
  // An initiator that read the second message knows whom it dialled: false
  // when the dial was given up for an existing pairing session.
  bool keepDial();
  void onPairConfirm(const Message& message);
  void maybeFinishPairing();
  // The code is shown once the other computer settled on this connection.
  void maybeShowCode();
  // A stored peer that had said it no longer knows this one spoke first with
  // a Hello: it trusts this computer again.
  bool acceptProbe();
  void onNotice(const Message& notice);

  // Link messages.
  void handleMessage(const Message& message);
  void sendPing(int64_t now);

  std::weak_ptr<ConnContext> context_;
  asio::ip::tcp::socket socket_;
  const bool outbound_;
  const std::string dialAddress_;
  std::unique_ptr<NoiseHandshake> handshake_;
  std::unique_ptr<TransportCipher> sendCipher_;
  std::unique_ptr<TransportCipher> receiveCipher_;
  asio::steady_timer lingerTimer_;
  std::vector<uint8_t> lingerBuffer_;  // handshake frames still queued, then the notice
  std::array<uint8_t, 512> drainBuffer_{};
  bool lingerWriting_ = false;
  FrameReader reader_;
  // Reused for every message: the decrypted bytes and the decoded record of
  // the last frame read, the encoding of the next message out, and the
  // bytes of the write in flight (untouched until it completes).
  std::vector<uint8_t> plaintext_;
  Message received_;
  std::vector<uint8_t> encoded_;
  std::vector<uint8_t> writeBuffer_;
  std::deque<OutgoingFrame> priorityQueue_;
  std::deque<OutgoingFrame> normalQueue_;
  // A Pong still in the queue (elements of a deque stay where they are while
  // others are added or taken from the front): a further Ping updates it.
  OutgoingFrame* pendingPong_ = nullptr;
  bool writing_ = false;
  // When the write in flight began or last finished one before it: a write
  // that does not finish within the heartbeat means the peer stopped reading.
  int64_t writeSince_ = 0;
  bool closed_ = false;
  bool superseded_ = false;
  bool announced_ = false;
  bool reannounce_ = false;
  int64_t createdAt_ = 0;
  int64_t lastReceived_ = 0;
  int64_t lastPing_ = 0;
  std::string peerId_;
  std::string address_;
  std::string name_;
  std::string platform_;
  std::string pairingCode_;
  PublicKey remoteKey_{};
  bool paired_ = false;
  // A stored peer that said it does not know this computer, met while the
  // pairing window is closed: not registered, waiting for its first word (a
  // Hello: it trusts us again; a notice: it still refuses).
  bool probing_ = false;
  bool dialChecked_ = false;
  bool refusedUs_ = false;
  // Pairing: the other computer's Hello and a Pong arrived; then the code is
  // shown, and only then may the user answer it.
  bool helloSeen_ = false;
  bool pongSeen_ = false;
  bool codeShown_ = false;
  bool localConfirmed_ = false;
  bool remoteConfirmed_ = false;
  bool inputSource_ = false;
  uint16_t remoteListenPort_ = 0;
  int32_t rttMs_ = -1;
  int64_t lastActivity_ = 0;
};

}  // namespace zorvane::core
