/*
 * Tests input-source naming and the InputList that gathers values. describeInput names every
 * 16-bit value, marks the known ones and leaves the listed, current and observed flags clear for
 * callers to set. inputSourceName answers only exact codes. InputList.add returns the single entry
 * for a value, so flags set through separate adds build up on one entry.
 */
#include "zorvane/display/input_source.h"

#include <gtest/gtest.h>

namespace zorvane::display {
namespace {

TEST(InputSourceTest, Names) {
  struct Case {
    uint16_t value;
    const char* name;
    bool known;
  };
  // Known names depend on the low byte 0x01..0x12. Values such as 0x0111 and 0xFF0F keep the name
  // and append the raw value. A low byte of 0x00 or above 0x12 is vendor-specific, written in
  // uppercase hex with at least two digits.
  const Case cases[] = {
      {0x01, "Analog video (RGB) 1", true},
      {0x02, "Analog video (RGB) 2", true},
      {0x03, "DVI 1", true},
      {0x04, "DVI 2", true},
      {0x05, "Composite video 1", true},
      {0x06, "Composite video 2", true},
      {0x07, "S-Video 1", true},
      {0x08, "S-Video 2", true},
      {0x09, "Tuner 1", true},
      {0x0A, "Tuner 2", true},
      {0x0B, "Tuner 3", true},
      {0x0C, "Component video 1", true},
      {0x0D, "Component video 2", true},
      {0x0E, "Component video 3", true},
      {0x0F, "DisplayPort 1", true},
      {0x10, "DisplayPort 2", true},
      {0x11, "HDMI 1", true},
      {0x12, "HDMI 2", true},
      {0x0111, "HDMI 1 (raw 0x0111)", true},
      {0xFF0F, "DisplayPort 1 (raw 0xFF0F)", true},
      {0x0100, "Vendor-specific 0x100", false},
      {0x00, "Vendor-specific 0x00", false},
      {0x13, "Vendor-specific 0x13", false},
      {0x1B, "Vendor-specific 0x1B", false},
      {0xFF, "Vendor-specific 0xFF", false},
      {0x1234, "Vendor-specific 0x1234", false},
      {0xFFFF, "Vendor-specific 0xFFFF", false},
  };
  for (const Case& c : cases) {
    const InputEntry e = describeInput(c.value);
    EXPECT_EQ(e.value, c.value);
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.known, c.known) << c.name;
    EXPECT_FALSE(e.listed || e.current || e.observed);
  }
  // Unlike describeInput, this lookup ignores the high byte's sharing rule: 0x0111 gets no name.
  EXPECT_EQ(inputSourceName(0x11), "HDMI 1");
  EXPECT_FALSE(inputSourceName(0x0111).has_value());
  EXPECT_FALSE(inputSourceName(0).has_value());
  EXPECT_FALSE(inputSourceName(0x13).has_value());
}

TEST(InputSourceTest, ListKeepsOneEntryPerValueInFirstAddedOrder) {
  InputList list;
  list.add(0x11).listed = true;
  list.add(0x0F).current = true;
  // add on an existing value returns that entry, so observed lands on list[0] and no new entry is
  // made.
  InputEntry& again = list.add(0x11);
  again.observed = true;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].value, 0x11);
  EXPECT_TRUE(list[0].listed);  // kept from the first add
  EXPECT_TRUE(list[0].observed);
  EXPECT_EQ(list[1].value, 0x0F);
  EXPECT_TRUE(list[1].current);
  // 0x0111 shares a low byte with 0x11 but is a value of its own.
  list.add(0x0111);
  EXPECT_EQ(list.size(), 3u);
}

}  // namespace
}  // namespace zorvane::display
