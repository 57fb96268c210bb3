/*
 * Checks the static model table reached through findStreamDeckModel and streamDeckModels. A lookup
 * needs both the vendor and the product id to match. Rows carry the protocol, key layout and note
 * the manager uses. The table's id pairs are unique and its rows are consistently shaped.
 * Concurrent first calls all receive the same table object.
 */
#include "zorvane/core/streamdeck_model.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace zorvane::core {
namespace {

// A product id matches only under its own vendor: 0x0060 matches 0x0FD9 but not 0x0300, and 0x1001
// appears under two vendors with different names.
TEST(StreamDeckModels, LookupMatchesBothIds) {
  struct Case {
    uint16_t vendor;
    uint16_t product;
    const char* name;  // nullptr: not in the table
  };
  const Case cases[] = {
      {0x0FD9, 0x0060, "Stream Deck (original)"},
      {0x0300, 0x1001, "AJAZZ AKP153 / AKP03 (reported, conflicting sources)"},
      {0x5548, 0x1001, "TreasLin N3 (reported)"},
      {0x6602, 0x1002, "Mirabox N3 (reported)"},
      {0x6603, 0x1002, "Mirabox N3 rev.3 (reported)"},
      {0x0FD9, 0x0061, nullptr},
      {0x0300, 0x0060, nullptr},
      {0x0000, 0x0000, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.vendor << ":" << c.product);
    const auto model = findStreamDeckModel(c.vendor, c.product);
    if (c.name == nullptr) {
      EXPECT_FALSE(model.has_value());
      continue;
    }
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->name, c.name);
    EXPECT_EQ(model->vendorId, c.vendor);
    EXPECT_EQ(model->productId, c.product);
  }
}

TEST(StreamDeckModels, RowsDescribeTheDevices) {
  const auto original = findStreamDeckModel(0x0FD9, 0x0060);
  ASSERT_TRUE(original);
  EXPECT_EQ(original->protocol, StreamDeckProtocol::firstGeneration);
  EXPECT_EQ(original->keyCount, 15);
  EXPECT_EQ(original->columns, 5);
  EXPECT_EQ(original->rows, 3);
  EXPECT_EQ(original->keyImageSize, 72);
  EXPECT_EQ(original->note, "");

  const auto plus = findStreamDeckModel(0x0FD9, 0x0084);
  ASSERT_TRUE(plus);
  EXPECT_EQ(plus->name, "Stream Deck +");
  EXPECT_EQ(plus->protocol, StreamDeckProtocol::noDriver);
  EXPECT_EQ(plus->note, "dials/touch strip not implemented");

  const auto akp03e = findStreamDeckModel(0x0300, 0x3002);
  ASSERT_TRUE(akp03e);
  EXPECT_EQ(akp03e->protocol, StreamDeckProtocol::miraboxV2);
  EXPECT_EQ(akp03e->keyCount, 9);

  const auto pedal = findStreamDeckModel(0x0FD9, 0x0086);
  ASSERT_TRUE(pedal);
  EXPECT_EQ(pedal->protocol, StreamDeckProtocol::pedal);
  EXPECT_EQ(pedal->keyCount, 3);
}

// The filter, the manager and the user interface's key grid all rely on
// these holding for every row.
TEST(StreamDeckModels, TableIsConsistent) {
  // The exact counts of 35 rows and 18 driven rows must change whenever a row is added or its
  // protocol changes.
  const auto& table = streamDeckModels();
  ASSERT_EQ(table.size(), 35u);
  std::set<std::pair<uint16_t, uint16_t>> ids;
  int driven = 0;
  for (const auto& model : table) {
    SCOPED_TRACE(model.name);
    EXPECT_TRUE(ids.emplace(model.vendorId, model.productId).second) << "duplicate ids";
    // For example, the original model has 15 keys in 5 columns and 3 rows.
    EXPECT_EQ(model.keyCount, model.columns * model.rows);
    // A noDriver row needs a note, which the manager shows after "no driver:" in the device
    // status. A driven row has no note and at least one key.
    if (model.protocol == StreamDeckProtocol::noDriver) {
      EXPECT_FALSE(model.note.empty());
    } else {
      ++driven;
      EXPECT_TRUE(model.note.empty());
      EXPECT_GT(model.keyCount, 0);
    }
  }
  EXPECT_EQ(driven, 18);
}

// Eight threads make the first call at once, and each must see the address the main thread sees
// afterwards, so all of them share one table object.
TEST(StreamDeckModelThreads, FirstUseFromManyThreadsSeesOneTable) {
  constexpr int kThreads = 8;
  std::vector<const std::vector<StreamDeckModel>*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&seen, i] { seen[static_cast<std::size_t>(i)] = &streamDeckModels(); });
  }
  for (auto& t : threads) t.join();
  for (const auto* table : seen) EXPECT_EQ(table, &streamDeckModels());
}

}  // namespace
}  // namespace zorvane::core
