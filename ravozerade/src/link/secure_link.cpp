#include "ravozerade/src/link/secure_link.h"

#include <cstring>
#include <utility>

#include "ravozerade/src/link/deadline_text.h"
#include "zorvane/core/logger.h"

namespace zorvane::ravozerade {
namespace {

// A socket error as a close reason. A time-out is the silence deadline (or
// the retransmission limit) giving the Mac up, which is what the user
// should read; "read: Connection timed out" would not say it. When sent data
// was left unacknowledged and the Mac's address stopped answering on the way
// (its machine gone from the network), the kernel gives the link up at the
// same deadline but names that instead of the time-out: an unreachable host
// or network never ends an established connection before then, so it is
// the same event and reads the same.
std::string socketFailure(const char* what, const std::error_code& error) {
  if (error == asio::error::timed_out || error == asio::error::network_reset ||
      error == asio::error::host_unreachable || error == asio::error::network_unreachable) {
    return kStoppedAnsweringReason;
  }
  return std::string(what) + ": " + error.message();
}

}  // namespace

std::string incompleteFrameReason(std::chrono::milliseconds deadline) {
  return "a message from the Mac stayed incomplete for " + deadlineText(deadline);
}

std::shared_ptr<SecureLink> SecureLink::create(asio::ip::tcp::socket socket, bool responder,
                                               const core::Keypair& identity, SecureLinkCallbacks callbacks,
                                               std::chrono::milliseconds frameDeadline, core::TimedWait frameWait) {
  return std::shared_ptr<SecureLink>(new SecureLink(std::move(socket), responder, identity, std::move(callbacks),
                                                    frameDeadline, std::move(frameWait)));
}

SecureLink::SecureLink(asio::ip::tcp::socket socket, bool responder, const core::Keypair& identity,
                       SecureLinkCallbacks callbacks, std::chrono::milliseconds frameDeadline,
                       core::TimedWait frameWait)
    : socket_(std::move(socket)),
      responder_(responder),
      identity_(identity),
      callbacks_(std::move(callbacks)),
      frameDeadline_(frameDeadline),
      frameTimer_(socket_.get_executor()),
      frameWait_(frameWait ? std::move(frameWait) : core::steadyTimerWait(frameTimer_)) {}

void SecureLink::start() {
  std::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);

  const auto* prologue = reinterpret_cast<const uint8_t*>(kStreamPrologue);
  handshake_ = core::NoiseHandshake::create(responder_, identity_.privateKey.data(),
                                            std::span<const uint8_t>(prologue, std::strlen(kStreamPrologue)));
  if (!handshake_) {
    close("handshake setup failed");
    return;
  }
  startRead();
  advanceHandshake();
}

void SecureLink::send(std::vector<uint8_t> message) {
  // Never inline: the queue and the cipher belong to the network thread.
  asio::post(socket_.get_executor(), [self = shared_from_this(), message = std::move(message)]() mutable {
    self->enqueue(std::move(message));
  });
}

void SecureLink::startRead() {
  socket_.async_read_some(asio::buffer(readBuffer_), [self = shared_from_this()](const std::error_code& error,
                                                                                std::size_t bytes) {
    self->onRead(error, bytes);
  });
}

void SecureLink::onRead(const std::error_code& error, std::size_t bytes) {
  if (error == asio::error::eof) {
    // The system hands a connection's failure (a reset, the Mac gone) to
    // one call only: a write made after it takes the error, and this read
    // then finds nothing but the end of the stream, as if the Mac had ended
    // it. That write's completion is already queued, since one that
    // completes at once is posted, so the end is judged behind it: a failed
    // write closes the link first, with its own reason.
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->close("peer closed the connection"); });
    return;
  }
  if (error) {
    // After close() the aborted read lands here too; close() ignores it.
    close(socketFailure("read", error));
    return;
  }
  const bool frameWasWaiting = reader_.bufferedBytes() > reader_.consumedBytes();
  reader_.append(std::span<const uint8_t>(readBuffer_.data(), bytes));
  bool frameEnded = false;
  for (;;) {
    if (closed_.load()) return;
    auto frame = reader_.next();
    if (!frame) break;
    frameEnded = true;
    onFrame(*frame);
  }
  if (closed_.load()) return;
  timeWaitingFrame(frameWasWaiting, frameEnded);
  startRead();
}

void SecureLink::timeWaitingFrame(bool frameWasWaiting, bool frameEnded) {
  const bool frameWaits = reader_.bufferedBytes() > reader_.consumedBytes();
  // The same frame still waits for the rest: its deadline runs on.
  if (frameWaits && frameWasWaiting && !frameEnded) return;
  const uint64_t timing = ++frameTimings_;
  if (!frameWaits) {
    frameTimer_.cancel();
    return;
  }
  // A frame began in this read and waits for the rest.
  frameWait_(frameDeadline_, [self = shared_from_this(), timing] {
    if (timing != self->frameTimings_) return;
    self->close(incompleteFrameReason(self->frameDeadline_));
  });
}

