#pragma once
// A look at the NAL units of one compressed H.264 frame in Annex B form
// (each unit behind a 00 00 01 or 00 00 00 01 start code), without decoding.

#include <cstdint>
#include <span>

namespace zorvane::ravozerade {

struct AnnexBSummary {
  // Starts with a start code (after any zero bytes) and every unit has its
  // forbidden bit clear and at least its header byte.
  bool wellFormed = false;
  bool hasIdr = false;    // a slice of an IDR picture (type 5)
  int units = 0;
};

AnnexBSummary summariseAnnexB(std::span<const uint8_t> frame);

}  // namespace zorvane::ravozerade
