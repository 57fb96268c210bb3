// A data folder on a disk that fills up or turns read-only while the agent
// runs: forgetting a computer, pairing one and changing settings, then a
// restart. What is trusted changes only once it is on disk (a forget leaves
// the computer refused at once and is written once the disk takes it), and
// every save that fails is logged and told to the window with the file and
// the system's reason.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/src/agent/agent_impl.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/agent/node_link.h"
#include "tests/support/log_watch.h"
#include "tests/support/peer/peer_node.h"
#include "tests/support/storage/small_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/file_io.h"

namespace zorvane::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How the agent logs a connection of a computer it does not know.
constexpr char kRefused[] = "closed: unknown peer (not paired; pairing mode is off)";

struct Fault {
  const char* name;
  const char* reason;
  std::function<bool(test::SmallDisk&)> apply;
  std::function<void(test::SmallDisk&)> clear;
};

std::vector<Fault> faults() {
  return {
      {"full disk", "No space left on device", [](test::SmallDisk& d) { return d.fill(); },
       [](test::SmallDisk& d) { d.free(); }},
      {"read-only disk", "Read-only file system", [](test::SmallDisk& d) { return d.setReadOnly(true); },
       [](test::SmallDisk& d) { (void)d.setReadOnly(false); }},
  };
}

// One run of the agent over a data folder; stopped when it goes.
struct AgentRun {
  explicit AgentRun(const fs::path& data) {
    test::FakeBundle bundle = test::makeFakeBundle();
    agent = std::make_unique<AgentCore>(test::testAgentOptions(data), std::move(bundle.platform));
  }
  ~AgentRun() { agent->stop(); }
  AgentCore& operator*() { return *agent; }
  AgentCore* operator->() { return agent.get(); }
  std::unique_ptr<AgentCore> agent;
};

// The notice the window was handed whose text is text, once it is there.
std::optional<AgentNotice> waitForNotice(AgentCore& agent, const std::string& text,
                                         std::chrono::milliseconds timeout = 10s) {
  std::optional<AgentNotice> found;
  test::waitFor(
      [&] {
        for (const AgentNotice& notice : agent.snapshot().notices) {
          if (notice.text == text) found = notice;
        }
        return found.has_value();
      },
      timeout);
  return found;
}

std::string noticesOf(AgentCore& agent) {
  std::string all;
  for (const AgentNotice& notice : agent.snapshot().notices) all += "\n  " + notice.text;
  return all.empty() ? " none" : all;
}

std::optional<PeerStatus> rowOf(const AgentSnapshot& snap, const std::string& peerId) {
  for (const PeerStatus& row : snap.peers) {
    if (row.peerId == peerId) return row;
  }
  return std::nullopt;
}

bool fileHasKey(const fs::path& data, const PublicKey& key) {
  return test::readText(data / "peers.json").find(hexEncode(key)) != std::string::npos;
}

// The agent, started again on data, refuses node as a computer it does not
// know when node dials it.
::testing::AssertionResult refusedAfterRestart(const fs::path& data, test::PeerNode& node) {
  test::LogWatch logs;
  AgentRun again(data);
  std::string error;
  if (!again->start(&error)) return ::testing::AssertionFailure() << "no restart: " << error;
  node.manager().addDialTarget("127.0.0.1", again->snapshot().port, true);
  if (!logs.waitFor(kRefused, 20s, "peer")) {
    return ::testing::AssertionFailure() << "the restarted agent did not refuse " << node.name() << ":\n"
                                         << logs.dump();
  }
  const std::optional<PeerStatus> row = rowOf(again->snapshot(), node.id());
  if (row && row->paired) return ::testing::AssertionFailure() << node.name() << " is listed as paired";
  return ::testing::AssertionSuccess();
}

