// Stream-controller keys reach the agent's scenes. The agent polls only while
// a controller is open, so a controller that appears with a later rescan must
// start the polling, and one that fails must not leave it spinning.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/support/agent/agent_fakes.h"
#include "tests/support/hid/fake_hid_backend.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/agent_core.h"

namespace zorvane::core {
namespace {

// The agent owns its HID backend; the test keeps the fake to plug devices.
class SharedHid final : public IHidBackend {
 public:
  explicit SharedHid(test::FakeHidBackend& fake) : fake_(fake) {}
  std::vector<HidDeviceInfo> enumerate() override { return fake_.enumerate(); }
  std::unique_ptr<IHidDevice> open(const std::string& path) override { return fake_.open(path); }
  std::string backendName() const override { return fake_.backendName(); }

 private:
  test::FakeHidBackend& fake_;
};

class AgentStreamDeckThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    test::FakeBundle bundle = test::makeFakeBundle();
    bundle.platform.hid = std::make_unique<SharedHid>(hid);
    agent = std::make_unique<AgentCore>(test::testAgentOptions(dir.path()), std::move(bundle.platform));
    std::string error;
    ASSERT_TRUE(agent->start(&error)) << error;
    Scene scene;
    scene.id = "desk";
    scene.name = "Desk";
    scene.target = "local";
    scene.stream_deck_key = "deck:*:2";
    ASSERT_TRUE(agent->saveScene(scene, error)) << error;
  }
  void TearDown() override {
    hid.stopWaiting();
    agent.reset();
  }

  void plugDeck() {
    HidDeviceInfo info;
    info.path = "deck";
    info.vendorId = 0x0FD9;  // an original Stream Deck, 15 keys
    info.productId = 0x0060;
    info.serialNumber = "AL01";
    info.product = "Stream Deck";
    hid.plug(info);
  }
  // Key 2 (the middle of the top row) down, as the original model reports it.
  void pressKey2() {
    std::vector<uint8_t> down(16, 0x00);
    down[0] = 0x01;
    down[3] = 0x01;
    hid.queueReport("deck", down);
  }
  bool sceneRan() {
    const AgentSnapshot snap = agent->snapshot();
    return !snap.sceneRunning && snap.lastScene && snap.lastScene->summary == "Scene \"Desk\" active";
  }

  test::FakeHidBackend hid;  // outlives the agent
  test::TempDir dir;
  std::unique_ptr<AgentCore> agent;
};

TEST_F(AgentStreamDeckThreads, ControllerFoundByALaterRescanRunsItsScene) {
  plugDeck();
  agent->rescanStreamDecks();
  pressKey2();
  EXPECT_TRUE(test::waitFor([&] { return sceneRan(); }, std::chrono::seconds(20)));
}

TEST_F(AgentStreamDeckThreads, FailedControllerIsNoLongerPolledUntilARescanOpensItAgain) {
  plugDeck();
  agent->rescanStreamDecks();
  ASSERT_TRUE(test::waitFor([&] { return hid.readCount("deck") > 0; }, std::chrono::seconds(20)));
  hid.failReads("deck", 1);
  ASSERT_TRUE(test::waitFor(
      [&] {
        const auto decks = agent->snapshot().streamDecks;
        return decks.size() == 1 && !decks[0].ready;
      },
      std::chrono::seconds(20)));
  const int readsAfterFailure = hid.readCount("deck");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // six poll periods
  EXPECT_EQ(hid.readCount("deck"), readsAfterFailure);

  agent->rescanStreamDecks();
  pressKey2();
  EXPECT_TRUE(test::waitFor([&] { return sceneRan(); }, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace zorvane::core
