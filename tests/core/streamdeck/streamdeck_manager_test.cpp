/*
 * Drives StreamDeckManager against a FakeHidBackend: tests plug fake devices, call rescan to open
 * them, install bindings with setBindings, then queue input reports and poll. Checks read the
 * action strings the callback collected and the per-device status from devices(). The order each
 * test keeps is plug, rescan, setBindings, then queue and poll. A binding fires only when its key
 * goes from up to down. Cases cover the first-generation, second-generation and pedal, and Mirabox
 * report layouts, serial lookup, read and open failures, replugging, and callbacks that re-enter
 * the manager.
 */
#include "zorvane/core/streamdeck.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/src/streamdeck/streamdeck_device.h"
#include "tests/support/hid/fake_hid_backend.h"
#include "tests/support/log_watch.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {
namespace {

using test::FakeHidBackend;
namespace reports = test::reports;
using Actions = std::vector<std::string>;

// Vendor ids for plug; together with a product id they pick a row of the model table.
constexpr uint16_t kElgato = 0x0FD9;
constexpr uint16_t kAjazz = 0x0300;

// Fixture owning one backend, one manager and the list of fired actions. The manager's callback
// appends to fired, and pollOnce clears it first, so each result holds the actions of one poll
// only.
class StreamDeckManagerTest : public testing::Test {
 protected:
  // Plugs a device in; the path is its name in the test.
  void plug(const std::string& path, uint16_t vendor, uint16_t product, const std::string& serial = "") {
    // An empty serial makes rescan ask the device for one, as
    // SerialIsReadFromTheDeviceWhenEnumerationHasNone shows; product is a display string only.
    HidDeviceInfo info;
    info.path = path;
    info.vendorId = vendor;
    info.productId = product;
    info.serialNumber = serial;
    info.product = "device " + path;
    hid.plug(info);
  }

  // The poll argument is the read time-out in milliseconds. Zero keeps a poll over a silent device
  // from waiting.
  Actions pollOnce() {
    fired.clear();
    manager.poll(0);
    return fired;
  }

  // Queues one report and polls once: the actions it fired.
  Actions press(const std::string& path, std::vector<uint8_t> report) {
    hid.queueReport(path, std::move(report));
    return pollOnce();
  }

  // Searches a fresh devices() snapshot by path. An unlisted path records a failure but still
  // returns a default status, so the caller's own EXPECT can also report.
  StreamDeckDeviceStatus status(const std::string& path) const {
    for (const auto& device : manager.devices()) {
      if (device.info.path == path) return device;
    }
    ADD_FAILURE() << "not listed: " << path;
    return {};
  }

  // Builds an expected keyStates vector: keysDown(15, {2}) is fifteen entries with only index 2
  // true. Each index must be below count.
  static std::vector<bool> keysDown(std::size_t count, std::initializer_list<std::size_t> down) {
    std::vector<bool> keys(count, false);
    for (auto key : down) keys[key] = true;
    return keys;
  }

