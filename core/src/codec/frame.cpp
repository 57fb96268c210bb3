#include "zorvane/core/frame.h"

namespace zorvane::core {

std::vector<uint8_t> makeFrame(std::span<const uint8_t> payload) {
  std::vector<uint8_t> out;
  out.reserve(payload.size() + 2);
  out.push_back(static_cast<uint8_t>(payload.size() >> 8));
  out.push_back(static_cast<uint8_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

void FrameReader::append(std::span<const uint8_t> bytes) {
  if (consumed_ == buffer_.size()) {
    buffer_.clear();
    consumed_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<std::vector<uint8_t>> FrameReader::next() {
  const std::size_t available = buffer_.size() - consumed_;
  if (available < 2) return std::nullopt;
  const uint8_t* head = buffer_.data() + consumed_;
  const std::size_t length = (std::size_t{head[0]} << 8) | head[1];
  if (available - 2 < length) return std::nullopt;

  std::vector<uint8_t> payload(head + 2, head + 2 + length);
  consumed_ += length + 2;
  if (consumed_ > kCompactAfter) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    consumed_ = 0;
  }
  return payload;
}

}  // namespace zorvane::core