// Forget while the disk fails: the computer is refused at once and the
// window says the removal was not saved and why; once the disk takes writes
// again the removal is written (by the retry while the agent runs, or by
// the agent's stop), and after a restart the computer is still refused.
TEST(AgentFailedSaveThreads, AForgetTheDiskDoesNotTakeStaysRefusedAndIsStoredOnceItCan) {
  for (const Fault& fault : faults()) {
    for (bool clearedWhileRunning : {true, false}) {
      SCOPED_TRACE(std::string(fault.name) + (clearedWhileRunning ? ", room again while running"
                                                                  : ", room again just before quitting"));
      test::SmallDisk disk;
      if (!disk.ready()) GTEST_SKIP() << disk.why();
      const fs::path data = disk.path();
      test::PeerNode laptop("Laptop");
      ASSERT_TRUE(test::storeAsPaired(data, laptop, "Laptop"));
      test::LogWatch logs;
      {
        AgentRun run(data);
        std::string error;
        ASSERT_TRUE(run->start(&error)) << error;
        std::string agentId;
        ASSERT_TRUE(test::linkToAgent(laptop, *run, agentId));

        ASSERT_TRUE(fault.apply(disk)) << disk.why();
        run->forgetPeer(laptop.id());
        const std::string told = "Forgetting Laptop could not be saved: could not write " +
                                 pathToUtf8(data / "peers.json") + ": " + fault.reason +
                                 ". Laptop stays refused while Zorvane runs, and the removal is saved as soon as "
                                 "peers.json can be written; until then, a restart would trust Laptop again.";
        const std::optional<AgentNotice> notice = waitForNotice(*run, told);
        ASSERT_TRUE(notice) << "told:" << noticesOf(*run);
        EXPECT_TRUE(notice->error);
        EXPECT_EQ(logs.count(told, "peer"), 1) << logs.dump();
        // Refused now: the laptop is told and shows it, the window lists it
        // no more as a paired computer.
        EXPECT_TRUE(test::waitFor([&] { return laptop.status(agentId)->notTrustedByPeer; }, 10s));
        const std::optional<PeerStatus> row = rowOf(run->snapshot(), laptop.id());
        EXPECT_TRUE(!row || !row->paired) << "listed as paired when the window was told";
        EXPECT_TRUE(fileHasKey(data, laptop.identity().publicKey)) << "the disk took nothing";

        fault.clear(disk);
        if (clearedWhileRunning) {
          const std::string saved = "The removal of Laptop is saved now: Laptop stays refused after a restart too.";
          const std::optional<AgentNotice> later = waitForNotice(*run, saved, 30s);
          ASSERT_TRUE(later) << "told:" << noticesOf(*run);
          EXPECT_FALSE(later->error);
          EXPECT_FALSE(fileHasKey(data, laptop.identity().publicKey));
        }
      }
      EXPECT_FALSE(fileHasKey(data, laptop.identity().publicKey)) << "stored at the latest when the agent stopped";
      EXPECT_TRUE(refusedAfterRestart(data, laptop));
    }
  }
}

// Both users confirm the code while the disk fails: the pairing is not
// stored, so it is no pairing. The window says so and why, the other
// computer learns it is not trusted, and after a restart it is still refused.
TEST(AgentFailedSaveThreads, APairingTheDiskDoesNotTakeIsNoPairing) {
  for (const Fault& fault : faults()) {
    SCOPED_TRACE(fault.name);
    test::SmallDisk disk;
    if (!disk.ready()) GTEST_SKIP() << disk.why();
    const fs::path data = disk.path();
    test::PeerNode desktop("desktop");
    {
      AgentRun run(data);
      std::string error;
      ASSERT_TRUE(run->start(&error)) << error;
      const std::string agentId = AgentCoreTestAccess::impl(*run).selfPeerId;
      ASSERT_TRUE(desktop.start());
      ASSERT_TRUE(desktop.openPairingWindow());
      run->setPairingMode(true);
      desktop.manager().addDialTarget("127.0.0.1", run->snapshot().port, true);
      std::string code;
      ASSERT_TRUE(test::waitFor(
          [&] {
            const std::optional<PeerStatus> row = rowOf(run->snapshot(), desktop.id());
            if (row) code = row->pairingCode;
            return !code.empty();
          },
          10s));
      ASSERT_TRUE(desktop.waitForPairingRequest());

      ASSERT_TRUE(fault.apply(disk)) << disk.why();
      ASSERT_TRUE(desktop.answerShownCode(agentId));
      run->confirmPairing(desktop.id(), code, true);
      const std::string told = "Pairing with desktop could not be saved: could not write " +
                               pathToUtf8(data / "peers.json") + ": " + fault.reason +
                               ". desktop is not paired; pair again once peers.json can be written.";
      const std::optional<AgentNotice> notice = waitForNotice(*run, told);
      ASSERT_TRUE(notice) << "told:" << noticesOf(*run);
      EXPECT_TRUE(notice->error);
      // The other computer stored its side; it learns this one does not know it.
      EXPECT_TRUE(test::waitFor(
          [&] {
            const std::optional<PeerStatus> row = desktop.status(agentId);
            return row && row->notTrustedByPeer;
          },
          10s));
      run->setPairingMode(false);
      const std::optional<PeerStatus> row = rowOf(run->snapshot(), desktop.id());
      EXPECT_TRUE(!row || !row->paired);
      fault.clear(disk);
    }
    EXPECT_FALSE(test::readText(data / "peers.json").find(hexEncode(desktop.identity().publicKey)) !=
                 std::string::npos);
    EXPECT_TRUE(refusedAfterRestart(data, desktop));
  }
}