  // Declared before the manager, which must not outlive it.
  FakeHidBackend hid;
  Actions fired;
  // Built after hid and fired, so both exist when the manager is constructed and still exist while
  // it is destroyed, since members are destroyed in reverse order.
  StreamDeckManager manager{&hid, [this](const std::string& action) { fired.push_back(action); }};
};

// Firing happens on the up-to-down edge only: a repeated down report, an empty poll and the
// release fire nothing, and a down after the release fires again.
TEST_F(StreamDeckManagerTest, FirstGenerationPressFiresOncePerPress) {
  plug("deck", kElgato, 0x0060, "AL01");
  manager.rescan();
  // An empty serial in a binding matches any device.
  manager.setBindings({{"", 2, "scene:middle"}});
  ASSERT_TRUE(status("deck").ready);

  // Byte 3 of the report (after the 1-byte header) is the middle key of
  // the top row.
  const std::vector<uint8_t> down = {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // All zero: every key is up.
  const std::vector<uint8_t> up(16, 0x00);
  EXPECT_EQ(press("deck", down), Actions{"scene:middle"});
  // keyStates has one entry per key of the model, 15 here.
  EXPECT_EQ(status("deck").keyStates, keysDown(15, {2}));
  EXPECT_EQ(press("deck", down), Actions{}) << "a held key fires once";
  EXPECT_EQ(pollOnce(), Actions{}) << "no report, no change";
  EXPECT_EQ(status("deck").keyStates, keysDown(15, {2}));
  EXPECT_EQ(press("deck", up), Actions{}) << "releases are silent";
  EXPECT_EQ(status("deck").keyStates, keysDown(15, {}));
  EXPECT_EQ(press("deck", down), Actions{"scene:middle"});
}

// The original Stream Deck reports each row right to left (its report
// layout as documented by the python-elgato-streamdeck driver); bindings
// count keys left to right as the user sees them. Its successors and the
// Mini report in reading order.
TEST_F(StreamDeckManagerTest, OriginalStreamDeckKeysAreMirroredWithinEachRow) {
  struct Case {
    uint16_t product;
    int keyCount;
    int reportIndex;  // position in the report after the header
    int key;          // the key the user pressed
  };
  // Worked mapping for product 0x0060 with five columns, key = row * 5 + (4 - column). Index 0 is
  // key 4, index 5 starts row 1 from the right as key 9, index 14 is key 10, and index 11 is key
  // 13. Index 2, the middle column, maps to itself. Products 0x0063 and 0x0090 keep the index as
  // the key.
  const Case cases[] = {
      {0x0060, 15, 0, 4},   {0x0060, 15, 4, 0},   {0x0060, 15, 2, 2},  {0x0060, 15, 5, 9},
      {0x0060, 15, 14, 10}, {0x0060, 15, 11, 13}, {0x0063, 6, 0, 0},   {0x0063, 6, 2, 2},
      {0x0063, 6, 3, 3},    {0x0090, 6, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.product << std::dec << " report index " << c.reportIndex);
    // A fresh backend and manager per case, so no report or binding carries over from one product
    // to the next.
    FakeHidBackend backend;
    Actions got;
    StreamDeckManager deck(&backend, [&got](const std::string& action) { got.push_back(action); });
    HidDeviceInfo info;
    info.path = "deck";
    info.vendorId = kElgato;
    info.productId = c.product;
    info.serialNumber = "S";
    backend.plug(info);
    deck.rescan();
    std::vector<StreamDeckBinding> bindings;
    // Binding every key to its own name makes the fired action name the key the manager decoded.
    for (int key = 0; key < c.keyCount; ++key) bindings.push_back({"", key, "key " + std::to_string(key)});
    deck.setBindings(std::move(bindings));
    // c.reportIndex is the raw position set in the report, before any mirroring.
    backend.queueReport("deck", reports::firstGeneration({c.reportIndex}, c.keyCount));
    deck.poll(0);
    EXPECT_EQ(got, Actions{"key " + std::to_string(c.key)});
  }
}

// All six models share one manager, each plugged at its own path. Bindings on keys 0 to 31 cover
// the largest key count, so every decoded key has an action.
TEST_F(StreamDeckManagerTest, SecondGenerationAndPedalReportsHaveAFourByteHeader) {
  struct Case {
    uint16_t product;
    int keyCount;
    int key;
  };
  const Case cases[] = {
      {0x006D, 15, 0}, {0x0080, 15, 14}, {0x00A5, 15, 7}, {0x006C, 32, 31}, {0x008F, 32, 8}, {0x0086, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.product << std::dec << " key " << c.key);
    const std::string path = "deck-" + std::to_string(c.product);
    plug(path, kElgato, c.product, "S" + std::to_string(c.product));
  }
  manager.rescan();
  std::vector<StreamDeckBinding> bindings;
  for (int key = 0; key < 32; ++key) bindings.push_back({"", key, "key " + std::to_string(key)});
  manager.setBindings(bindings);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.product << std::dec << " key " << c.key);
    const std::string path = "deck-" + std::to_string(c.product);
    EXPECT_EQ(press(path, reports::secondGeneration({c.key}, c.keyCount)), Actions{"key " + std::to_string(c.key)});
    EXPECT_EQ(status(path).keyStates, keysDown(static_cast<std::size_t>(c.keyCount), {static_cast<std::size_t>(c.key)}));
    // An all-up report fires nothing and releases the key before the next device is tested.
    EXPECT_EQ(press(path, reports::secondGeneration({}, c.keyCount)), Actions{});
  }
}

