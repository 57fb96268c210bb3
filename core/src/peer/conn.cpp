#include "core/src/peer/conn.h"

#include "zorvane/core/asio.h"

#include <chrono>
#include <utility>

#include "core/src/peer/conn_context.h"
#include "core/src/peer/refusal_notice.h"
#include "core/src/time/steady_time.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {

Conn::Conn(std::weak_ptr<ConnContext> context, asio::ip::tcp::socket sock, bool isOutbound,
           std::string dialAddress)
    : context_(std::move(context)),
      socket_(std::move(sock)),
      outbound_(isOutbound),
      dialAddress_(std::move(dialAddress)),
      lingerTimer_(socket_.get_executor()) {
  createdAt_ = steadyNowNs();
  lastReceived_ = createdAt_;
}

void Conn::connect(const asio::ip::tcp::resolver::results_type& endpoints) {
  if (stopped()) return;
  asio::async_connect(socket_, endpoints,
                      [self = shared_from_this()](const std::error_code& error, const asio::ip::tcp::endpoint&) {
                        if (self->stopped()) return;
                        if (error) {
                          self->close("connect: " + error.message());
                          return;
                        }
                        self->start();
                      });
}

PeerStatus Conn::status() const {
  PeerStatus row;
  row.peerId = peerId_;
  row.name = name_;
  row.address = address_;
  row.platform = platform_;
  row.paired = paired_;
  row.inputSource = inputSource_;
  row.state = !paired_ ? PeerState::Pairing : announced_ ? PeerState::Online : PeerState::Connecting;
  row.lastActivity = lastActivity_;
  row.rttMs = rttMs_;
  row.pairingCode = codeShown_ ? pairingCode_ : std::string();
  row.localConfirmed = localConfirmed_;
  row.remoteConfirmed = remoteConfirmed_;
  return row;
}

void Conn::startRead() {
  if (stopped()) return;
  // The socket reads straight into the frame reader's buffer.
  std::span<uint8_t> room = reader_.prepare(kReadBufferSize);
  socket_.async_read_some(asio::buffer(room.data(), room.size()),
                         [self = shared_from_this()](const std::error_code& error, std::size_t bytes) {
                           self->onRead(error, bytes);
                         });
}

void Conn::onRead(const std::error_code& error, std::size_t bytes) {
  if (stopped()) return;
  if (error) {
    reader_.commit(0);
    if (error == asio::error::eof) {
      close("peer closed the connection");
    } else {
      close("read: " + error.message());
    }
    return;
  }
  reader_.commit(bytes);
  lastReceived_ = steadyNowNs();
  lastActivity_ = unixTimeMs();
  // A frame may close the connection; what is left of this read is dropped.
  while (!closed_) {
    std::optional<std::span<const uint8_t>> frame = reader_.nextView();
    if (!frame) {
      startRead();
      return;
    }
    onFrame(*frame);
  }
}

void Conn::onFrame(std::span<const uint8_t> payload) {
  if (handshake_) {
    if (!handshake_->readMessage(payload)) {
      close(handshake_->error().empty() ? "handshake failed" : handshake_->error());
      return;
    }
    handshakeStep();
    return;
  }
  if (receiveCipher_) {
    if (!receiveCipher_->decryptInto(payload, plaintext_)) {
      close("decryption failed (tampered or out-of-order frame)");
      return;
    }
    if (!Message::decodeInto(plaintext_, received_)) {
      close("malformed message");
      return;
    }
    handleMessage(received_);
    return;
  }
  close("frame before handshake");
}

bool Conn::sendMessage(Message message) {
  const bool priority = isPriorityMessage(message.type);
  return queueMessage(std::move(message), priority);
}

std::size_t Conn::queuedBytes() const {
  std::size_t bytes = 0;
  for (const OutgoingFrame& item : priorityQueue_) bytes += item.wireBytes;
  for (const OutgoingFrame& item : normalQueue_) bytes += item.wireBytes;
  return bytes;
}

bool Conn::queueMessage(Message message, bool priority) {
  if (!sendCipher_ || closed_) return false;
  const std::size_t size = message.encodedSize();
  if (size > kMaxMessageBytes) {
    log(LogLevel::Warn, "peer", std::string("message too large: ") + messageTypeName(message.type));
    return false;
  }
  if (message.type == MsgType::ClipOffer) {
    // A clipboard item is an offer and its chunks, and a new offer starts
    // the peer's transfer over: what still waits here of an earlier item
    // would only be thrown away there. It is dropped now, so one item at
    // most waits for a peer however fast items are copied, as the clipboard
    // itself holds one. (Its offer and chunks already written stay a
    // transfer the peer drops on this offer.)
    std::erase_if(normalQueue_, [](const OutgoingFrame& item) {
      return item.encrypt && (item.message.type == MsgType::ClipOffer || item.message.type == MsgType::ClipChunk);
    });
  }
  OutgoingFrame item{std::move(message), {}, size + kFrameOverhead, true};
  if (priority) {
    priorityQueue_.push_back(std::move(item));
  } else {
    normalQueue_.push_back(std::move(item));
  }
  if (!writing_) writeNext();
  return true;
}

void Conn::pushFrame(std::vector<uint8_t> frame) {
  const std::size_t size = frame.size();
  priorityQueue_.push_back(OutgoingFrame{Message{}, std::move(frame), size, false});
  if (!writing_) writeNext();
}

