#include "zorvane/core/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zorvane::core {
namespace {

// The logger is one per process and never destroyed, so tests that run in
// the same process see what earlier ones left in the ring, a run of the same
// test before (--gtest_repeat) among them. Each run of a test logs under a
// component of its own and looks at those entries only.
std::string componentOfThisRun() {
  static std::atomic<int> runs{0};
  return std::string("logger-test.") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
         "." + std::to_string(++runs);
}

struct LoggerTest : ::testing::Test {
  Logger& logger = Logger::instance();
  test::TempDir dir;
  const std::string ours = componentOfThisRun();
  const int savedLevel = logger.minimumLevel();
  void SetUp() override {
    logger.setMinimumLevel(LogLevel::Info);
    // What earlier tests logged without a file would go to the next file
    // opened: it goes to one of no interest here.
    logger.openFile(dir / "earlier.jsonl");
    logger.openFile({});
  }
  void TearDown() override {
    logger.openFile({});
    logger.setEcho(false);
    logger.setMinimumLevel(savedLevel);
  }
  // This test's entries among the newest `count` of the ring, oldest first.
  std::vector<LogEntry> mine(std::size_t count = Logger::kRingSize) const {
    std::vector<LogEntry> out;
    for (LogEntry& e : logger.recent(count)) {
      if (e.component == ours) out.push_back(std::move(e));
    }
    return out;
  }
};

TEST_F(LoggerTest, DebugBelowMinimumLeavesRingFileAndStderrUntouched) {
  auto path = dir / "agent.jsonl";
  logger.openFile(path);
  logger.setEcho(true);
  ::testing::internal::CaptureStderr();
  logger.log(LogLevel::Debug, ours, "hidden");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(mine().empty());
  EXPECT_EQ(test::readText(path), "");
}

TEST_F(LoggerTest, LoweredMinimumLetsDebugThrough) {
  logger.setMinimumLevel(LogLevel::Debug);
  logger.log(LogLevel::Debug, ours, "seen");
  logger.setMinimumLevel(LogLevel::Info);
  const std::vector<LogEntry> entries = mine();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, LogLevel::Debug);
  EXPECT_EQ(entries[0].message, "seen");
}

TEST_F(LoggerTest, UnknownLevelKeptButNamedInfo) {
  auto path = dir / "agent.jsonl";
  logger.openFile(path);
  logger.setEcho(true);
  ::testing::internal::CaptureStderr();
  logger.log(7, ours, "odd level");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[info] " + ours + ": odd level\n");
  const std::vector<LogEntry> entries = mine();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 7);
  EXPECT_NE(test::readText(path).find("\"level\":\"info\""), std::string::npos);
}

TEST_F(LoggerTest, FileLineLayoutAndEscaping) {
  auto path = dir / "logs" / "agent.jsonl";  // parent folder is created
  logger.openFile(path);
  const std::string emDash = "\xE2\x80\x94";
  logger.log(LogLevel::Warn, ours, "a\tb\"c\x01" + emDash + "\\");
  std::string line = test::readText(path);
  auto tPos = line.find(",\"level\"");
  ASSERT_EQ(line.rfind("{\"t_ms\":", 0), 0u);
  ASSERT_NE(tPos, std::string::npos);
  int64_t stamp = std::stoll(line.substr(8, tPos - 8));
  const std::vector<LogEntry> entries = mine();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(stamp, entries[0].tMs);
  EXPECT_EQ(line.substr(tPos),
            ",\"level\":\"warn\",\"comp\":\"" + ours + "\",\"msg\":\"a\\tb\\\"c\\u0001" + emDash +
                "\\\\\"}\n");
}