// Report positions the short report does not reach read as up, so the binding on key 14 stays
// silent.
TEST_F(StreamDeckManagerTest, ShortReportLeavesTheMissingKeysReleased) {
  plug("mk2", kElgato, 0x0080, "S");
  manager.rescan();
  manager.setBindings({{"", 1, "one"}, {"", 14, "last"}});
  // Header and the first three keys only; the rest of the buffer stays zero.
  EXPECT_EQ(press("mk2", {0x01, 0x00, 0x0F, 0x00, 0x00, 0x01, 0x00}), Actions{"one"});
  // After the four header bytes come key 0 up, key 1 down and key 2 up, so only index 1 of the 15
  // is down.
  EXPECT_EQ(status("mk2").keyStates, keysDown(15, {1}));
}

// Each Mirabox event names one key and its state, so a key stays down until its own release
// arrives. The steps run in order and build on the key state left by earlier steps.
TEST_F(StreamDeckManagerTest, MiraboxEventsPressAndReleaseSingleKeys) {
  plug("akp153", kAjazz, 0x1010, "M153");
  manager.rescan();
  ASSERT_TRUE(status("akp153").ready);
  std::vector<StreamDeckBinding> bindings;
  for (int key = 0; key < 15; ++key) bindings.push_back({"", key, "key " + std::to_string(key)});
  manager.setBindings(bindings);

  // Three malformed events derived from valid ones: notAck overwrites byte 2, shortAck is cut to
  // 11 bytes, and shiftedShort, which has a leading byte, is cut to 12.
  std::vector<uint8_t> notAck = reports::miraboxEvent(0x03, 0x01);
  notAck[2] = 'X';
  std::vector<uint8_t> shortAck = reports::miraboxEvent(0x03, 0x01);
  shortAck.resize(11);
  std::vector<uint8_t> shiftedShort = reports::miraboxEvent(0x03, 0x01, true);
  shiftedShort.resize(12);

  struct Step {
    const char* what;
    std::vector<uint8_t> report;
    Actions fires;
    std::vector<bool> keys;
  };
  // Codes 0x01 to 0x0F are keys 0 to 14. 0x03 is key 2, 0x0F is key 14, and 0x10 falls past the 15
  // keys. Codes 0x25 and 0x31 map to keys 6 and 8. A repeat fires once, a release fires nothing,
  // and each rejected event leaves the key state unchanged.
  const Step steps[] = {
      {"code 0x25 is key 6", reports::miraboxEvent(0x25, 0x01), {"key 6"}, keysDown(15, {6})},
      {"same event again", reports::miraboxEvent(0x25, 0x01), {}, keysDown(15, {6})},
      {"event after a leading byte", reports::miraboxEvent(0x03, 0x01, true), {"key 2"}, keysDown(15, {2, 6})},
      {"release", reports::miraboxEvent(0x25, 0x00), {}, keysDown(15, {2})},
      {"not ACK at either offset", notAck, {}, keysDown(15, {2})},
      {"ACK but 11 bytes", shortAck, {}, keysDown(15, {2})},
      {"ACK at byte 1 but 12 bytes", shiftedShort, {}, keysDown(15, {2})},
      {"unknown code", reports::miraboxEvent(0x40, 0x01), {}, keysDown(15, {2})},
      {"code past the keys", reports::miraboxEvent(0x10, 0x01), {}, keysDown(15, {2})},
      {"last key", reports::miraboxEvent(0x0F, 0x01), {"key 14"}, keysDown(15, {2, 14})},
      {"code 0x31 is key 8", reports::miraboxEvent(0x31, 0x01), {"key 8"}, keysDown(15, {2, 8, 14})},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(press("akp153", step.report), step.fires);
    EXPECT_EQ(status("akp153").keyStates, step.keys);
  }
}