void SecureLink::onFrame(std::span<const uint8_t> frame) {
  if (handshake_) {
    if (!handshake_->readMessage(frame)) {
      close("handshake: " + handshake_->error());
      return;
    }
    advanceHandshake();
    return;
  }
  if (receiveCipher_) {
    auto plain = receiveCipher_->decrypt(frame);
    if (!plain) {
      close("decryption failed (tampered or out-of-order data)");
      return;
    }
    if (callbacks_.onMessage) callbacks_.onMessage(*plain);
    return;
  }
  close("data before handshake");
}

void SecureLink::advanceHandshake() {
  while (handshake_ && !closed_.load()) {
    switch (handshake_->action()) {
      case core::HandshakeAction::Write: {
        auto message = handshake_->writeMessage();
        if (!message) {
          close("handshake: " + handshake_->error());
          return;
        }
        // Straight onto the socket, not through the queue; it counts as the
        // write in progress, so no transport frame can start beside it.
        auto frame = std::make_shared<std::vector<uint8_t>>(core::makeFrame(*message));
        writing_ = true;
        asio::async_write(socket_, asio::buffer(*frame),
                          [self = shared_from_this(), frame](const std::error_code& error, std::size_t) {
                            self->onHandshakeWritten(error);
                          });
        break;
      }
      case core::HandshakeAction::Read:
        return;
      case core::HandshakeAction::Failed:
        close("handshake: " + handshake_->error());
        return;
      case core::HandshakeAction::Split: {
        const auto remote = handshake_->remotePublicKey();
        core::CipherPair ciphers = handshake_->split();
        handshake_.reset();
        if (!remote || !ciphers.send || !ciphers.receive) {
          close("handshake split failed");
          return;
        }
        if (!callbacks_.isPaired || !callbacks_.isPaired(*remote)) {
          close("not a paired computer");
          return;
        }
        sendCipher_ = std::move(ciphers.send);
        receiveCipher_ = std::move(ciphers.receive);
        established_.store(true);
        if (callbacks_.onAuthenticated) callbacks_.onAuthenticated(*remote);
        // The initiator's message 3 may still be on its way out; then its
        // completion starts the queue, so it precedes every transport frame.
        if (!writing_) pumpWrites();
        return;
      }
    }
  }
}

void SecureLink::onHandshakeWritten(const std::error_code& error) {
  if (error) {
    close(socketFailure("handshake write", error));
    return;
  }
  writing_ = false;
  if (established_.load()) pumpWrites();
}

void SecureLink::enqueue(std::vector<uint8_t> message) {
  if (closed_.load() || closeWhenSent_) return;
  sendQueue_.push_back(std::move(message));
  if (established_.load() && !writing_) pumpWrites();
}

void SecureLink::pumpWrites() {
  if (closed_.load() || !established_.load()) return;
  if (sendQueue_.empty()) {
    writing_ = false;
    if (closeWhenSent_) close(*closeWhenSent_);
    return;
  }
  std::vector<uint8_t> message = std::move(sendQueue_.front());
  sendQueue_.pop_front();
  auto ciphertext = sendCipher_->encrypt(message);
  if (!ciphertext) {
    close("encryption failed");
    return;
  }
  auto frame = std::make_shared<std::vector<uint8_t>>(core::makeFrame(*ciphertext));
  writing_ = true;
  asio::async_write(socket_, asio::buffer(*frame),
                    [self = shared_from_this(), frame](const std::error_code& error, std::size_t) {
                      self->onWriteDone(error);
                    });
}

void SecureLink::onWriteDone(const std::error_code& error) {
  if (error) {
    close(socketFailure("write", error));
    return;
  }
  pumpWrites();
}

void SecureLink::closeWhenSent(const std::string& reason) {
  if (closed_.load() || closeWhenSent_) return;
  if (!established_.load() || (!writing_ && sendQueue_.empty())) {
    close(reason);
    return;
  }
  // The write in flight, or the next one, finds the queue empty at last.
  closeWhenSent_ = reason;
  if (!writing_) pumpWrites();
}

void SecureLink::close(const std::string& reason) {
  if (closed_.exchange(true)) return;
  established_.store(false);
  ++frameTimings_;
  frameTimer_.cancel();
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  sendQueue_.clear();
  core::log(core::LogLevel::Info, "ravozerade", "stream link closed: " + reason);
  if (callbacks_.onClosed) callbacks_.onClosed(reason);
}

}  // namespace zorvane::ravozerade