TEST_F(LoggerTest, FoldersMadeForTheFileAreOwnerOnly) {
  auto path = dir / "data" / "logs" / "agent.jsonl";
  logger.openFile(path);
  logger.log(LogLevel::Info, "agent", "x");
  namespace fs = std::filesystem;
  for (const auto& p : {dir / "data", dir / "data" / "logs"}) {
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
  }
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(LoggerTest, FileWithoutEchoPrintsNothing) {
  auto path = dir / "agent.jsonl";
  logger.openFile(path);
  ::testing::internal::CaptureStderr();
  logger.log(LogLevel::Error, "agent", "x");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(test::readText(path).find("\"msg\":\"x\""), std::string::npos);
}

TEST_F(LoggerTest, EchoEscapesControlBytesSoPeerTextCannotDriveTheTerminal) {
  logger.setEcho(true);
  ::testing::internal::CaptureStderr();
  logger.log(LogLevel::Info, "peer", "name\x1b[2Jgone\nnext");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[info] peer: name\\u001b[2Jgone\\nnext\n");
}

TEST_F(LoggerTest, FileIsAppendedAcrossReopensAndClosedByEmptyPath) {
  auto path = dir / "agent.jsonl";
  test::writeText(path, "old\n");
  logger.openFile(path);
  logger.log(LogLevel::Info, "agent", "one");
  logger.openFile({});
  logger.log(LogLevel::Info, "agent", "two");
  std::string text = test::readText(path);
  EXPECT_EQ(text.rfind("old\n{", 0), 0u);
  EXPECT_NE(text.find("one"), std::string::npos);
  EXPECT_EQ(text.find("two"), std::string::npos);
}

// A program logs its first lines before it knows its data folder: they reach
// the file it opens then, in order and once.
TEST_F(LoggerTest, EntriesLoggedWhileNoFileWasOpenAreWrittenToTheNextFileOnce) {
  logger.openFile({});
  logger.log(LogLevel::Error, ours, "early one");
  logger.log(LogLevel::Info, ours, "early two");
  const auto path = dir / "agent.jsonl";
  logger.openFile(path);
  logger.log(LogLevel::Info, ours, "late");
  const std::string text = test::readText(path);
  const std::size_t one = text.find("\"level\":\"error\",\"comp\":\"" + ours + "\",\"msg\":\"early one\"}\n");
  const std::size_t two = text.find("\"msg\":\"early two\"");
  const std::size_t late = text.find("\"msg\":\"late\"");
  ASSERT_NE(one, std::string::npos) << text;
  ASSERT_NE(two, std::string::npos) << text;
  ASSERT_NE(late, std::string::npos) << text;
  EXPECT_LT(one, two);
  EXPECT_LT(two, late);
  EXPECT_EQ(text.find("early one", text.find("early one") + 1), std::string::npos) << "written once";

  // Already in a file: a later file does not get them again.
  const auto next = dir / "next.jsonl";
  logger.openFile(next);
  logger.log(LogLevel::Info, ours, "after");
  const std::string nextText = test::readText(next);
  EXPECT_EQ(nextText.find("early"), std::string::npos) << nextText;
  EXPECT_NE(nextText.find("after"), std::string::npos) << nextText;
}

TEST_F(LoggerTest, RingKeepsNewest2000InOrder) {
  // 2001 entries push out whatever earlier tests left.
  for (int i = 1; i <= 2001; ++i) logger.log(LogLevel::Info, ours, std::to_string(i));
  auto all = logger.recent(5000);
  ASSERT_EQ(all.size(), 2000u);
  EXPECT_EQ(all.front().component, ours);
  EXPECT_EQ(all.front().message, "2");
  auto last800 = logger.recent(800);
  ASSERT_EQ(last800.size(), 800u);
  EXPECT_EQ(mine(800).size(), 800u);
  EXPECT_EQ(last800.front().message, "1202");
  EXPECT_EQ(last800.back().message, "2001");
}

TEST_F(LoggerTest, RecentAsksForMoreThanHeld) {
  // Earlier tests of the process may have filled the ring to any level: more
  // than the ring can hold gives exactly what it holds, newest last.
  for (int i = 1; i <= 3; ++i) logger.log(LogLevel::Info, ours, std::to_string(i));
  auto got = logger.recent(Logger::kRingSize + 5);
  ASSERT_GE(got.size(), 3u);
  ASSERT_LE(got.size(), Logger::kRingSize);
  EXPECT_EQ(got.size(), logger.recent(Logger::kRingSize).size());
  for (int i = 0; i < 3; ++i) {
    const LogEntry& e = got[got.size() - 3 + static_cast<std::size_t>(i)];
    EXPECT_EQ(e.component, ours);
    EXPECT_EQ(e.message, std::to_string(i + 1));
  }
  auto mineOnly = mine(Logger::kRingSize + 5);
  ASSERT_EQ(mineOnly.size(), 3u);
  EXPECT_EQ(mineOnly[0].message, "1");
}

TEST(EscapeJsonText, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\t\n\r", "\\t\\n\\r"},
      {"\b\f", "\\b\\f"},
      {"\"\\", "\\\"\\\\"},
      {std::string("\x00\x1f", 2), "\\u0000\\u001f"},
      {"\x7f\x80\xff", "\x7f\x80\xff"},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeJsonText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zorvane::core

namespace zorvane::core {
namespace {

TEST_F(LoggerTest, ConcurrentWritersNeitherLoseNorTearLines) {
  auto path = dir / "agent.jsonl";
  logger.openFile(path);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kPerThread; ++i) {
        logger.log(LogLevel::Info, "t" + std::to_string(t), std::string(100, 'a' + t) + std::to_string(i));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream lines(test::readText(path));
  std::string line;
  std::map<std::string, int> nextPerThread;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    auto comp = line.find("\"comp\":\"t");
    ASSERT_NE(comp, std::string::npos) << line;
    std::string thread = line.substr(comp + 8, 2);
    int t = thread[1] - '0';
    std::string expectPrefix = "\",\"msg\":\"" + std::string(100, 'a' + t);
    ASSERT_EQ(line.compare(comp + 10, expectPrefix.size(), expectPrefix), 0) << line;
    // Each thread's lines appear in its own order.
    int seq = std::stoi(line.substr(comp + 10 + expectPrefix.size()));
    EXPECT_EQ(seq, nextPerThread[thread]++);
    EXPECT_EQ(line.back(), '}');
  }
  EXPECT_EQ(count, kThreads * kPerThread);
  EXPECT_EQ(logger.recent(Logger::kRingSize).size(), Logger::kRingSize);
}

}  // namespace
}  // namespace zorvane::core