// Both products map 0x25, 0x30 and 0x31 to keys 6 to 8. Code 0x0A reaches key 9 only on 0x3004; on
// 0x3002, whose model row has nine keys, index 9 is past the end.
TEST_F(StreamDeckManagerTest, MiraboxExtraCodesDependOnTheKeyCount) {
  struct Case {
    uint16_t product;
    uint8_t code;
    const char* fires;  // nullptr: nothing
  };
  const Case cases[] = {
      {0x3002, 0x25, "key 6"}, {0x3002, 0x30, "key 7"}, {0x3002, 0x31, "key 8"}, {0x3002, 0x0A, nullptr},
      {0x3004, 0x25, "key 6"}, {0x3004, 0x30, "key 7"}, {0x3004, 0x31, "key 8"}, {0x3004, 0x0A, "key 9"},
  };
  std::vector<StreamDeckBinding> bindings;
  for (int key = 0; key < 15; ++key) bindings.push_back({"", key, "key " + std::to_string(key)});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.product << " code " << int{c.code});
    FakeHidBackend backend;
    Actions got;
    StreamDeckManager deck(&backend, [&got](const std::string& action) { got.push_back(action); });
    // Aggregate order puts path, vendor, product and serial first, followed by two empty strings.
    backend.plug({"d", kAjazz, c.product, "S", "", ""});
    deck.rescan();
    deck.setBindings(bindings);
    backend.queueReport("d", reports::miraboxEvent(c.code, 0x01));
    deck.poll(0);
    EXPECT_EQ(got, c.fires ? Actions{c.fires} : Actions{});
  }
}

// The wake report is written once, at open, and only to the Mirabox device. The Elgato device gets
// no write, and polling adds none.
TEST_F(StreamDeckManagerTest, MiraboxDeviceGetsTheWakeReportOnceAtOpen) {
  plug("akp03", kAjazz, 0x3003, "M03");
  plug("mk2", kElgato, 0x0080, "E1");
  manager.rescan();
  // 513 bytes: byte 0 stays zero, the nine command bytes follow it, and the rest stay zero.
  std::vector<uint8_t> wake(513, 0x00);
  const uint8_t command[] = {0x43, 0x52, 0x54, 0x00, 0x00, 0x01, 0x44, 0x49, 0x53};
  std::copy(std::begin(command), std::end(command), wake.begin() + 1);
  EXPECT_EQ(hid.writes("akp03"), std::vector<std::vector<uint8_t>>{wake});
  EXPECT_TRUE(hid.writes("mk2").empty());
  pollOnce();
  EXPECT_EQ(hid.writes("akp03").size(), 1u) << "polling writes nothing";
}

// A binding matches when its serial is empty or equals the device's serial. Matches fire in
// binding order, and CCC matches no plugged device.
TEST_F(StreamDeckManagerTest, BindingsMatchAnyDeviceOrTheirSerial) {
  plug("a", kElgato, 0x0080, "AAA");
  plug("b", kElgato, 0x0080, "BBB");
  manager.rescan();
  manager.setBindings({{"", 0, "any-0"}, {"AAA", 0, "aaa-0"}, {"CCC", 0, "ccc-0"}, {"BBB", 1, "bbb-1"}, {"", 0, "any-0 again"}});
  EXPECT_EQ(press("a", reports::secondGeneration({0}, 15)), (Actions{"any-0", "aaa-0", "any-0 again"}));
  EXPECT_EQ(press("b", reports::secondGeneration({0}, 15)), (Actions{"any-0", "any-0 again"}));
  EXPECT_EQ(press("b", reports::secondGeneration({0, 1}, 15)), Actions{"bbb-1"});
  EXPECT_EQ(press("a", reports::secondGeneration({0, 1}, 15)), Actions{}) << "key 1 is bound on BBB only";

  // Both devices press in one poll: actions in device order.
  hid.queueReport("a", reports::secondGeneration({}, 15));
  hid.queueReport("b", reports::secondGeneration({}, 15));
  pollOnce();
  hid.queueReport("a", reports::secondGeneration({0}, 15));
  hid.queueReport("b", reports::secondGeneration({1}, 15));
  EXPECT_EQ(pollOnce(), (Actions{"any-0", "aaa-0", "any-0 again", "bbb-1"}));

  // With an empty binding list, even a new press fires nothing.
  manager.setBindings({});
  EXPECT_EQ(press("a", reports::secondGeneration({2}, 15)), Actions{});
}

