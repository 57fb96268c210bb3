/*
 * Checks the helpers that turn raw HID enumeration entries into listed device info.
 * narrowHidString reduces wide strings to ASCII, and listedHidInterface keeps an entry only for a
 * known model on a fitting interface, copying its path and ids and narrowing its strings. The
 * entries are made by hand, so no device is needed.
 */
#include "core/src/hid/hid_enumeration.h"

#include <gtest/gtest.h>

#include "zorvane/core/hid_backend.h"
#include "zorvane/core/streamdeck_model.h"

namespace zorvane::core {
namespace {

TEST(HidStrings, EveryUnitOutsideAsciiBecomesAQuestionMark) {
  // Casting -1 gives a negative unit where wchar_t is signed; the case still expects '?', so a
  // plain "below 0x80" test on the raw value would not be enough.
  const wchar_t negative[] = {L'a', static_cast<wchar_t>(-1), L'b', L'\0'};
  struct Case {
    const wchar_t* text;
    const char* expected;
  };
  // Null becomes the empty string; 0x7F is still ASCII and kept, 0x80 is the first unit replaced,
  // and each non-ASCII unit gives exactly one '?'.
  const Case cases[] = {
      {nullptr, ""},
      {L"", ""},
      {L"Elgato Systems", "Elgato Systems"},
      {L"AL12H1A\x7f", "AL12H1A\x7f"},
      {L"Caf\u00e9 Deck", "Caf? Deck"},
      {L"\u00c4\u00d6\u00dc", "???"},
      {L"\x80", "?"},
      {negative, "a?b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(narrowHidString(c.text), c.expected);
  }
}

// Made-up enumeration entries as the library would give them.
TEST(HidEnumerationFilter, ListsOnlyKnownModelsAndTheirKeyInterfaces) {
  struct Case {
    const char* what;
    HidEnumerationEntry entry;
    bool listed;
  };
  // Fields run path, vendor id, product id, serial, product, manufacturer, usage page. The usage
  // page decides only for some models: the entry labelled kind 3 is listed on a vendor page but
  // not on page 1, while kinds 1 and 4 are listed on page 1. An unknown product id is refused even
  // with a known vendor id.
  const Case cases[] = {
      {"original", {"/dev/hidraw0", 0x0FD9, 0x0060, L"AL1", L"Stream Deck", L"Elgato", 0x000C}, true},
      {"kind 1 on usage page 1", {"/dev/hidraw1", 0x0FD9, 0x0080, L"CL2", L"Stream Deck MK.2", L"Elgato", 0x0001}, true},
      {"kind 3 on usage page 1", {"/dev/hidraw2", 0x0300, 0x1010, L"M1", L"AKP153E", L"HOTSPOTEKUSB", 0x0001}, false},
      {"kind 3 on a vendor page", {"/dev/hidraw3", 0x0300, 0x1010, L"M1", L"AKP153E", L"HOTSPOTEKUSB", 0xFFA0}, true},
      {"kind 4 (no driver)", {"/dev/hidraw4", 0x0FD9, 0x0084, L"P1", L"Stream Deck +", L"Elgato", 0x0001}, true},
      {"unknown product of a known vendor", {"/dev/hidraw5", 0x0FD9, 0x0061, L"X", L"X", L"Elgato", 0xFF00}, false},
      {"a keyboard", {"/dev/hidraw6", 0x046D, 0xC31C, nullptr, L"USB Keyboard", L"Logitech", 0x0001}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto info = listedHidInterface(c.entry);
    ASSERT_EQ(info.has_value(), c.listed);
    if (!info) continue;
    EXPECT_EQ(info->path, c.entry.path);
    EXPECT_EQ(info->vendorId, c.entry.vendorId);
    EXPECT_EQ(info->productId, c.entry.productId);
    // Expected strings are narrowed the same way, so the keyboard's null serial would have to come
    // out empty.
    EXPECT_EQ(info->serialNumber, narrowHidString(c.entry.serialNumber));
    EXPECT_EQ(info->product, narrowHidString(c.entry.product));
    EXPECT_EQ(info->manufacturer, narrowHidString(c.entry.manufacturer));
  }
}

TEST(HidEnumerationFilter, MissingValuesBecomeEmptyStrings) {
  // Only the ids and product name are set; the unset path, serial and manufacturer must still come
  // out empty and the non-ASCII dash as one '?'.
  HidEnumerationEntry entry;
  entry.vendorId = 0x0FD9;
  entry.productId = 0x006D;
  entry.product = L"Stream Deck \u2013 v2";
  const auto info = listedHidInterface(entry);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->path, "");
  EXPECT_EQ(info->serialNumber, "");
  EXPECT_EQ(info->manufacturer, "");
  EXPECT_EQ(info->product, "Stream Deck ? v2");
}

}  // namespace
}  // namespace zorvane::core
