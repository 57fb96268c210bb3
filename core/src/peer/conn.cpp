#include "core/src/peer/conn.h"

#include "zorvane/core/asio.h"

#include <utility>

#include "core/src/peer/conn_context.h"
#include "core/src/time/steady_time.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {

Conn::Conn(std::weak_ptr<ConnContext> context, asio::ip::tcp::socket sock, bool isOutbound,
           std::string dialAddress)
    : context_(std::move(context)),
      socket_(std::move(sock)),
      outbound_(isOutbound),
      dialAddress_(std::move(dialAddress)) {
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
  row.pairingCode = pairingCode_;
  row.localConfirmed = localConfirmed_;
  row.remoteConfirmed = remoteConfirmed_;
  return row;
}

void Conn::startRead() {
  if (stopped()) return;
  socket_.async_read_some(asio::buffer(readBuffer_),
                         [self = shared_from_this()](const std::error_code& error, std::size_t bytes) {
                           self->onRead(error, bytes);
                         });
}

void Conn::onRead(const std::error_code& error, std::size_t bytes) {
  if (stopped()) return;
  if (error) {
    if (error == asio::error::eof) {
      close("peer closed the connection");
    } else {
      close("read: " + error.message());
    }
    return;
  }
  lastReceived_ = steadyNowNs();
  lastActivity_ = unixTimeMs();
  reader_.append(std::span<const uint8_t>(readBuffer_.data(), bytes));
  // A frame may close the connection; what is left of this read is dropped.
  while (!closed_) {
    std::optional<std::vector<uint8_t>> frame = reader_.next();
    if (!frame) {
      startRead();
      return;
    }
    onFrame(*frame);
  }
}

void Conn::onFrame(const std::vector<uint8_t>& payload) {
  if (handshake_) {
    if (!handshake_->readMessage(payload)) {
      close(handshake_->error().empty() ? "handshake failed" : handshake_->error());
      return;
    }
    handshakeStep();
    return;
  }
  if (receiveCipher_) {
    std::optional<std::vector<uint8_t>> plain = receiveCipher_->decrypt(payload);
    if (!plain) {
      close("decryption failed (tampered or out-of-order frame)");
      return;
    }
    std::optional<Message> message = Message::decode(*plain);
    if (!message) {
      close("malformed message");
      return;
    }
    handleMessage(*message);
    return;
  }
  close("frame before handshake");
}

bool Conn::sendMessage(const Message& message) {
  if (!sendCipher_ || closed_) return false;
  std::vector<uint8_t> bytes = message.encode();
  if (bytes.size() > kMaxMessageBytes) {
    log(LogLevel::Warn, "peer", std::string("message too large: ") + messageTypeName(message.type));
    return false;
  }
  OutgoingFrame item{std::move(bytes), true};
  if (isPriorityMessage(message.type)) {
    priorityQueue_.push_back(std::move(item));
  } else {
    normalQueue_.push_back(std::move(item));
  }
  if (!writing_) writeNext();
  return true;
}

void Conn::pushFrame(std::vector<uint8_t> frame) {
  priorityQueue_.push_back(OutgoingFrame{std::move(frame), false});
  if (!writing_) writeNext();
}

// Turns one queued item into its wire frame; false when the connection was
// closed for it.
bool Conn::frameItem(OutgoingFrame& item, std::vector<uint8_t>& out) {
  if (!item.encrypt) {
    out.insert(out.end(), item.bytes.begin(), item.bytes.end());
    return true;
  }
  if (!sendCipher_) {
    writing_ = false;
    close("send before transport cipher ready");
    return false;
  }
  std::optional<std::vector<uint8_t>> ciphertext = sendCipher_->encrypt(item.bytes);
  if (!ciphertext) {
    writing_ = false;
    close("encryption failed");
    return false;
  }
  const std::vector<uint8_t> frame = makeFrame(*ciphertext);
  out.insert(out.end(), frame.begin(), frame.end());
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
  auto buffer = std::make_shared<std::vector<uint8_t>>();
  // Priority frames queued behind each other (keys, pointer motion) leave in
  // one write, still encrypted one by one in wire order. A normal frame goes
  // alone, so a priority frame never waits behind more than one of them.
  do {
    OutgoingFrame item = std::move(queue.front());
    queue.pop_front();
    if (!frameItem(item, *buffer)) return;
  } while (priority && !queue.empty() && buffer->size() + queue.front().bytes.size() + kFrameOverhead <= kBatchBytes);
  writing_ = true;
  asio::async_write(socket_, asio::buffer(*buffer),
                    [self = shared_from_this(), buffer](const std::error_code& error, std::size_t) {
                      if (self->stopped()) return;
                      if (error) {
                        // writing stays set: nothing further goes out.
                        self->close("write: " + error.message());
                        return;
                      }
                      self->writeNext();
                    });
}

void Conn::close(const std::string& reason) {
  if (closed_) return;
  closed_ = true;
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  if (auto ctx = context()) ctx->connClosed(shared_from_this(), reason);
}

void Conn::abandon() {
  closed_ = true;
  std::error_code ignored;
  socket_.close(ignored);
}

}  // namespace zorvane::core
