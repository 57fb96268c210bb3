/*
 * Keeps the bytes in one deque under mutex_. Every write and close notifies changed_, so a blocked
 * read wakes and rechecks.
 */
#include "tests/support/process/memory_pipe.h"

#include <algorithm>

namespace zorvane::test {

std::ptrdiff_t MemoryPipe::read(char* buffer, std::size_t size) {
  std::unique_lock lock(mutex_);
  // A read returns 0 only when the deque is empty and the writer has closed. Bytes already written
  // stay readable after that close.
  changed_.wait(lock, [&] { return !bytes_.empty() || writerClosed_; });
  const std::size_t n = std::min(size, bytes_.size());
  std::copy_n(bytes_.begin(), n, buffer);
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<std::ptrdiff_t>(n);
}

std::ptrdiff_t MemoryPipe::write(const char* buffer, std::size_t size) {
  {
    std::lock_guard lock(mutex_);
    // Once either end has closed, a write returns -1.
    if (readerClosed_ || writerClosed_) return -1;
    bytes_.insert(bytes_.end(), buffer, buffer + size);
  }
  changed_.notify_all();
  return static_cast<std::ptrdiff_t>(size);
}

void MemoryPipe::closeWriter() {
  {
    std::lock_guard lock(mutex_);
    writerClosed_ = true;
  }
  changed_.notify_all();
}

void MemoryPipe::closeReader() {
  {
    std::lock_guard lock(mutex_);
    readerClosed_ = true;
    // Unread bytes are dropped, so unread() is empty from then on.
    bytes_.clear();
  }
  changed_.notify_all();
}

std::string MemoryPipe::unread() const {
  std::lock_guard lock(mutex_);
  return std::string(bytes_.begin(), bytes_.end());
}

}  // namespace zorvane::test