// Each reply starts with its report id, and the serial is taken from a fixed offset for each
// family. It ends at a byte such as 0x00, 0x7F or 0xC3 and keeps spaces. In the first case,
// indices 5 to 9 give AL12H; in the second-generation case, indices 2 to 4 give CL3.
TEST_F(StreamDeckManagerTest, SerialIsReadFromTheDeviceWhenEnumerationHasNone) {
  struct Case {
    const char* what;
    uint16_t vendor;
    uint16_t product;
    std::vector<uint8_t> reply;  // empty: the request fails
    uint8_t reportId;
    const char* serial;
  };
  const Case cases[] = {
      {"first generation: report 3 from byte 5", kElgato, 0x0060,
       {0x03, 0x55, 0xAA, 0xD3, 0x03, 'A', 'L', '1', '2', 'H', 0x00, 'Z'}, 3, "AL12H"},
      {"mini", kElgato, 0x0063, {0x03, 0, 0, 0, 0, 'B', 'Z', '9'}, 3, "BZ9"},
      {"second generation: report 6 from byte 2", kElgato, 0x0080, {0x06, 0x0C, 'C', 'L', '3', 0x7F, 'X'}, 6, "CL3"},
      {"pedal", kElgato, 0x0086, {0x06, 0x0C, 'F', 'P', ' ', '1'}, 6, "FP 1"},
      {"mirabox asks report 6", kAjazz, 0x1020, {0x06, 0x00, 'M', 0xC3, 'X'}, 6, "M"},
      {"the device has none", kElgato, 0x0080, {}, 6, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHidBackend backend;
    // No callback: these cases only read the device list.
    StreamDeckManager deck(&backend, nullptr);
    backend.plug({"d", c.vendor, c.product, "", "", ""});
    if (c.reply.empty()) {
      // A failed request leaves the serial empty, but the device still opens as ready.
      backend.setFeatureReportFails("d", true);
    } else {
      backend.setFeatureReport("d", c.reply);
    }
    deck.rescan();
    const auto devices = deck.devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].info.serialNumber, c.serial);
    EXPECT_TRUE(devices[0].ready) << "a failed serial request is ignored";
    // Exactly one feature request per device, using the report id of its family; Mirabox uses 6 as
    // the second generation does.
    EXPECT_EQ(backend.featureRequests("d"), std::vector<uint8_t>{c.reportId});
  }

  // A serial from the enumeration is kept, and the device is not asked.
  plug("named", kElgato, 0x0080, "FROM-USB");
  // A reply is prepared, but it must not be requested, because enumeration already supplied a
  // serial.
  hid.setFeatureReport("named", {0x06, 0x00, 'O', 'T', 'H', 'E', 'R'});
  manager.rescan();
  EXPECT_EQ(status("named").info.serialNumber, "FROM-USB");
  EXPECT_TRUE(hid.featureRequests("named").empty());
}

// The binding on DK7 matches because the serial read during rescan fills the empty enumerated one
// before any report is polled.
TEST_F(StreamDeckManagerTest, BindingBySerialWorksWithTheSerialReadFromTheDevice) {
  plug("deck", kElgato, 0x006D);
  hid.setFeatureReport("deck", {0x06, 0x0C, 'D', 'K', '7', 0x00});
  manager.rescan();
  manager.setBindings({{"DK7", 3, "by serial"}});
  EXPECT_EQ(press("deck", reports::secondGeneration({3}, 15)), Actions{"by serial"});
}

// A failed read clears ready, sets an error status and closes the handle. Polling then skips the
// device while others keep working, and only rescan reopens it.
TEST_F(StreamDeckManagerTest, ReadErrorDisablesTheDeviceUntilARescanReopensIt) {
  plug("deck", kElgato, 0x0080, "E1");
  plug("other", kElgato, 0x0080, "E2");
  manager.rescan();
  manager.setBindings({{"", 0, "zero"}});

  hid.failReads("deck");
  EXPECT_EQ(pollOnce(), Actions{});
  auto deck = status("deck");
  EXPECT_FALSE(deck.ready);
  EXPECT_EQ(deck.status, "error: device read failed");
  EXPECT_EQ(hid.openHandles("deck"), 0) << "the failed device is closed";
  EXPECT_EQ(press("other", reports::secondGeneration({0}, 15)), Actions{"zero"}) << "the other device goes on";

  // The read count must not move while the device is disabled.
  const int readsBefore = hid.readCount("deck");
  EXPECT_EQ(press("deck", reports::secondGeneration({0}, 15)), Actions{});
  EXPECT_EQ(hid.readCount("deck"), readsBefore) << "a disabled device is not read";
  EXPECT_EQ(manager.devices().size(), 2u) << "it stays listed";

  manager.rescan();
  deck = status("deck");
  EXPECT_TRUE(deck.ready);
  EXPECT_EQ(deck.status, "ready");
  EXPECT_EQ(hid.openHandles("deck"), 1);
  // The press queued while it was disabled is the first report read now.
  EXPECT_EQ(pollOnce(), Actions{"zero"});
}

