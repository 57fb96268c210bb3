#pragma once
// Messages that other threads hand to PeerManager::send and broadcast, on
// their way to the network thread. One post carries a whole batch instead of
// one post per message, and the batch's slots are reused, so a stream of keys
// costs a lock and a move per message rather than an allocated task.
//
// Order: a batch takes messages until its delivery starts or until the
// manager posts any other operation (seal), so every message is delivered
// after everything posted before it and before everything posted after it,
// as if each had been posted on its own.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zorvane/core/message.h"

namespace zorvane::core {

class SendOutbox {
 public:
  struct Item {
    std::string peerId;  // empty for a broadcast
    Message message;
    bool broadcast = false;
  };
  struct Batch {
    std::vector<Item> items;  // the first `count` are live; the rest are spare slots
    std::size_t count = 0;
  };

  // Adds a message to the open batch. Returns the batch when it is new: the
  // caller then posts one delivery of it.
  Batch* add(const std::string& peerId, Message message, bool broadcast);
  // Closes the open batch, so what is added next is delivered after what the
  // caller posts now.
  void seal();
  // On the network thread, at the delivery: closes the batch and returns how
  // many items it holds (no one adds to it any more).
  std::size_t take(Batch* batch);
  // After the delivery: the batch's slots go back for reuse.
  void recycle(Batch* batch);

  // A batch keeps at most this many slots for reuse after a burst.
  static constexpr std::size_t kKeptSlots = 1024;
  // Batches kept for reuse; more are made when deliveries lag behind.
  static constexpr std::size_t kKeptBatches = 4;

 private:
  std::mutex mutex_;
  Batch* open_ = nullptr;
  std::vector<std::unique_ptr<Batch>> all_;
  std::vector<Batch*> spare_;
};

}  // namespace zorvane::core
