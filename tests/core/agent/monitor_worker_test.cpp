// The monitor worker: passes that learn and announce local monitors, tasks
// that always go before a pass, rescans, and stopping.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tests/support/agent/monitor_rig.h"
#include "tests/support/log_watch.h"
#include "tests/support/process/thread_waits.h"
#include "tests/support/wait_for.h"

namespace zorvane::core {
namespace {

using namespace std::chrono_literals;
using test::MonitorRig;
using test::ScriptedMonitor;
using test::waitFor;
using ::testing::ElementsAre;

constexpr char kDell[] = "0123456789abcdef";

std::optional<uint64_t> u64(const Message& m, uint16_t tag) { return m.getU64(tag); }

TEST(MonitorWorkerThreads, NewMonitorIsAnnouncedUnknownWithItsInputsThenActive) {
  test::LogWatch log;
  MonitorRig rig;
  rig.monitors.add(ScriptedMonitor{.key = kDell, .name = "DELL U2720Q", .capabilities = "(vcp(60(0F 11)))",
                                   .input = 0x0F});
  rig.monitors.add(ScriptedMonitor{.key = "abc", .name = "", .capabilities = "(vcp(10))", .input = 0x11});
  rig.worker.start();
  ASSERT_TRUE(rig.waitBroadcasts(2));

  // First pass: inspected and announced with nothing committed yet.
  std::vector<Message> first = rig.broadcasts();
  ASSERT_EQ(first.size(), 2u);
  const Message& dell = first[0].getString(51) == kDell ? first[0] : first[1];
  const Message& bare = first[0].getString(51) == kDell ? first[1] : first[0];
  EXPECT_EQ(dell.type, MsgType::AvailabilityDelta);
  EXPECT_EQ(dell.id, 0u);
  EXPECT_EQ(u64(dell, 60), 0u);
  EXPECT_EQ(u64(dell, 61), 0x0Fu);
  EXPECT_EQ(dell.getString(3), "DELL U2720Q");
  EXPECT_THAT(*dell.getBytes(62), ElementsAre(0x00, 0x0F, 0x00, 0x11));
  // A monitor whose capabilities list no inputs still has its current one;
  // without a name there is no tag 3.
  EXPECT_THAT(*bare.getBytes(62), ElementsAre(0x00, 0x11));
  EXPECT_EQ(bare.findField(3), nullptr);
  EXPECT_TRUE(log.waitFor("01234567 is now unknown", test::kOutcomeWait, "monitor"));
  EXPECT_TRUE(log.waitFor("abc is now unknown", test::kOutcomeWait, "monitor"));

  // Second pass: the same sample again commits "active".
  rig.pass();
  ASSERT_TRUE(rig.waitBroadcasts(4));
  EXPECT_EQ(u64(rig.broadcasts()[2], 60), 1u);
  EXPECT_TRUE(log.waitFor("01234567 is now active", test::kOutcomeWait, "monitor"));
  // Inspected once only.
  EXPECT_EQ(rig.monitors.count("caps " + std::string(kDell)), 1);

  const std::vector<LocalMonitorStatus> rows = rig.worker.localMonitorStatuses();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, kDell);  // key order
  EXPECT_EQ(rows[0].name, "DELL U2720Q");
  EXPECT_EQ(rows[0].connector, "hdmi");
  EXPECT_EQ(rows[0].availability, 1);
  EXPECT_EQ(rows[0].lastInput, 0x0F);
  EXPECT_THAT(rows[0].inputs, ElementsAre(KnownInput{0x0F, "DisplayPort 1"}, KnownInput{0x11, "HDMI 1"}));

  // What a peer hears with every Status: the same message, per monitor.
  const std::vector<Message> status = rig.worker.availabilityAnnouncements();
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0].getString(51), kDell);
  EXPECT_EQ(u64(status[0], 60), 1u);
}

TEST(MonitorWorkerThreads, UnpluggedMonitorGoesAbsentAfterTwoPassesAndKeepsItsRecord) {
  MonitorRig rig;
  rig.monitors.add(ScriptedMonitor{.key = kDell, .name = "Dell"});
  rig.startActive();
  const std::size_t before = rig.broadcasts().size();
  rig.monitors.edit(kDell, [](ScriptedMonitor& m) { m.plugged = false; });

  rig.pass();  // one absent sample commits nothing
  EXPECT_EQ(rig.broadcasts().size(), before);
  EXPECT_EQ(rig.worker.localMonitorStatuses()[0].availability, 1);
  rig.pass();
  ASSERT_EQ(rig.broadcasts().size(), before + 1);
  const Message gone = rig.broadcasts().back();
  EXPECT_EQ(gone.getU64(60), 4u);
  EXPECT_EQ(gone.getString(3), "Dell");  // the record is kept

  const std::vector<LocalMonitorStatus> rows = rig.worker.localMonitorStatuses();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].availability, 4);
  EXPECT_EQ(rows[0].name, "Dell");
  EXPECT_TRUE(rig.worker.withState([](MonitorWorkerState& s) { return s.localMonitors.contains(kDell); }));
}

