#pragma once
// The receiver's encrypted, authenticated, message-oriented link to the Mac
// over one connected TCP socket.
//
//   Noise_XX_25519_ChaChaPoly_BLAKE2b, prologue "Wylnuuk-YssQbcvwbj/0"
//   initiator -> e            (handshake message 1)
//   responder <- e, ee, s, es (message 2)
//   initiator -> s, se        (message 3)
//   then one application message per encrypted frame, both ways.
//
// Every unit on the stream is a frame (2-byte big-endian length, then the
// bytes): the handshake messages in clear, then ciphertext + 16-byte tag. A
// message therefore carries at most 65519 bytes. The link is established only
// when the peer's static key belongs to a paired computer.
//
// Lifetime: always owned by a shared_ptr; every pending read, write and
// posted send holds a reference. Everything runs on the socket's executor
// (the network thread) except send(), which only posts, and established().
// One write is outstanding at a time, the handshake's included, so frames
// leave in order and each message is encrypted right before its write: the
// order of the cipher's nonces is the order on the wire.
//
// Every failure ends in close(reason): logged once as "stream link closed:
// <reason>" (info, "ravozerade") and handed once to onClosed. Nothing is
// retried here; reconnecting is the connection handler's decision.
//
// A frame must arrive whole within the frame deadline of its first byte: a
// Mac whose program stops in the middle of one (its kernel still
// acknowledging, so TCP keepalive sees nothing wrong) would otherwise hold
// the link, frozen, for as long as its program lives. Silence between whole
// frames is normal and has no deadline here.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "core/src/time/timed_wait.h"
#include "zorvane/core/asio.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/frame.h"
#include "zorvane/core/noise.h"

namespace zorvane::ravozerade {

inline constexpr char kStreamPrologue[] = "Wylnuuk-YssQbcvwbj/0";
// The close reason when a read or write times out, or ends with the Mac's
// host or network unreachable (the Mac's machine no longer acknowledges
// anything: silence_deadline.h), in place of "read: <error>" or
// "write: <error>".
inline constexpr char kStoppedAnsweringReason[] = "the Mac stopped answering";
// From the first byte of a frame from the Mac to its last.
inline constexpr std::chrono::milliseconds kFrameDeadline{10000};

// The close reason when a frame has not arrived whole within `deadline` of
// its first byte: "a message from the Mac stayed incomplete for 10 s".
std::string incompleteFrameReason(std::chrono::milliseconds deadline);

// Any of them may be empty. All run on the network thread.
struct SecureLinkCallbacks {
  // Whether the remote static key belongs to a paired computer; unset means no.
  std::function<bool(const std::array<uint8_t, 32>&)> isPaired;
  // Once the link is established.
  std::function<void(const std::array<uint8_t, 32>&)> onAuthenticated;
  // Each decrypted message; the bytes are valid only during the call.
  std::function<void(std::span<const uint8_t>)> onMessage;
  // Once, with the close reason.
  std::function<void(const std::string&)> onClosed;
};

class SecureLink : public std::enable_shared_from_this<SecureLink> {
 public:
  static constexpr std::size_t kReadBufferBytes = 65536;

  // Does no I/O. The receiver is always the initiator (responder false).
  // The frame deadline runs on a steady_timer unless `frameWait` is given.
  static std::shared_ptr<SecureLink> create(asio::ip::tcp::socket socket, bool responder,
                                            const core::Keypair& identity, SecureLinkCallbacks callbacks,
                                            std::chrono::milliseconds frameDeadline = kFrameDeadline,
                                            core::TimedWait frameWait = {});

  SecureLink(const SecureLink&) = delete;
  SecureLink& operator=(const SecureLink&) = delete;

  // Once, on the network thread, right after create().
  void start();
  // From any thread; returns at once. Queued until the link is established;
  // dropped once a close is asked for.
  void send(std::vector<uint8_t> message);
  // Idempotent; on the network thread.
  void close(const std::string& reason);
  // The receiver's own close: what was sent before it goes out first, then
  // the link closes as close() does (at once when not yet established).
  // On the network thread.
  void closeWhenSent(const std::string& reason);
  // From any thread.
  bool established() const { return established_.load(); }
  bool closed() const { return closed_.load(); }

 private:
  SecureLink(asio::ip::tcp::socket socket, bool responder, const core::Keypair& identity,
             SecureLinkCallbacks callbacks, std::chrono::milliseconds frameDeadline, core::TimedWait frameWait);

  void startRead();
  void onRead(const std::error_code& error, std::size_t bytes);
  // After a read's frames were taken: the deadline runs from the read in
  // which the frame left waiting began, and ends with it.
  void timeWaitingFrame(bool frameWasWaiting, bool frameEnded);
  void onFrame(std::span<const uint8_t> frame);
  void advanceHandshake();
  void onHandshakeWritten(const std::error_code& error);
  void enqueue(std::vector<uint8_t> message);
  void pumpWrites();
  void onWriteDone(const std::error_code& error);

  asio::ip::tcp::socket socket_;
  bool responder_;
  core::Keypair identity_;
  SecureLinkCallbacks callbacks_;
  std::unique_ptr<core::NoiseHandshake> handshake_;
  std::unique_ptr<core::TransportCipher> sendCipher_;
  std::unique_ptr<core::TransportCipher> receiveCipher_;
  core::FrameReader reader_;
  std::chrono::milliseconds frameDeadline_;
  asio::steady_timer frameTimer_;
  const core::TimedWait frameWait_;
  // Counts the deadline's starts and stops: a wait that completed before it
  // was stopped or started again finds a later count and does nothing.
  uint64_t frameTimings_ = 0;
  std::array<uint8_t, kReadBufferBytes> readBuffer_{};
  std::deque<std::vector<uint8_t>> sendQueue_;
  // A frame write is outstanding: a handshake message or a transport frame.
  bool writing_ = false;
  // closeWhenSent: the reason to close with once the queue is written.
  std::optional<std::string> closeWhenSent_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> established_{false};
};

}  // namespace zorvane::ravozerade
