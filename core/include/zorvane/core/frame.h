#pragma once
// The stream frame of the peer link and the receiver's link: a 2-byte
// big-endian length N followed by N payload bytes. Handshake messages and
// ciphertexts travel in it alike.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zorvane::core {

inline constexpr std::size_t kMaxFramePayload = 65535;

// The length prefix followed by the payload. The length is written in 16 bits:
// the caller keeps payloads at or below kMaxFramePayload, since a longer one
// would desynchronise the stream.
std::vector<uint8_t> makeFrame(std::span<const uint8_t> payload);
// The same frame appended to out.
void appendFrame(std::span<const uint8_t> payload, std::vector<uint8_t>& out);

// Reassembles frames from a byte stream that arrives in pieces of any size.
// Consumed bytes stay at the front of the buffer until more than
// kCompactAfter of them have accumulated (or everything was consumed), so a
// stream of small frames does not move the buffer after every frame.
class FrameReader {
 public:
  static constexpr std::size_t kCompactAfter = 65536;

  void append(std::span<const uint8_t> bytes);
  // Reading straight into the buffer instead of appending a copy: room for
  // up to `bytes` more at its end, of which commit keeps the first `used`.
  // prepare ends any view, as append does.
  std::span<uint8_t> prepare(std::size_t bytes);
  void commit(std::size_t used);
  // The next complete frame's payload; empty while a frame is incomplete
  // (nothing is consumed then).
  std::optional<std::vector<uint8_t>> next();
  // The same frame seen in place, without a copy: the view stays valid until
  // the next call of append, next or nextView. The buffer behind it is kept
  // and reused, so a steady stream allocates nothing.
  std::optional<std::span<const uint8_t>> nextView();

  // Read-only views of the state, for diagnostics and tests.
  std::size_t bufferedBytes() const { return buffer_.size(); }
  std::size_t consumedBytes() const { return consumed_; }

 private:
  void compactIfDue();

  std::vector<uint8_t> buffer_;
  std::size_t consumed_ = 0;
  std::size_t prepared_ = 0;  // where the room given by prepare starts
};

}  // namespace zorvane::core
