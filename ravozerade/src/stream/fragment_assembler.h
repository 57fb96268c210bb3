#pragma once
// Joins the Mac's VideoFragment messages into whole compressed frames.
//
// VideoFragment layout (little-endian):
//   0  u8   type = 2
//   1  u32  frameId
//   5  u16  index      0-based, below count
//   7  u16  count      1..1024
//   9  u8   flags      bit 0: keyframe
//   10 u64  timestampUs
//   18 ...  payload    the next piece of the frame; may be empty
//
// Fragments must arrive in order: no reordering, no gap filling, no time-out.
// A malformed fragment is ignored and leaves the frame in progress alone; a
// fragment that breaks the sequence costs the frame in progress and itself.
// Fragment 0 always starts a new frame.
//
// Owned by one caller (the message dispatch on the network thread); no lock.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zorvane::ravozerade {

// One complete compressed frame, moved (never copied) from the assembler to
// the decode queue and on to the decoder.
struct EncodedFrame {
  uint32_t frameId = 0;
  uint64_t timestampUs = 0;
  bool keyframe = false;
  std::vector<uint8_t> data;  // payloads of fragments 0..count-1, in order
};

class FragmentAssembler {
 public:
  // Feeds one VideoFragment message; the frame this fragment completes, if any.
  std::optional<EncodedFrame> push(std::span<const uint8_t> message);

  bool inProgress() const { return inProgress_; }

 private:
  bool inProgress_ = false;
  EncodedFrame frame_;
  uint16_t received_ = 0;
  uint16_t count_ = 0;
};

}  // namespace zorvane::ravozerade
