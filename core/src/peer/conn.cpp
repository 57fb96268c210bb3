#include "core/src/peer/conn.h"

#include "zorvane/core/asio.h"

#include <utility>

#include "core/src/peer/peer_manager_state.h"
#include "core/src/time/steady_time.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {

Conn::Conn(std::weak_ptr<PeerManager> manager, asio::ip::tcp::socket sock, bool isOutbound)
    : socket(std::move(sock)), outbound(isOutbound), manager_(std::move(manager)) {
  createdAt = steadyNowNs();
  lastReceived = createdAt;
}

void Conn::startRead() {
  if (stopped()) return;
  socket.async_read_some(asio::buffer(readBuffer),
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
  lastReceived = steadyNowNs();
  lastActivity = unixTimeMs();
  reader.append(std::span<const uint8_t>(readBuffer.data(), bytes));
  // A frame may close the connection; what is left of this read is dropped.
  while (!closed) {
    std::optional<std::vector<uint8_t>> frame = reader.next();
    if (!frame) {
      startRead();
      return;
    }
    onFrame(*frame);
  }
}

void Conn::onFrame(const std::vector<uint8_t>& payload) {
  if (handshake) {
    if (!handshake->readMessage(payload)) {
      close(handshake->error().empty() ? "handshake failed" : handshake->error());
      return;
    }
    handshakeStep();
    return;
  }
  if (receiveCipher) {
    std::optional<std::vector<uint8_t>> plain = receiveCipher->decrypt(payload);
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
  if (!sendCipher || closed) return false;
  std::vector<uint8_t> bytes = message.encode();
  if (bytes.size() > kMaxMessageBytes) {
    log(LogLevel::Warn, "peer", std::string("message too large: ") + messageTypeName(message.type));
    return false;
  }
  OutgoingFrame item{std::move(bytes), true};
  if (isPriorityMessage(message.type)) {
    priorityQueue.push_back(std::move(item));
  } else {
    normalQueue.push_back(std::move(item));
  }
  if (!writing) writeNext();
  return true;
}

void Conn::pushFrame(std::vector<uint8_t> frame) {
  priorityQueue.push_back(OutgoingFrame{std::move(frame), false});
  if (!writing) writeNext();
}

// Turns one queued item into its wire frame; false when the connection was
// closed for it.
bool Conn::frameItem(OutgoingFrame& item, std::vector<uint8_t>& out) {
  if (!item.encrypt) {
    out.insert(out.end(), item.bytes.begin(), item.bytes.end());
    return true;
  }
  if (!sendCipher) {
    writing = false;
    close("send before transport cipher ready");
    return false;
  }
  std::optional<std::vector<uint8_t>> ciphertext = sendCipher->encrypt(item.bytes);
  if (!ciphertext) {
    writing = false;
    close("encryption failed");
    return false;
  }
  const std::vector<uint8_t> frame = makeFrame(*ciphertext);
  out.insert(out.end(), frame.begin(), frame.end());
  return true;
}

void Conn::writeNext() {
  if (stopped()) return;
  const bool priority = !priorityQueue.empty();
  std::deque<OutgoingFrame>& queue = priority ? priorityQueue : normalQueue;
  if (queue.empty()) {
    writing = false;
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
  writing = true;
  asio::async_write(socket, asio::buffer(*buffer),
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
  if (closed) return;
  closed = true;
  std::error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  if (auto m = manager()) m->onConnClosed(shared_from_this(), reason);
}

}  // namespace zorvane::core
