/*
 * Frames messages on a byte stream by putting a two-byte big-endian length before each payload,
 * and FrameReader splits the stream back into payloads. The reader keeps one buffer with a
 * consumed front. Bytes come in through append, or through prepare then commit when a read goes
 * straight into the buffer. nextView and next take whole frames off the front, and the buffer is
 * compacted only once the consumed part grows past kCompactAfter.
 */
#include "zorvane/core/frame.h"

#include <algorithm>

namespace zorvane::core {

std::vector<uint8_t> makeFrame(std::span<const uint8_t> payload) {
  std::vector<uint8_t> out;
  out.reserve(payload.size() + 2);
  appendFrame(payload, out);
  return out;
}

void appendFrame(std::span<const uint8_t> payload, std::vector<uint8_t>& out) {
  // Example: a 300-byte payload gets 0x01 0x2C in front of it.
  out.push_back(static_cast<uint8_t>(payload.size() >> 8));
  out.push_back(static_cast<uint8_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
}

void FrameReader::append(std::span<const uint8_t> bytes) {
  // When every byte has been consumed the buffer restarts empty, so steady traffic keeps reusing
  // its storage.
  if (consumed_ == buffer_.size()) {
    buffer_.clear();
    consumed_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// commit must follow, giving how many of the prepared bytes were filled. The span is valid only
// until the next call that changes the buffer.
std::span<uint8_t> FrameReader::prepare(std::size_t bytes) {
  if (consumed_ == buffer_.size()) {
    buffer_.clear();
    consumed_ = 0;
  } else if (consumed_ > kCompactAfter || (consumed_ > 0 && buffer_.size() + bytes > buffer_.capacity())) {
    // Moving the unread tail to the front beats growing: the buffer stays
    // within kCompactAfter, a frame and one read.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    consumed_ = 0;
  }
  prepared_ = buffer_.size();
  buffer_.resize(prepared_ + bytes);
  return std::span<uint8_t>(buffer_.data() + prepared_, bytes);
}

void FrameReader::commit(std::size_t used) {
  // Drops the prepared bytes that were not filled; min stops a used count larger than the prepared
  // size from growing the buffer.
  buffer_.resize(std::min(buffer_.size(), prepared_ + used));
}

void FrameReader::compactIfDue() {
  if (consumed_ > kCompactAfter) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    consumed_ = 0;
  }
}

std::optional<std::span<const uint8_t>> FrameReader::nextView() {
  // The previous view ends here, so the consumed front can move now.
  compactIfDue();
  const std::size_t available = buffer_.size() - consumed_;
  if (available < 2) return std::nullopt;
  const uint8_t* head = buffer_.data() + consumed_;
  const std::size_t length = (std::size_t{head[0]} << 8) | head[1];
  // A partial frame stays in the buffer until more bytes arrive.
  if (available - 2 < length) return std::nullopt;
  consumed_ += length + 2;
  // The view points into the buffer and stays valid only until the next call that changes it.
  return std::span<const uint8_t>(head + 2, length);
}

std::optional<std::vector<uint8_t>> FrameReader::next() {
  std::optional<std::span<const uint8_t>> view = nextView();
  if (!view) return std::nullopt;
  std::vector<uint8_t> payload(view->begin(), view->end());
  // The copy no longer depends on the buffer, so the consumed front can be dropped straight away.
  compactIfDue();
  return payload;
}

}  // namespace zorvane::core
