// The feed of the simulated keyboard and mouse, driven only through its file
// as an outside process drives it: appended lines reach the capture's hooks
// as the user's own input, in order; bad lines are logged and skipped; the
// feed lives exactly while the hooks are installed; one file has one
// follower. What the injector sends goes to the journal instead.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/input/input_feed.h"
#include "platform/sim/input/input_fixture.h"
#include "platform/sim/input/input_journal.h"
#include "tests/support/log_watch.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace zorvane::platform::sim {
namespace {

using namespace std::chrono_literals;

void appendTo(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text;
}

// A program's simulated keyboard and mouse, set from a fixture file, with a
// capture whose callbacks write down what the hooks saw.
class SimInputFeedThreads : public ::testing::Test {
 protected:
  void load(const std::string& fixtureJson = "{}") {
    test::writeText(fixturePath, fixtureJson);
    const core::Result<SimInputFixture> fixture = loadSimInput(fixturePath);
    ASSERT_TRUE(fixture) << fixture.error();
    input = makeSimInput(*fixture);
    capture = makeInputCapture(input.host);
    injector = makeInputInjector(input.sender);
  }

  bool start() {
    core::CaptureCallbacks cb;
    cb.onKey = [this](const core::KeyEvent& e) {
      std::lock_guard lock(mutex);
      seen.push_back("key " + std::to_string(e.usage) + (e.down ? " down" : " up"));
      return true;
    };
    cb.onPointer = [this](const core::PointerEvent& e) {
      std::lock_guard lock(mutex);
      std::string text = "pointer " + std::to_string(e.x) + "," + std::to_string(e.y);
      if (e.dx != 0 || e.dy != 0) text += " d" + std::to_string(e.dx) + "," + std::to_string(e.dy);
      if (e.changedButtons != 0) text += " buttons " + std::to_string(e.buttons);
      if (e.wheel != 0) text += " wheel " + std::to_string(e.wheel);
      if (e.hwheel != 0) text += " hwheel " + std::to_string(e.hwheel);
      seen.push_back(text);
      return true;
    };
    return capture->start(cb);
  }

  std::vector<std::string> seenNow() {
    std::lock_guard lock(mutex);
    return seen;
  }

  bool waitSeen(std::size_t count) {
    return test::waitFor([&] { return seenNow().size() >= count; }, 10s);
  }

  test::TempDir dir;
  const std::filesystem::path fixturePath = dir / "input.json";
  const std::filesystem::path feed = dir / "input.json.feed";
  const std::filesystem::path journal = dir / "input.json.journal";
  SimInput input;
  std::unique_ptr<core::IInputCapture> capture;
  std::unique_ptr<core::IInputInjector> injector;
  std::mutex mutex;
  std::vector<std::string> seen;
};

TEST_F(SimInputFeedThreads, AppendedLinesReachTheHooksInOrderAsTheUsersInput) {
  load();
  EXPECT_FALSE(std::filesystem::exists(feed)) << "followed before the hooks are installed";
  ASSERT_TRUE(start());
  ASSERT_TRUE(std::filesystem::exists(feed));
  EXPECT_EQ(std::filesystem::file_size(feed), 0u);

  appendTo(feed,
           "# typed by a test\n"
           "key down vk 0x41\n"
           "\n"
           "key up scan 0x1E\r\n"
           "button down left\n"
           "button up left\n"
           "move 5 -3\n"
           "wheel 120\n"
           "hwheel -240\n"
           "move-to 0 0\n"
           "button down x2\n");
  ASSERT_TRUE(waitSeen(9)) << ::testing::PrintToString(seenNow());
  EXPECT_EQ(seenNow(), (std::vector<std::string>{
                           "key 4 down", "key 4 up", "pointer 960,540 buttons 1", "pointer 960,540 buttons 0",
                           "pointer 965,537 d5,-3", "pointer 960,540 wheel 120", "pointer 960,540 hwheel -240",
                           "pointer 0,0 d-960,-540", "pointer 960,540 buttons 16"}));
  // Swallowed by the capture, the movements never reached the desktop.
  EXPECT_EQ(input.host->cursor(), (core::CursorPoint{960, 540}));

  // Half a line waits for the rest of it.
  {
    std::lock_guard lock(mutex);
    seen.clear();
  }
  appendTo(feed, "key down sc");
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(seenNow().empty());
  appendTo(feed, "an 0x30\n");
  ASSERT_TRUE(waitSeen(1));
  EXPECT_EQ(seenNow(), std::vector<std::string>{"key 5 down"});

  // The program's own injected input passes the hooks unseen; it is the
  // journal's.
  EXPECT_TRUE(injector->injectKey({7, 0x06, true}));
  EXPECT_TRUE(injector->injectKey({7, 0x06, false}));
  appendTo(feed, "key up scan 0x30\n");
  ASSERT_TRUE(waitSeen(2));
  EXPECT_EQ(seenNow(), (std::vector<std::string>{"key 5 down", "key 5 up"}));
  const core::Result<std::vector<SimInputJournalEntry>> lines = readSimInputJournal(journal);
  ASSERT_TRUE(lines) << lines.error();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].event, "key down scan 0x2E");
  EXPECT_EQ((*lines)[1].event, "key up scan 0x2E");
}