// After unplugging, the next poll fails the read, and rescan drops the device because enumeration
// no longer lists it. Replugging and rescanning start it fresh: keys up, the wake report written a
// second time, and the same event firing again.
TEST_F(StreamDeckManagerTest, UnpluggedAndRepluggedDeviceWorksAgain) {
  plug("deck", kAjazz, 0x1010, "M1");
  manager.rescan();
  manager.setBindings({{"M1", 4, "five"}});
  EXPECT_EQ(press("deck", reports::miraboxEvent(0x05, 0x01)), Actions{"five"});

  hid.unplug("deck");
  pollOnce();
  EXPECT_EQ(status("deck").status, "error: device read failed");
  manager.rescan();
  EXPECT_TRUE(manager.devices().empty()) << "an unplugged device is no longer listed";

  hid.plug({"deck", kAjazz, 0x1010, "M1", "", ""});
  manager.rescan();
  EXPECT_TRUE(status("deck").ready);
  EXPECT_EQ(status("deck").keyStates, keysDown(15, {})) << "key 4 was never released, but this is a new start";
  EXPECT_EQ(hid.writes("deck").size(), 2u) << "woken again";
  EXPECT_EQ(press("deck", reports::miraboxEvent(0x05, 0x01)), Actions{"five"});
}

// Suspend and resume, or a replug between two polls: the old handle is dead
// although the device is listed again.
TEST_F(StreamDeckManagerTest, DeviceReplacedBetweenPollsIsReopenedByRescan) {
  plug("deck", kElgato, 0x0063, "MINI");
  manager.rescan();
  manager.setBindings({{"", 5, "six"}});
  hid.unplug("deck");
  plug("deck", kElgato, 0x0063, "MINI");
  // The report sits on the replugged device, but the manager still holds the old handle, so the
  // read fails and nothing fires.
  hid.queueReport("deck", reports::firstGeneration({5}, 6));
  EXPECT_EQ(pollOnce(), Actions{});
  EXPECT_EQ(status("deck").status, "error: device read failed");
  manager.rescan();
  EXPECT_EQ(press("deck", reports::firstGeneration({5}, 6)), Actions{"six"});
}

// An open failure keeps the device listed with its model, an error status and no key states. Poll
// does not read it until a later rescan opens it with 32 keys.
TEST_F(StreamDeckManagerTest, OpenFailureIsListedAndRetriedByRescan) {
  plug("busy", kElgato, 0x006C, "XL1");
  hid.setOpenFails("busy", true);
  manager.rescan();
  auto busy = status("busy");
  EXPECT_FALSE(busy.ready);
  EXPECT_EQ(busy.status, "error: could not open (in use by another app?)");
  EXPECT_TRUE(busy.keyStates.empty());
  EXPECT_EQ(busy.model.name, "Stream Deck XL");
  pollOnce();
  EXPECT_EQ(hid.readCount("busy"), 0);

  hid.setOpenFails("busy", false);
  manager.rescan();
  busy = status("busy");
  EXPECT_TRUE(busy.ready);
  EXPECT_EQ(busy.keyStates.size(), 32u);
}