// Settings, added computers and scenes on a disk that fails: each change
// that could not be saved is refused with the file and the reason (the
// operations without a result tell the window), and the agent goes on with
// what it had, which is also what a restart finds.
TEST(AgentFailedSaveThreads, SettingsAndScenesTheDiskDoesNotTakeChangeNothing) {
  for (const Fault& fault : faults()) {
    SCOPED_TRACE(fault.name);
    test::SmallDisk disk;
    if (!disk.ready()) GTEST_SKIP() << disk.why();
    const fs::path data = disk.path();
    // A clipboard limit set in the file, not a whole number of kilobytes.
    test::writeText(data / "config.json", R"({"format": "zorvane-config/1", "clipboard_max_bytes": 1000})");
    Config before;
    {
      AgentRun run(data);
      std::string error;
      ASSERT_TRUE(run->start(&error)) << error;
      EXPECT_EQ(run->snapshot().config.clipboard_max_bytes, 1000u);
      EXPECT_EQ(run->snapshot().clipboardSettings.maxBytes, 1000u);
      Scene desk;
      desk.id = "desk";
      desk.name = "Desk";
      desk.target = "local";
      ASSERT_TRUE(run->saveScene(desk, error)) << error;
      before = run->snapshot().config;
      const std::string config = pathToUtf8(data / "config.json");
      const std::string profiles = pathToUtf8(data / "profiles.json");

      ASSERT_TRUE(fault.apply(disk)) << disk.why();
      Config changed = before;
      changed.dark_mode = !before.dark_mode;
      changed.udp_beacon = !before.udp_beacon;
      changed.clipboard_max_bytes = 2048;
      EXPECT_FALSE(run->updateConfig(changed, error));
      EXPECT_EQ(error, "could not write " + config + ": " + fault.reason);
      EXPECT_EQ(run->snapshot().clipboardSettings.maxBytes, 1000u);

      run->setClipboardSync(!before.clipboard_sync, false);
      EXPECT_TRUE(waitForNotice(*run, "Clipboard sharing was not changed: could not write " + config + ": " +
                                          fault.reason + "."))
          << "told:" << noticesOf(*run);
      EXPECT_EQ(run->snapshot().clipboardSettings.enabled, before.clipboard_sync);

      run->addManualPeer("127.0.0.1", 9);
      EXPECT_TRUE(waitForNotice(*run, "The computer at 127.0.0.1:9 was not added: could not write " + config + ": " +
                                          fault.reason + "."))
          << "told:" << noticesOf(*run);
      EXPECT_EQ(run->snapshot().config, before);

      Scene couch = desk;
      couch.id = "couch";
      couch.name = "Couch";
      EXPECT_FALSE(run->saveScene(couch, error));
      EXPECT_EQ(error, "could not write " + profiles + ": " + fault.reason);
      EXPECT_FALSE(run->deleteScene("desk"));
      EXPECT_TRUE(waitForNotice(*run, "The scene Desk was not deleted: could not write " + profiles + ": " +
                                          fault.reason + "."))
          << "told:" << noticesOf(*run);
      ASSERT_EQ(run->snapshot().scenes.size(), 1u);
      EXPECT_EQ(run->snapshot().scenes[0].id, "desk");
      fault.clear(disk);
    }
    AgentRun again(data);
    std::string error;
    ASSERT_TRUE(again->start(&error)) << error;
    EXPECT_EQ(again->snapshot().config, before);
    EXPECT_EQ(again->snapshot().clipboardSettings.maxBytes, 1000u);
    ASSERT_EQ(again->snapshot().scenes.size(), 1u);
    EXPECT_EQ(again->snapshot().scenes[0].id, "desk");
  }
}

}  // namespace
}  // namespace zorvane::core
