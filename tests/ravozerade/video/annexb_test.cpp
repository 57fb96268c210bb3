// The look at an H.264 frame's NAL units that the decoder makes before it
// hands the frame on: start codes, the forbidden bit, IDR slices.

#include <gtest/gtest.h>

#include <vector>

#include "ravozerade/src/video/annexb.h"

namespace zorvane::ravozerade {
namespace {

TEST(AnnexBSummary, Table) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool wellFormed, hasIdr;
    int units;
  };
  const std::vector<Case> cases = {
      {"empty", {}, false, false, 0},
      {"no start code", {0x65, 0x88, 0x84}, false, false, 0},
      {"one zero only", {0x00, 0x01, 0x65}, false, false, 0},
      {"three-byte start code, P slice", {0x00, 0x00, 0x01, 0x41, 0x9a}, true, false, 1},
      {"four-byte start codes, SPS PPS IDR",
       {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xce, 0, 0, 1, 0x65, 0x88},
       true,
       true,
       3},
      {"forbidden bit", {0, 0, 1, 0x67, 0, 0, 1, 0xe5}, false, true, 2},
      {"start code at the very end", {0, 0, 1, 0x41, 0, 0, 1}, true, false, 1},
      {"start code without a unit", {0, 0, 1}, false, false, 0},
  };
  for (const Case& c : cases) {
    const AnnexBSummary s = summariseAnnexB(c.bytes);
    EXPECT_EQ(s.wellFormed, c.wellFormed) << c.name;
    EXPECT_EQ(s.hasIdr, c.hasIdr) << c.name;
    EXPECT_EQ(s.units, c.units) << c.name;
  }
}

}  // namespace
}  // namespace zorvane::ravozerade