// noDriver models are listed and logged with their note, but never opened. The id pair
// 0x1234:0x5678 is outside the table and is neither listed nor opened.
TEST_F(StreamDeckManagerTest, UnsupportedModelsAreShownAsDetectedWithoutADriver) {
  test::LogWatch log;
  plug("plus", kElgato, 0x0084, "P1");
  plug("unknown", 0x1234, 0x5678, "U1");
  plug("akp", kAjazz, 0x1001, "A1");
  manager.rescan();
  const auto devices = manager.devices();
  ASSERT_EQ(devices.size(), 2u) << "a device outside the model table is skipped";
  EXPECT_EQ(devices[0].info.path, "plus");
  EXPECT_EQ(devices[0].model.name, "Stream Deck +");
  EXPECT_EQ(devices[0].status, "detected (no driver: dials/touch strip not implemented)");
  EXPECT_FALSE(devices[0].ready);
  EXPECT_TRUE(devices[0].keyStates.empty());
  EXPECT_EQ(devices[1].status, "detected (no driver: AJAZZ/Mirabox protocol not implemented)");
  EXPECT_EQ(hid.openCount("plus"), 0);
  EXPECT_EQ(hid.openCount("akp"), 0);
  EXPECT_EQ(hid.openCount("unknown"), 0);

  // One info line per listed device, in list order. (The watch may also
  // hold lines of an earlier test in the same millisecond: look at the end.)
  std::vector<std::string> lines;
  for (const auto& entry : log.entries("streamdeck")) {
    EXPECT_EQ(entry.level, LogLevel::Info);
    lines.push_back(entry.message);
  }
  ASSERT_GE(lines.size(), 2u);
  // Keeps the last two lines, one for each device listed by this rescan.
  lines.erase(lines.begin(), lines.end() - 2);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Stream Deck +: detected (no driver: dials/touch strip not implemented)",
                       "AJAZZ AKP153 / AKP03 (reported, conflicting sources): detected (no driver: AJAZZ/Mirabox "
                       "protocol not implemented)"}));
}

// Rescan closes the open handle and opens again, giving 2 opens, 1 live handle and every key reset
// to up.
TEST_F(StreamDeckManagerTest, RescanClosesEveryDeviceAndStartsReleased) {
  plug("deck", kElgato, 0x0080, "E1");
  manager.rescan();
  manager.setBindings({{"", 0, "zero"}});
  EXPECT_EQ(press("deck", reports::secondGeneration({0}, 15)), Actions{"zero"});
  manager.rescan();
  EXPECT_EQ(hid.openCount("deck"), 2);
  EXPECT_EQ(hid.openHandles("deck"), 1);
  EXPECT_EQ(status("deck").keyStates, keysDown(15, {}));
  // Still held after the reopen: the device reports it down, which reads
  // as a new press.
  EXPECT_EQ(press("deck", reports::secondGeneration({0}, 15)), Actions{"zero"});
}

// The callback runs after the manager's lock is released: it may read the
// list, replace the bindings or even rescan while the poll is on the stack.
TEST(StreamDeckManagerCallback, ActionMayCallBackIntoTheManager) {
  FakeHidBackend hid;
  hid.plug({"deck", kElgato, 0x0080, "E1", "", ""});
  Actions seen;
  std::unique_ptr<StreamDeckManager> manager;
  // Each action reads the list, clears the bindings and rescans, all while poll is still on the
  // stack.
  manager = std::make_unique<StreamDeckManager>(&hid, [&](const std::string& action) {
    seen.push_back(action + " with " + std::to_string(manager->devices().size()) + " device");
    manager->setBindings({});
    manager->rescan();
  });
  manager->rescan();
  manager->setBindings({{"", 0, "a"}, {"", 0, "b"}});
  hid.queueReport("deck", reports::secondGeneration({0}, 15));
  manager->poll(0);
  EXPECT_EQ(seen, (Actions{"a with 1 device", "b with 1 device"})) << "both were collected before the first call";
  // Each nested rescan closes and reopens the device, so one handle remains open.
  EXPECT_EQ(hid.openHandles("deck"), 1);
  // A release and then a press over two polls; the callback has already emptied the bindings, so
  // neither fires.
  hid.queueReport("deck", reports::secondGeneration({}, 15));
  hid.queueReport("deck", reports::secondGeneration({0}, 15));
  manager->poll(0);
  manager->poll(0);
  EXPECT_EQ(seen.size(), 2u) << "the bindings were replaced from inside the callback";
}

// Without a backend, every call does nothing: nothing is listed and the callback never runs.
TEST(StreamDeckManagerWithoutHid, ListsNothingAndDoesNothing) {
  int calls = 0;
  StreamDeckManager manager(nullptr, [&calls](const std::string&) { ++calls; });
  manager.setBindings({{"", 0, "x"}});
  manager.rescan();
  manager.poll(0);
  manager.poll(50);
  EXPECT_TRUE(manager.devices().empty());
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace zorvane::core
