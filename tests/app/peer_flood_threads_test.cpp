// A paired peer that floods the agent with what fills its per-peer tables:
// monitor announcements with ever new ids, input switch and read requests,
// and receiver states. The agent keeps to its bounds (logging the excess
// once), its memory stays flat, and the window goes on drawing the Displays
// page from the agent's snapshot all the while.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "app/src/ui/model/displays_model.h"
#include "app/src/ui/pages/displays_page.h"
#include "app/src/ui/state/ui_state.h"
#include "core/src/agent/agent_impl.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/agent/node_link.h"
#include "tests/support/agent/scripted_monitors.h"
#include "tests/support/log_watch.h"
#include "tests/support/peer/peer_node.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/ui_harness.h"
#include "tests/support/wait_for.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count of the heap in use (its header is not
// installed here).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zorvane::core {
namespace {

using namespace std::chrono_literals;

// The heap in use now, in bytes: what the allocator has handed out and not
// taken back. Under a sanitizer its own count (the resident size there
// also holds the quarantine of freed blocks); else glibc's.
int64_t liveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when missing.
int64_t procStatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return 0;
}

Message announcement(int i) {
  char id[17];
  std::snprintf(id, sizeof id, "%016x", i);
  Message m(MsgType::AvailabilityDelta);
  m.setString(51, id);
  m.setU64(60, 1);
  m.setU64(61, 0x0F);
  m.setString(3, "Flood " + std::to_string(i));
  m.setBytes(62, std::vector<uint8_t>{0x00, 0x0F, 0x00, 0x11});
  return m;
}

class PeerFloodThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    node = std::make_unique<test::PeerNode>("flooder");
    ASSERT_TRUE(test::storeAsPaired(dir.path(), *node, "flooder"));
    test::FakeBundle bundle = test::makeFakeBundle();
    auto monitors = std::make_unique<test::ScriptedMonitors>();
    monitors->add(test::ScriptedMonitor{.key = "0123456789abcdef", .name = "DELL U2720Q"});
    bundle.platform.monitor = std::move(monitors);
    agent = std::make_unique<AgentCore>(test::testAgentOptions(dir.path()), std::move(bundle.platform));
    std::string error;
    ASSERT_TRUE(agent->start(&error)) << error;
    agent->setRavOzeradeStateHandler([this](const std::string&, bool) { ++receiverCalls; });
    ASSERT_TRUE(test::linkToAgent(*node, *agent, agentId));
  }
  void TearDown() override {
    if (agent) agent->stop();
    if (node) node->stop();
  }

  // Sends count messages made by make, a few thousand at a time so the
  // sender's own queue stays short.
  template <class Make>
  void flood(int count, Make make) {
    for (int i = 0; i < count; ++i) {
      (void)node->manager().send(agentId, make(i));
      if (i % 2000 == 1999) {
        (void)test::waitFor([&] { return node->queuedItems(agentId).value_or(0) < 500; }, 10s);
      }
    }
  }

  test::TempDir dir;
  std::unique_ptr<test::PeerNode> node;
  std::unique_ptr<AgentCore> agent;
  std::string agentId;
  std::atomic<int> receiverCalls{0};
};