// Appends one queued item's wire frame to out; false when the connection was
// closed for it.
bool Conn::frameItem(const OutgoingFrame& item, std::vector<uint8_t>& out) {
  if (!item.encrypt) {
    out.insert(out.end(), item.bytes.begin(), item.bytes.end());
    return true;
  }
  if (!sendCipher_) {
    writing_ = false;
    close("send before transport cipher ready");
    return false;
  }
  item.message.encodeInto(encoded_);
  // The length goes in front once the ciphertext's size is known.
  const std::size_t start = out.size();
  out.resize(start + 2);
  if (!sendCipher_->encryptAppend(encoded_, out)) {
    out.resize(start);
    writing_ = false;
    close("encryption failed");
    return false;
  }
  const std::size_t length = out.size() - start - 2;
  out[start] = static_cast<uint8_t>(length >> 8);
  out[start + 1] = static_cast<uint8_t>(length);
  return true;
}

void Conn::writeNext() {
  if (stopped()) return;
  const bool priority = !priorityQueue_.empty();
  std::deque<OutgoingFrame>& queue = priority ? priorityQueue_ : normalQueue_;
  if (queue.empty()) {
    writing_ = false;
    return;
  }
  writeBuffer_.clear();
  // Priority frames queued behind each other (keys, pointer motion) leave in
  // one write, still encrypted one by one in wire order. A normal frame goes
  // alone, so a priority frame never waits behind more than one of them.
  do {
    if (&queue.front() == pendingPong_) pendingPong_ = nullptr;
    const bool framed = frameItem(queue.front(), writeBuffer_);
    queue.pop_front();
    if (!framed) return;
  } while (priority && !queue.empty() && writeBuffer_.size() + queue.front().wireBytes <= kBatchBytes);
  if (!writing_) writeSince_ = steadyNowNs();
  writing_ = true;
  asio::async_write(socket_, asio::buffer(writeBuffer_),
                    [self = shared_from_this()](const std::error_code& error, std::size_t) {
                      if (self->stopped()) {
                        // Closed while this write was out: a notice may wait behind it.
                        if (error) {
                          self->endLinger();
                        } else {
                          self->writeLinger();
                        }
                        return;
                      }
                      if (error) {
                        // writing stays set: nothing further goes out.
                        self->close("write: " + error.message());
                        return;
                      }
                      self->writeSince_ = steadyNowNs();
                      self->writeNext();
                    });
}

void Conn::close(const std::string& reason) {
  if (closed_) return;
  closed_ = true;
  if (lingerBuffer_.empty()) {
    std::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  } else {
    // A peer that stops reading must not hold the socket open for long.
    lingerTimer_.expires_after(std::chrono::seconds(1));
    lingerTimer_.async_wait([self = shared_from_this()](const std::error_code& error) {
      if (error != asio::error::operation_aborted) self->endLinger();
    });
    if (!writing_) writeLinger();  // else the write in flight starts it when done
  }
  if (auto ctx = context()) ctx->connClosed(shared_from_this(), reason);
}

void Conn::closeWithNotice(const std::string& reason, const std::string& notice) {
  if (closed_) return;
  if (sendCipher_) {
    // Handshake frames still queued (the initiator's last message, behind a
    // write in flight) must reach the other side before the notice can be
    // read there. Queued encrypted messages are dropped as on any close; they
    // took no nonce yet, so the notice's nonce follows the last frame sent.
    for (const OutgoingFrame& item : priorityQueue_) {
      if (!item.encrypt) lingerBuffer_.insert(lingerBuffer_.end(), item.bytes.begin(), item.bytes.end());
    }
    makeNotice(notice).encodeInto(encoded_);
    const std::size_t start = lingerBuffer_.size();
    lingerBuffer_.resize(start + 2);
    if (sendCipher_->encryptAppend(encoded_, lingerBuffer_)) {
      const std::size_t length = lingerBuffer_.size() - start - 2;
      lingerBuffer_[start] = static_cast<uint8_t>(length >> 8);
      lingerBuffer_[start + 1] = static_cast<uint8_t>(length);
    } else {
      lingerBuffer_.clear();
    }
  }
  close(reason);
}

void Conn::writeLinger() {
  if (lingerBuffer_.empty() || lingerWriting_ || !socket_.is_open()) return;
  lingerWriting_ = true;
  asio::async_write(socket_, asio::buffer(lingerBuffer_),
                    [self = shared_from_this()](const std::error_code& error, std::size_t) {
                      if (error) {
                        self->endLinger();
                        return;
                      }
                      std::error_code ignored;
                      self->socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                      self->drainLinger();
                    });
}

void Conn::drainLinger() {
  if (!socket_.is_open()) return;
  socket_.async_read_some(asio::buffer(drainBuffer_),
                          [self = shared_from_this()](const std::error_code& error, std::size_t) {
                            if (error) {
                              self->endLinger();
                              return;
                            }
                            self->drainLinger();
                          });
}

void Conn::endLinger() {
  lingerTimer_.cancel();
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

void Conn::abandon() {
  closed_ = true;
  lingerTimer_.cancel();
  std::error_code ignored;
  socket_.close(ignored);
}

}  // namespace zorvane::core
