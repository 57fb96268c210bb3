#include "core/src/agent/pending_requests.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace zorvane::core {

uint32_t PendingRequests::nextId() {
  // Id 0 means "no request" in every header, so the counter skips it when it
  // wraps after four billion requests.
  uint32_t id = nextRequestId_.fetch_add(1);
  while (id == 0) id = nextRequestId_.fetch_add(1);
  return id;
}

std::optional<Message> PendingRequests::requestReply(const Send& send, const std::string& peerId, Message message,
                                                     int64_t timeoutMs) {
  return requestReply(send, peerId, std::move(message), timeoutMs, 0, {});
}

std::optional<Message> PendingRequests::requestReply(const Send& send, const std::string& peerId, Message message,
                                                     int64_t timeoutMs, int64_t pollMs,
                                                     const std::function<bool()>& giveUp) {
  const uint32_t id = nextId();
  message.id = id;
  auto promise = std::make_shared<std::promise<Message>>();
  std::future<Message> reply = promise->get_future();
  {
    std::lock_guard lock(mutex_);
    pending_.insert_or_assign(id, Slot{peerId, std::move(promise)});
  }
  if (send) send(peerId, std::move(message));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  for (;;) {
    auto until = deadline;
    if (giveUp && pollMs > 0) until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(pollMs));
    if (reply.wait_until(until) == std::future_status::ready) return reply.get();
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (giveUp && giveUp()) break;
  }
  {
    std::lock_guard lock(mutex_);
    if (pending_.erase(id) == 1) return std::nullopt;
  }
  // resolve took the slot between the time-out and the erase: its value is
  // being stored right now.
  return reply.get();
}

bool PendingRequests::resolve(const std::string& sender, const Message& reply) {
  std::shared_ptr<std::promise<Message>> promise;
  {
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(reply.id);
    // Only the peer that was asked may answer: another paired peer must not
    // be able to settle someone else's switch by guessing an id.
    if (it == pending_.end() || it->second.peerId != sender) return false;
    promise = std::move(it->second.reply);
    pending_.erase(it);
  }
  promise->set_value(reply);
  return true;
}

std::size_t PendingRequests::waiting() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace zorvane::core
