#include "zorvane/core/logger.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zorvane::core {
namespace {

// Every ctest entry is its own process, so each test starts with an empty
// ring; the logger object itself is never destroyed.
struct LoggerTest : ::testing::Test {
  Logger& logger = Logger::instance();
  test::TempDir dir;
  void TearDown() override {
    logger.openFile({});
    logger.setEcho(false);
  }
};

TEST_F(LoggerTest, DebugBelowMinimumLeavesRingFileAndStderrUntouched) {
  auto path = dir / "agent.jsonl";
  logger.openFile(path);
  logger.setEcho(true);
  ::testing::internal::CaptureStderr();
  logger.log(LogLevel::Debug, "peer", "hidden");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(logger.recent(10).empty());
  EXPECT_EQ(test::readText(path), "");
}

TEST_F(LoggerTest, LoweredMinimumLetsDebugThrough) {
  logger.setMinimumLevel(LogLevel::Debug);
  logger.log(LogLevel::Debug, "peer", "seen");
  logger.setMinimumLevel(LogLevel::Info);
  ASSERT_EQ(logger.recent(10).size(), 1u);
  EXPECT_EQ(logger.recent(10)[0].level, LogLevel::Debug);
}

TEST_F(LoggerTest, UnknownLevelKeptButNamedInfo) {
  auto path = dir / "agent.jsonl";
  logger.openFile(path);
  logger.setEcho(true);
  ::testing::internal::CaptureStderr();
  logger.log(7, "agent", "odd level");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[info] agent: odd level\n");
  ASSERT_EQ(logger.recent(1).size(), 1u);
  EXPECT_EQ(logger.recent(1)[0].level, 7);
  EXPECT_NE(test::readText(path).find("\"level\":\"info\""), std::string::npos);
}

TEST_F(LoggerTest, FileLineLayoutAndEscaping) {
  auto path = dir / "logs" / "agent.jsonl";  // parent folder is created
  logger.openFile(path);
  const std::string emDash = "\xE2\x80\x94";
  logger.log(LogLevel::Warn, "pairing", "a\tb\"c\x01" + emDash + "\\");
  std::string line = test::readText(path);
  auto tPos = line.find(",\"level\"");
  ASSERT_EQ(line.rfind("{\"t_ms\":", 0), 0u);
  ASSERT_NE(tPos, std::string::npos);
  int64_t stamp = std::stoll(line.substr(8, tPos - 8));
  EXPECT_EQ(stamp, logger.recent(1)[0].tMs);
  EXPECT_EQ(line.substr(tPos),
            ",\"level\":\"warn\",\"comp\":\"pairing\",\"msg\":\"a\\tb\\\"c\\u0001" + emDash +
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

TEST_F(LoggerTest, RingKeepsNewest2000InOrder) {
  for (int i = 1; i <= 2001; ++i) logger.log(LogLevel::Info, "agent", std::to_string(i));
  auto all = logger.recent(5000);
  ASSERT_EQ(all.size(), 2000u);
  EXPECT_EQ(all.front().message, "2");
  auto last800 = logger.recent(800);
  ASSERT_EQ(last800.size(), 800u);
  EXPECT_EQ(last800.front().message, "1202");
  EXPECT_EQ(last800.back().message, "2001");
}

TEST_F(LoggerTest, RecentAsksForMoreThanHeld) {
  for (int i = 1; i <= 3; ++i) logger.log(LogLevel::Info, "agent", std::to_string(i));
  auto got = logger.recent(5);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, "1");
  EXPECT_EQ(got[2].message, "3");
}

TEST(EscapeJsonText, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\t\n\r", "\\t\\n\\r"},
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
