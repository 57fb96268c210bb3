// The manager between its two threads: the user-interface thread (rescan,
// device list, bindings) and the thread that polls. Run these under
// ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hid/fake_hid_backend.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/streamdeck.h"

namespace zorvane::core {
namespace {

using test::FakeHidBackend;
namespace reports = test::reports;
using namespace std::chrono_literals;

constexpr uint16_t kElgato = 0x0FD9;
constexpr uint16_t kAjazz = 0x0300;

constexpr std::chrono::milliseconds kPatience = 20s;

// A poll thread stands in for the timer that drives polling. Two silent
// devices keep each read waiting for its full time-out, as a real device
// with no key activity does; stopping must not wait for anything longer
// than that time-out.
TEST(StreamDeckManagerThreads, PollingStopsPromptlyWhileReadsWait) {
  FakeHidBackend hid;
  hid.plug({"a", kElgato, 0x0080, "A", "", ""});
  hid.plug({"b", kAjazz, 0x1010, "B", "", ""});
  StreamDeckManager manager(&hid, nullptr);
  manager.rescan();
  ASSERT_TRUE(manager.devices()[0].ready);
  ASSERT_TRUE(manager.devices()[1].ready);

  constexpr int kReadTimeoutMs = 100;
  std::atomic<bool> stop{false};
  auto poller = std::async(std::launch::async, [&] {
    while (!stop.load()) manager.poll(kReadTimeoutMs);
  });
  // Destroyed before the poller's future, whose destructor joins: a failing
  // test must still end.
  struct Unstick {
    FakeHidBackend& hid;
    std::atomic<bool>& stop;
    ~Unstick() {
      stop = true;
      hid.stopWaiting();
    }
  } unstick{hid, stop};
  // The thread is at its first read or past it.
  ASSERT_TRUE(test::waitFor([&] { return hid.readCount("a") >= 1; }, kPatience));

  stop = true;
  EXPECT_EQ(poller.wait_for(10s), std::future_status::ready) << "the poll thread is stuck in a read";
  EXPECT_EQ(hid.negativeReadTimeouts(), 0) << "a read without a time-out can block for ever";
  EXPECT_EQ(hid.largestReadTimeout(), kReadTimeoutMs);
}

// Everything the user interface does while polling runs, and a device that
// comes and goes under it. ThreadSanitizer checks the locking; the end state
// checks that nothing got lost.
TEST(StreamDeckManagerThreads, UserInterfaceCallsWhilePollingAreSafe) {
  FakeHidBackend hid;
  hid.plug({"steady", kElgato, 0x0080, "S", "", ""});
  hid.plug({"flaky", kAjazz, 0x1010, "F", "", ""});
  std::atomic<int> actions{0};
  StreamDeckManager* self = nullptr;
  StreamDeckManager manager(&hid, [&](const std::string&) {
    ++actions;
    (void)self->devices();  // the snapshot may be taken from the callback's thread too
  });
  self = &manager;
  manager.rescan();
  manager.setBindings({{"", 0, "zero"}});

  std::atomic<bool> stop{false};
  auto poller = std::async(std::launch::async, [&] {
    while (!stop.load()) manager.poll(1);
  });

  for (int round = 0; round < 200; ++round) {
    hid.queueReport("steady", reports::secondGeneration({round % 2 == 0 ? 0 : 1}, 15));
    hid.queueReport("flaky", reports::miraboxEvent(0x01, static_cast<uint8_t>(round % 2)));
    if (round % 25 == 10) hid.unplug("flaky");
    if (round % 25 == 15) hid.plug({"flaky", kAjazz, 0x1010, "F", "", ""});
    if (round % 20 == 0) manager.rescan();
    if (round % 7 == 0) manager.setBindings({{"", 0, "zero"}, {"S", 1, "one"}});
    for (const auto& device : manager.devices()) {
      EXPECT_TRUE(device.status == "ready" || device.status == "error: device read failed") << device.status;
    }
    std::this_thread::sleep_for(1ms);
  }
  stop = true;
  ASSERT_EQ(poller.wait_for(20s), std::future_status::ready);
  EXPECT_GT(actions.load(), 0);

  // Settled: one rescan, and one press fires exactly once.
  hid.plug({"flaky", kAjazz, 0x1010, "F", "", ""});
  manager.rescan();
  manager.setBindings({{"F", 2, "flaky-3"}});
  const int before = actions.load();
  hid.queueReport("flaky", reports::miraboxEvent(0x03, 0x01));
  std::atomic<bool> stop2{false};
  auto poller2 = std::async(std::launch::async, [&] {
    while (!stop2.load()) manager.poll(1);
  });
  EXPECT_TRUE(test::waitFor([&] { return actions.load() > before; }, kPatience));
  hid.queueReport("flaky", reports::miraboxEvent(0x03, 0x01));
  EXPECT_TRUE(test::waitFor([&] { return hid.queuedReports("flaky") == 0; }, kPatience));
  stop2 = true;
  ASSERT_EQ(poller2.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(actions.load(), before + 1) << "the repeated event of a held key fires nothing";
}

}  // namespace
}  // namespace zorvane::core