TEST_F(SimInputFeedThreads, BadLinesAreLoggedWithTheirNumberAndTheNextLinesPlay) {
  load();
  test::LogWatch log;
  ASSERT_TRUE(start());
  appendTo(feed, "jump 3\n" + std::string(3000, 'x') + "\nkey down scan 0x1E\nmove 1\nkey up scan 0x1E\n");
  ASSERT_TRUE(waitSeen(2)) << log.dump();
  EXPECT_EQ(seenNow(), (std::vector<std::string>{"key 4 down", "key 4 up"}));
  const std::string name = feed.string();
  EXPECT_TRUE(log.find(name + " line 1: unknown event \"jump\"", "input")) << log.dump();
  EXPECT_TRUE(log.find(name + " line 2: longer than 1024 bytes; not played", "input")) << log.dump();
  EXPECT_TRUE(log.find(name + " line 4: move: expected two whole numbers; not played", "input")) << log.dump();
}

TEST_F(SimInputFeedThreads, TheFeedLivesWhileTheHooksAreInstalled) {
  load();
  // What an earlier run left behind is never played.
  test::writeText(feed, "key down scan 0x1E\n");
  ASSERT_TRUE(start());
  EXPECT_TRUE(test::waitFor([&] { return std::filesystem::file_size(feed) == 0; }, test::kOutcomeWait));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(seenNow().empty());

  capture->stop();
  EXPECT_FALSE(std::filesystem::exists(feed));
  // Written while no hooks are installed: not played, now or later.
  appendTo(feed, "key down scan 0x1E\n");
  ASSERT_TRUE(start());
  EXPECT_EQ(std::filesystem::file_size(feed), 0u);
  appendTo(feed, "key down scan 0x30\n");
  ASSERT_TRUE(waitSeen(1));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(seenNow(), std::vector<std::string>{"key 5 down"});
  capture.reset();
  EXPECT_FALSE(std::filesystem::exists(feed));
}

TEST_F(SimInputFeedThreads, HooksThatFailToInstallFollowNoFeed) {
  load(R"({"install_error": 5})");
  EXPECT_FALSE(start());
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(std::filesystem::exists(feed));
}

TEST_F(SimInputFeedThreads, AnEmptiedFeedIsReadFromTheTopAgain) {
  load();
  ASSERT_TRUE(start());
  appendTo(feed, "key down scan 0x1E\nkey up scan 0x1E\n");
  ASSERT_TRUE(waitSeen(2));
  std::filesystem::resize_file(feed, 0);
  std::this_thread::sleep_for(50ms);  // the feed sees the file shorter than what it read
  appendTo(feed, "key down scan 0x30\n");
  ASSERT_TRUE(waitSeen(3));
  EXPECT_EQ(seenNow().back(), "key 5 down");
}

TEST_F(SimInputFeedThreads, StoppingWhileAFloodIsPlayedEndsPromptly) {
  load();
  ASSERT_TRUE(start());
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += i % 2 == 0 ? "key down scan 0x1E\n" : "move 1 1\n";
  appendTo(feed, flood);
  ASSERT_TRUE(waitSeen(10));
  const auto before = std::chrono::steady_clock::now();
  capture->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_FALSE(std::filesystem::exists(feed));
  const std::size_t played = seenNow().size();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(seenNow().size(), played) << "played after the hooks were removed";
}

TEST(SimInputFeedOwnerThreads, OneFileHasOneFollower) {
  test::TempDir dir;
  const std::filesystem::path path = dir / "shared.feed";
  std::atomic<int> played{0};
  auto count = [&](const SimInputEvent&) { played.fetch_add(1); };
  core::Result<std::unique_ptr<SimInputFeed>> first = SimInputFeed::start(path, count);
  ASSERT_TRUE(first) << first.error();
  const core::Result<std::unique_ptr<SimInputFeed>> second = SimInputFeed::start(path, count);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Simulated input: the feed " + path.string() + " is followed by another process");
  appendTo(path, "wheel 120\n");
  ASSERT_TRUE(test::waitFor([&] { return played.load() == 1; }, test::kOutcomeWait));

  // A file no one follows any more (its program was killed) is taken over
  // and made afresh.
  const int kept = ::open(path.c_str(), O_RDONLY);  // holds no lock
  first->reset();
  test::writeText(path, "wheel 120\n");
  core::Result<std::unique_ptr<SimInputFeed>> third = SimInputFeed::start(path, count);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  ::close(kept);
  // A file put in place of the followed one is not removed by its stop.
  std::filesystem::remove(path);
  test::writeText(path, "someone else's\n");
  third->reset();
  EXPECT_EQ(test::readText(path), "someone else's\n");
  EXPECT_EQ(played.load(), 1);
}

TEST(SimInputFeedOwnerThreads, AFeedThatCannotBeMadeSaysWhy) {
  test::TempDir dir;
  const std::filesystem::path path = dir / "missing-folder" / "input.json.feed";
  const core::Result<std::unique_ptr<SimInputFeed>> feed = SimInputFeed::start(path, [](const SimInputEvent&) {});
  ASSERT_FALSE(feed);
  EXPECT_EQ(feed.error(), "Simulated input: the feed " + path.string() + " cannot be made: No such file or directory");
}

}  // namespace
}  // namespace zorvane::platform::sim
