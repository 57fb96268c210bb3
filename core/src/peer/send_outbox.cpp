/*
 * Hands batches of messages from any thread to the network thread under one mutex: all_ owns every
 * batch, spare_ lists the idle ones and open_ is the one being filled. add fills open_ and returns
 * it only when it was just opened, seal and take close it, and recycle empties a delivered batch
 * and returns it to spare_ or frees it.
 */
#include "core/src/peer/send_outbox.h"

#include <algorithm>
#include <utility>

namespace zorvane::core {

SendOutbox::Batch* SendOutbox::add(const std::string& peerId, Message message, bool broadcast) {
  std::lock_guard lock(mutex_);
  Batch* fresh = nullptr;
  if (open_ == nullptr) {
    if (spare_.empty()) {
      all_.push_back(std::make_unique<Batch>());
      spare_.push_back(all_.back().get());
    }
    open_ = spare_.back();
    spare_.pop_back();
    fresh = open_;
  }
  Batch& b = *open_;
  // Slots grow only past the ones kept from earlier use.
  if (b.count == b.items.size()) b.items.emplace_back();
  Item& item = b.items[b.count++];
  item.peerId.assign(peerId);  // in the slot's own storage when it has room
  item.message = std::move(message);
  item.broadcast = broadcast;
  return fresh;
}

void SendOutbox::seal() {
  std::lock_guard lock(mutex_);
  open_ = nullptr;
}

std::size_t SendOutbox::take(Batch* batch) {
  std::lock_guard lock(mutex_);
  if (open_ == batch) open_ = nullptr;
  return batch->count;
}

void SendOutbox::recycle(Batch* batch) {
  std::lock_guard lock(mutex_);
  batch->count = 0;
  if (batch->items.size() > kKeptSlots) {
    batch->items.resize(kKeptSlots);
    batch->items.shrink_to_fit();
  }
  if (spare_.size() < kKeptBatches) {
    spare_.push_back(batch);
    return;
  }
  // Beyond the kept batches (after deliveries lagged far behind) it goes.
  auto it = std::find_if(all_.begin(), all_.end(), [batch](const auto& owned) { return owned.get() == batch; });
  if (it != all_.end()) all_.erase(it);
}

}  // namespace zorvane::core
