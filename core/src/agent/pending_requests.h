#pragma once
// Request and response between peers, matched by message id: a request
// carries a fresh 32-bit id in its header, the reply carries the same id and
// must come from the peer the request went to, and the requester waits for
// it with a time-out. CommitMonitor/Committed and ReadInputReq/ReadInputResp
// use it.
//
// Threads: requestReply blocks its caller (the monitor worker or the scene
// thread, never the network thread, which delivers the replies through
// resolve). The mutex is held only to create, fill or remove a slot, never
// while sending or waiting.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "zorvane/core/message.h"

namespace zorvane::core {

class PendingRequests {
 public:
  // Queues one message to one peer and returns at once. A message for a peer
  // without a connection is simply dropped: the request then times out.
  using Send = std::function<void(const std::string& peerId, Message message)>;

  // Stamps the message with a fresh id, sends it and waits up to timeoutMs
  // for the reply. Nothing on time-out; no slot is left behind then, and a
  // reply that comes later is dropped.
  std::optional<Message> requestReply(const Send& send, const std::string& peerId, Message message,
                                      int64_t timeoutMs);
  // The same, but every pollMs of the wait giveUp is asked whether the reply
  // is still wanted; when it says no, the request ends at once as if it had
  // timed out (a reply that comes later is dropped).
  std::optional<Message> requestReply(const Send& send, const std::string& peerId, Message message,
                                      int64_t timeoutMs, int64_t pollMs, const std::function<bool()>& giveUp);

  // Hands a reply to the request that carries its id, when that request went
  // to the sender. True when it resolved one. The reply's type is not
  // compared: any reply resolves the request with its id.
  bool resolve(const std::string& sender, const Message& reply);

  // Requests still waiting.
  std::size_t waiting() const;

 private:
  struct Slot {
    std::string peerId;
    std::shared_ptr<std::promise<Message>> reply;
  };

  uint32_t nextId();

  std::atomic<uint32_t> nextRequestId_{1};
  mutable std::mutex mutex_;
  std::map<uint32_t, Slot> pending_;
};

}  // namespace zorvane::core