TEST_F(PeerFloodThreads, TablesStayBoundedAndTheWindowKeepsDrawing) {
  test::LogWatch log;
  // Warm up: the first announcements and frames allocate what they keep.
  flood(200, announcement);
  ASSERT_TRUE(test::waitFor(
      [&] {
        const AgentSnapshot snap = agent->snapshot();
        const auto peer = snap.remotePeers.find(node->id());
        return peer != snap.remotePeers.end() && peer->second.monitors.size() == 64;
      },
      test::kOutcomeWait));
  test::UiHarness ui;
  ui::UiState state;
  for (int i = 0; i < 5; ++i) ui.frame([&] { ui::drawDisplaysPage(*agent, agent->snapshot(), state, ui.now()); });
  const int64_t rssBefore = procStatusKb("VmRSS");
  const int64_t heapBefore = liveHeapBytes();

  constexpr int kAnnouncements = 100000;
  constexpr int kRequests = 3000;
  std::atomic<bool> done{false};
  std::thread flooder([&] {
    flood(kAnnouncements, [](int i) { return announcement(1000 + i); });
    flood(kRequests, [](int i) {
      Message m(i % 2 ? MsgType::ReadInputReq : MsgType::CommitMonitor, static_cast<uint32_t>(i + 1));
      m.setString(51, "0123456789abcdef");
      m.setU64(52, 0x11);
      return m;
    });
    flood(kRequests, [](int i) { return std::move(Message(MsgType::RavOzeradeState).setU64(22, i % 2)); });
    // The last message: once it is seen, everything before it was handled.
    Message last(MsgType::Status);
    last.setString(7, "flood-done");
    (void)node->manager().send(agentId, std::move(last));
    done = true;
  });

  int frames = 0;
  int framesDuringFlood = 0;  // begun before the flooder had sent its last message
  std::size_t largestModel = 0;
  double slowestFrameMs = 0;
  const auto platformOf = [&] {
    const AgentSnapshot snap = agent->snapshot();
    const auto peer = snap.remotePeers.find(node->id());
    return peer == snap.remotePeers.end() ? std::string() : peer->second.platform;
  };
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while ((!done || platformOf() != "flood-done") && std::chrono::steady_clock::now() < deadline) {
    const auto start = std::chrono::steady_clock::now();
    const bool flooding = !done;
    const AgentSnapshot snap = agent->snapshot();
    largestModel = std::max(largestModel, ui::buildDisplaysModel(snap).size());
    ui.frame([&] { ui::drawDisplaysPage(*agent, snap, state, ui.now()); });
    slowestFrameMs = std::max(
        slowestFrameMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    ++frames;
    if (flooding) ++framesDuringFlood;
  }
  flooder.join();
  ASSERT_EQ(platformOf(), "flood-done");
  const int64_t rssAfter = procStatusKb("VmRSS");
  const int64_t heapAfter = liveHeapBytes();

  const AgentSnapshot snap = agent->snapshot();
  const RemotePeerState& peer = snap.remotePeers.at(node->id());
  EXPECT_EQ(peer.monitors.size(), 64u);
  EXPECT_EQ(peer.monitorNames.size(), 64u);
  EXPECT_EQ(peer.monitorInputs.size(), 64u);
  EXPECT_LE(largestModel, 65u);  // the peer's 64 and this computer's own
  // The window went on drawing while the messages came, not only after.
  EXPECT_GT(framesDuringFlood, 1);
  EXPECT_EQ(log.count("Ignoring monitor announcements of " + node->id().substr(0, 8), "monitor"), 1);
  EXPECT_EQ(log.count("Ignoring monitor requests from " + node->id().substr(0, 8), "monitor"), 1);
  // Every receiver state was seen, and only the last one is kept.
  EXPECT_EQ(receiverCalls.load(), kRequests);
  EXPECT_TRUE(peer.ravOzeradeActive);
  // The flood left nothing behind: the tables were full from the warm-up on.
  // (Before the bound, the 100,000 announcements alone kept some 60 MB.)
  std::printf("[ flood    ] %d announcements, %d requests, %d receiver states: heap in use %lld -> %lld kB, "
              "RSS %lld -> %lld kB (peak %lld kB); %d frames (%d during the flood), slowest %.1f ms\n",
              kAnnouncements, kRequests, kRequests, static_cast<long long>(heapBefore / 1024),
              static_cast<long long>(heapAfter / 1024), static_cast<long long>(rssBefore),
              static_cast<long long>(rssAfter), static_cast<long long>(procStatusKb("VmHWM")), frames, framesDuringFlood,
              slowestFrameMs);
  RecordProperty("heap_before_kb", std::to_string(heapBefore / 1024));
  RecordProperty("heap_after_kb", std::to_string(heapAfter / 1024));
  RecordProperty("frames", std::to_string(frames));
  EXPECT_LT(heapAfter - heapBefore, 8 * 1024 * 1024) << "the agent kept what the flood sent";
}

}  // namespace
}  // namespace zorvane::core
