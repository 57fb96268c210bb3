#include "zorvane/core/key_map.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <optional>
#include <set>
#include <string>

namespace zorvane::core {
namespace {

// Usages whose scan code reads back as a different usage, each with why.
struct OneWay {
  uint16_t usage;
  uint16_t scanCode;
  uint16_t readsBackAs;
  const char* reason;
};
const std::vector<OneWay> kOneWayPairs = {
    {0x48, 0x45, 0x53,
     "Pause and NumLock share scan code 0x45; scan code 0x45 always reads as NumLock, so Pause is send-only"},
};

TEST(KeyMapTest, HasEveryRowOnceInAscendingUsageOrder) {
  ASSERT_EQ(keyMap.size(), 108u);
  for (std::size_t i = 1; i < keyMap.size(); ++i) EXPECT_LT(keyMap[i - 1].usage, keyMap[i].usage) << i;
  std::set<std::string> names;
  for (const auto& row : keyMap) {
    ASSERT_NE(row.name, nullptr);
    EXPECT_FALSE(std::string(row.name).empty());
    EXPECT_TRUE(names.insert(row.name).second) << "duplicate name " << row.name;
  }
}

TEST(KeyMapTest, UsagesOutsideTheTableHaveNoScanCode) {
  auto listed = [](unsigned u) {
    return (u >= 0x04 && u <= 0x65 && u != 0x32) || (u >= 0x68 && u <= 0x6A) || (u >= 0xE0 && u <= 0xE7);
  };
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    EXPECT_EQ(hidUsageToScanCode(static_cast<uint16_t>(u)).has_value(), listed(u)) << std::hex << u;
  }
}

TEST(KeyMapTest, ScanCodesAreSet1WithE0ForExtendedKeys) {
  std::map<uint16_t, int> seen;
  for (const auto& row : keyMap) {
    EXPECT_TRUE(row.scanCode <= 0x7F || (row.scanCode >> 8) == 0xE0) << row.name;
    ++seen[row.scanCode];
  }
  for (const auto& [code, count] : seen) EXPECT_EQ(count, code == 0x45 ? 2 : 1) << std::hex << code;
}

TEST(KeyMapTest, EveryUsageMapsBackToItselfExceptTheOneWayPairs) {
  for (const auto& row : keyMap) {
    SCOPED_TRACE(row.name);
    auto scan = hidUsageToScanCode(row.usage);
    ASSERT_EQ(scan, row.scanCode);
    auto oneWay = std::find_if(kOneWayPairs.begin(), kOneWayPairs.end(),
                               [&](const OneWay& p) { return p.usage == row.usage; });
    if (oneWay == kOneWayPairs.end()) {
      EXPECT_EQ(scanCodeToHidUsage(*scan), row.usage);
    } else {
      SCOPED_TRACE(oneWay->reason);
      EXPECT_EQ(*scan, oneWay->scanCode);
      EXPECT_EQ(scanCodeToHidUsage(*scan), oneWay->readsBackAs);
    }
  }
}

TEST(KeyMapTest, ScanCode0x45AlwaysReadsAsNumLockSoPauseCannotComeFromAScanCode) {
  EXPECT_EQ(hidUsageToScanCode(0x48), 0x45);  // Pause injects 0x45
  EXPECT_EQ(hidUsageToScanCode(0x53), 0x45);  // so does NumLock
  EXPECT_EQ(scanCodeToHidUsage(0x45), 0x53);
  for (unsigned sc = 0; sc <= 0xFFFF; ++sc) EXPECT_NE(scanCodeToHidUsage(static_cast<uint16_t>(sc)), 0x48) << sc;
}

TEST(KeyMapTest, LookupEdgeCases) {
  struct Case {
    const char* what;
    uint16_t scanCode;
    std::optional<uint16_t> usage;
  };
  const std::vector<Case> toUsage = {
      {"extended Right arrow", 0xE04D, 0x4F},
      {"plain 0x4D is keypad 6", 0x4D, 0x5E},
      {"keypad Enter", 0xE01C, 0x58},
      {"Enter", 0x1C, 0x28},
      {"PrintScreen", 0xE037, 0x46},
      {"plain 0x37 is keypad *", 0x37, 0x55},
      {"Right Ctrl", 0xE01D, 0xE4},
      {"Left Ctrl", 0x1D, 0xE0},
      {"no key 0", 0x00, std::nullopt},
      {"E0 00 is no key", 0xE000, std::nullopt},
      {"E1 prefix is no key", 0xE11D, std::nullopt},
      {"unmapped 0x59", 0x59, std::nullopt},
  };
  for (const auto& c : toUsage) EXPECT_EQ(scanCodeToHidUsage(c.scanCode), c.usage) << c.what;

  EXPECT_EQ(hidUsageToScanCode(0x4F), 0xE04D);
  EXPECT_EQ(hidUsageToScanCode(0x04), 0x1E);
  EXPECT_EQ(hidUsageToScanCode(0xE7), 0xE05C);
  EXPECT_FALSE(hidUsageToScanCode(0x32));
  EXPECT_FALSE(hidUsageToScanCode(0x6B));
}

TEST(KeyMapTest, MacKeyCodesAreMissingOnlyForPrintScreenScrollLockAndPause) {
  for (const auto& row : keyMap) {
    const bool none = row.usage >= 0x46 && row.usage <= 0x48;
    EXPECT_EQ(row.macKeyCode == kNoMacKeyCode, none) << row.name;
  }
}

TEST(KeyMapTest, ModifierHelpers) {
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    EXPECT_EQ(isModifierUsage(static_cast<uint16_t>(u)), u >= 0xE0 && u <= 0xE7) << u;
  }
  struct Case {
    std::set<uint16_t> pressed;
    uint8_t mask;
  };
  const std::vector<Case> cases = {
      {{}, 0},
      {{0xE4, 0xE2, 0x04}, 5},
      {{0xE0, 0xE4}, 1},
      {{0xE1}, 2},
      {{0xE5}, 2},
      {{0xE6}, 4},
      {{0xE3}, 8},
      {{0xE7}, 8},
      {{0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7}, 15},
      {{0x04, 0x2C, 0xDF, 0xE8, 0x1E0}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modifierMask(c.pressed), c.mask) << testing::PrintToString(c.pressed);
  }
}

TEST(KeyMapTest, SwapCtrlGuiExchangesCtrlAndGuiOnEachSide) {
  const std::map<uint16_t, uint16_t> swapped = {{0xE0, 0xE3}, {0xE3, 0xE0}, {0xE4, 0xE7}, {0xE7, 0xE4}};
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    const auto usage = static_cast<uint16_t>(u);
    auto it = swapped.find(usage);
    EXPECT_EQ(swapCtrlGui(usage), it == swapped.end() ? usage : it->second) << u;
  }
}

TEST(KeyMapTest, PermissionStateNames) {
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "granted"}, {1, "denied"}, {2, "not determined"}, {3, "not needed"}, {4, "?"}, {-1, "?"}, {100, "?"}};
  for (const auto& [state, name] : cases) EXPECT_STREQ(permissionStateName(state), name) << state;
}

}  // namespace
}  // namespace zorvane::core