TEST(MonitorWorkerThreads, BuiltInPanelIsNeverTracked) {
  MonitorRig rig;
  rig.monitors.add(ScriptedMonitor{.key = "1111111111111111", .name = "Laptop", .builtIn = true});
  rig.monitors.add(ScriptedMonitor{.key = kDell, .name = "Dell"});
  rig.startActive();
  const std::vector<LocalMonitorStatus> rows = rig.worker.localMonitorStatuses();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, kDell);
  for (const Message& m : rig.broadcasts()) EXPECT_EQ(m.getString(51), kDell);
  for (const std::string& call : rig.monitors.journal()) EXPECT_EQ(call.find("1111111111111111"), std::string::npos);
}

TEST(MonitorWorkerThreads, PassesAndInspectionsNeverWrite) {
  MonitorRig rig;
  rig.monitors.add(ScriptedMonitor{.key = kDell, .capabilities = "(vcp(10 12 60(0F 11 12)))"});
  rig.monitors.add(ScriptedMonitor{.key = "2222222222222222", .answers = false});
  rig.startActive();
  rig.pass();
  EXPECT_EQ(rig.monitors.count("write"), 0);
  EXPECT_EQ(rig.view.refusalCount(), 0u);  // nothing even tried
  EXPECT_GE(rig.monitors.count("caps " + std::string(kDell)), 1);
}

TEST(MonitorWorkerThreads, QueuedTasksRunBeforeADuePass) {
  MonitorRig rig(50);  // a pass is due every 50 ms
  rig.monitors.add(ScriptedMonitor{.key = kDell});
  rig.worker.start();
  ASSERT_TRUE(waitFor([&] { return rig.passes() >= 1; }, 10s));

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> blocking{false};
  rig.worker.post([&] {
    blocking = true;
    released.wait();
  });
  ASSERT_TRUE(waitFor([&] { return blocking.load(); }, 10s));
  std::mutex mutex;
  std::vector<int> seenPasses;
  for (int i = 0; i < 3; ++i) {
    rig.worker.post([&] {
      std::lock_guard lock(mutex);
      seenPasses.push_back(rig.passes());
    });
  }
  std::this_thread::sleep_for(200ms);  // the next pass is long due
  const int passesBefore = rig.passes();
  release.set_value();
  ASSERT_TRUE(waitFor([&] { std::lock_guard lock(mutex); return seenPasses.size() == 3; }, 10s));
  std::lock_guard lock(mutex);
  EXPECT_THAT(seenPasses, ElementsAre(passesBefore, passesBefore, passesBefore));
}

TEST(MonitorWorkerThreads, RescanDuringAWaitStartsAPassAtOnce) {
  MonitorRig rig;  // the next pass would be an hour away
  rig.monitors.add(ScriptedMonitor{.key = kDell});
  rig.worker.start();
  ASSERT_TRUE(waitFor([&] { return rig.passes() >= 1; }, 10s));
  // Asked only once the worker waits: a request made before is seen as the
  // wait begins, notified or not.
  ASSERT_TRUE(test::waitAsleepOn(rig.storage.wake, test::kOutcomeWait)) << "the worker never came to wait";
  rig.worker.requestRescan();
  EXPECT_TRUE(waitFor([&] { return rig.passes() >= 2; }, 10s));
}

TEST(MonitorWorkerThreads, StopWaitsForTheRunningTaskAndDropsQueuedOnes) {
  MonitorRig rig;
  rig.worker.start();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> running{false};
  std::atomic<bool> finished{false};
  std::atomic<int> laterTasks{0};
  rig.worker.post([&] {
    running = true;
    released.wait();
    finished = true;
  });
  ASSERT_TRUE(waitFor([&] { return running.load(); }, 10s));
  rig.worker.post([&] { ++laterTasks; });

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    rig.worker.stop();
    stopped = true;
  });
  // The task is let go only once the stop has begun: let go before, the
  // queued task would rightly run after it.
  EXPECT_TRUE(waitFor(
      [&] {
        std::lock_guard lock(rig.storage.mutex);
        return rig.storage.stop;
      },
      test::kOutcomeWait))
      << "stop() never began";
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(stopped.load());  // still waiting for the running task
  release.set_value();
  stopper.join();
  EXPECT_TRUE(finished.load());
  rig.worker.post([&] { ++laterTasks; });  // after the stop: never run
  rig.worker.stop();
  EXPECT_EQ(laterTasks.load(), 0);
}

}  // namespace
}  // namespace zorvane::core
