// The simulated clipboard bound to its fixture file, used from outside as a
// person or a test uses it: writing the file is a copy, reading it is a
// paste. The program's own writes reach the file whole and are never taken
// for a copy; a file still being written is not read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/clipboard/clipboard.h"
#include "tests/support/clipboard/images.h"
#include "tests/support/log_watch.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace zorvane::platform::sim {
namespace {

using namespace std::chrono_literals;
using testing::rgbaItem;
using testing::textItem;

// As a careful writer does: a whole new file renamed over the old one.
void replaceFile(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path next = path.string() + ".writing";
  test::writeText(next, text);
  std::filesystem::rename(next, path);
}

std::string textOf(const std::optional<core::ClipboardItem>& item) {
  return item ? std::string(item->data.begin(), item->data.end()) : std::string("<none>");
}

class SimClipboardFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeText(path, R"({"sequence": 5, "text": "first"})");
    core::Result<std::shared_ptr<SimClipboard>> loaded = loadSimClipboard(path);
    ASSERT_TRUE(loaded) << loaded.error();
    sim = *loaded;
    clipboard = makeSimClipboard(sim);
  }

  test::TempDir dir;
  const std::filesystem::path path = dir / "clipboard.json";
  std::shared_ptr<SimClipboard> sim;
  std::unique_ptr<core::IClipboard> clipboard;
};

TEST_F(SimClipboardFileTest, AWriteOfTheFileIsACopy) {
  EXPECT_EQ(clipboard->sequenceNumber(), 5u);
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "first");

  replaceFile(path, R"({"text": "copied outside"})");
  EXPECT_EQ(clipboard->sequenceNumber(), 6u);
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "copied outside");
  EXPECT_EQ(clipboard->sequenceNumber(), 6u) << "one copy moves the counter once";

  // The file's own counter is read at start only; the clipboard's moves on.
  replaceFile(path, R"({"sequence": 1000, "text": "again"})");
  EXPECT_EQ(clipboard->sequenceNumber(), 7u);

  // Written in place, twice in a row with the same length: where file times
  // move in steps of milliseconds both writes have the same time (set here
  // as such a clock would), and only the bytes tell them apart.
  test::writeText(path, R"({"text": "aaaa"})");
  const std::filesystem::file_time_type firstWrite = std::filesystem::last_write_time(path);
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "aaaa");
  test::writeText(path, R"({"text": "bbbb"})");
  std::filesystem::last_write_time(path, firstWrite);
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "bbbb");
  EXPECT_EQ(clipboard->sequenceNumber(), 9u);

  // The same text copied again is a copy again, as on the system.
  std::this_thread::sleep_for(20ms);
  replaceFile(path, R"({"text": "bbbb"})");
  EXPECT_EQ(clipboard->sequenceNumber(), 10u);

  // Private content and a busy clipboard are copies like any other.
  replaceFile(path, R"({"text": "secret", "exclude_marker": true})");
  EXPECT_FALSE(clipboard->read(false, 0));
  replaceFile(path, R"({"text": "held", "busy": true})");
  EXPECT_FALSE(clipboard->read(false, 0));
  EXPECT_FALSE(clipboard->write(textItem("refused")));
  EXPECT_NE(test::readText(path).find("held"), std::string::npos);
  EXPECT_EQ(clipboard->sequenceNumber(), 12u);
}

TEST_F(SimClipboardFileTest, TheProgramsWriteReachesTheFileAndIsNoCopy) {
  ASSERT_TRUE(clipboard->write(textItem("from a peer \xE2\x9C\x93")));
  EXPECT_EQ(clipboard->sequenceNumber(), 6u);
  EXPECT_EQ(test::readText(path), "{\n  \"sequence\": 6,\n  \"text\": \"from a peer \xE2\x9C\x93\"\n}\n");
  // Looked at again and again, also after the file's time is no longer new.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(clipboard->sequenceNumber(), 6u);
    std::this_thread::sleep_for(60ms);
  }
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "from a peer \xE2\x9C\x93");
  EXPECT_EQ(clipboard->sequenceNumber(), 6u);

  // A 2 x 1 picture: the file holds the pixels as the program placed them,
  // R, G, B, A in memory.
  const core::ClipboardItem picture = rgbaItem(2, 1, {0xFF, 0x00, 0x00, 0x80, 0x00, 0xFF, 0x00, 0xFF});
  ASSERT_TRUE(clipboard->write(picture));
  EXPECT_EQ(test::readText(path),
            "{\n"
            "  \"sequence\": 7,\n"
            "  \"image\": {\n"
            "    \"width\": 2,\n"
            "    \"height\": 1,\n"
            "    \"bits_per_pixel\": 32,\n"
            "    \"bytes_per_row\": 8,\n"
            "    \"red_mask\": \"0x000000FF\",\n"
            "    \"green_mask\": \"0x0000FF00\",\n"
            "    \"blue_mask\": \"0x00FF0000\",\n"
            "    \"alpha_mask\": \"0xFF000000\",\n"
            "    \"pixels\": [\n"
            "      \"FF000080 00FF00FF\"\n"
            "    ]\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(clipboard->sequenceNumber(), 7u);
  // Pasted elsewhere from the file: the same picture.
  core::Result<std::shared_ptr<SimClipboard>> elsewhere = parseSimClipboard(test::readText(path));
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  EXPECT_EQ(makeSimClipboard(*elsewhere)->read(true, UINT64_MAX), picture);
  // No temporary file is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"clipboard.json"});
}

// A copy written to the file after the program looked is a copy the
// program's conditional write must not overwrite: the file is looked at
// with the write, not only when the counter is asked for.
TEST_F(SimClipboardFileTest, ACopyInTheFileSinceTheLookIsNotOverwritten) {
  const uint64_t looked = clipboard->sequenceNumber();
  replaceFile(path, R"({"text": "copied outside"})");
  EXPECT_FALSE(clipboard->writeIfUnchanged(textItem("from a peer"), looked));
  EXPECT_NE(test::readText(path).find("copied outside"), std::string::npos);
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "copied outside");
  ASSERT_TRUE(clipboard->writeIfUnchanged(textItem("from a peer"), clipboard->sequenceNumber()));
  EXPECT_NE(test::readText(path).find("from a peer"), std::string::npos);
  EXPECT_EQ(clipboard->writtenSequence(), clipboard->sequenceNumber());
}

TEST_F(SimClipboardFileTest, ItTellsWhenTheContentWasPlaced) {
  const auto fileTimeMs = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  };
  // Found at start, and copied outside: the file's time, also one long past.
  EXPECT_EQ(clipboard->copiedAtMs(), fileTimeMs());
  test::writeText(dir / "next.json", R"({"text": "copied an hour ago"})");
  std::filesystem::last_write_time(dir / "next.json", std::filesystem::file_time_type::clock::now() - 1h);
  std::filesystem::rename(dir / "next.json", path);
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "copied an hour ago");
  EXPECT_EQ(clipboard->copiedAtMs(), fileTimeMs());
  // Placed by the program (a peer's item) or in the test: the clock's.
  sim->setClock([] { return int64_t{1'700'000'000'123}; });
  ASSERT_TRUE(clipboard->write(textItem("from a peer")));
  EXPECT_EQ(clipboard->copiedAtMs(), 1'700'000'000'123);
  // As the Win32 clipboard, a backend may not tell.
  EXPECT_EQ(makeSimClipboard(sim, false)->copiedAtMs(), 0);
}

TEST_F(SimClipboardFileTest, AReadTakesTheDelayTheFileSaysAndTheDelayIsKept) {
  replaceFile(path, R"({"text": "rendered when asked", "read_delay_ms": 300})");
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "rendered when asked");
  EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
  ASSERT_TRUE(clipboard->write(textItem("pasted")));
  EXPECT_NE(test::readText(path).find("\"read_delay_ms\": 300"), std::string::npos);
}

// The program places an item while a copy is written to the file (held
// there by the write delay, as a large item's write takes long): the copy
// is the later and stays, and the program's write is refused, so its next
// look finds the copy. The delay is kept in what the program writes.
TEST_F(SimClipboardFileTest, ACopyWrittenWhileTheProgramPlacesAnItemStays) {
  replaceFile(path, R"({"text": "before", "write_delay_ms": 2000})");
  const uint64_t before = clipboard->sequenceNumber();
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "before");
  const std::filesystem::path making = path.string() + "." + std::to_string(::getpid()) + ".tmp";
  bool placed = true;
  std::thread program([&] { placed = clipboard->write(textItem(std::string(1'000'000, 'y'))); });
  const bool writing = test::waitFor([&] { return std::filesystem::exists(making); }, test::kOutcomeWait, 1ms);
  replaceFile(path, R"({"text": "copied meanwhile"})");
  program.join();
  ASSERT_TRUE(writing) << "the program's write never began";
  EXPECT_FALSE(placed);
  EXPECT_GT(clipboard->sequenceNumber(), before);
  // (A megabyte of the program's item is not printed when it is found.)
  const std::string held = textOf(clipboard->read(false, 0));
  EXPECT_TRUE(held == "copied meanwhile") << held.substr(0, 40);
  const std::string file = test::readText(path);
  EXPECT_TRUE(file == R"({"text": "copied meanwhile"})") << file.substr(0, 40);
  EXPECT_FALSE(std::filesystem::exists(making));

  // Without a copy in between the item is placed, and the delay is kept.
  replaceFile(path, R"({"text": "before", "write_delay_ms": 10})");
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "before");
  ASSERT_TRUE(clipboard->write(textItem("pasted")));
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "pasted");
  EXPECT_NE(test::readText(path).find("\"write_delay_ms\": 10"), std::string::npos);
}

TEST_F(SimClipboardFileTest, AFileHalfWrittenIsNotReadAndABrokenOneIsLoggedOnce) {
  test::LogWatch log;
  const std::string whole = R"({"text": "written in two parts"})";
  test::writeText(path, whole.substr(0, 12));
  EXPECT_EQ(clipboard->sequenceNumber(), 5u);
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "first");
  std::ofstream(path, std::ios::app) << whole.substr(12);
  EXPECT_EQ(clipboard->sequenceNumber(), 6u);
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "written in two parts");

  // Left broken: said once, when it has stayed so.
  test::writeText(path, R"({"txet": "typo"})");
  EXPECT_TRUE(test::waitFor(
      [&] {
        (void)clipboard->sequenceNumber();
        return log.count("unknown key \"txet\"", "clipboard") > 0;
      },
      test::kOutcomeWait));
  for (int i = 0; i < 5; ++i) (void)clipboard->sequenceNumber();
  EXPECT_EQ(log.count("Simulated clipboard " + path.string() + ": unknown key \"txet\"; the clipboard keeps what it had",
                      "clipboard"),
            1)
      << log.dump();
  EXPECT_EQ(clipboard->sequenceNumber(), 6u);
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "written in two parts");

  // Gone for a moment: the clipboard keeps its content.
  std::filesystem::remove(path);
  EXPECT_EQ(clipboard->sequenceNumber(), 6u);
  replaceFile(path, R"({"text": "back"})");
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "back");
  EXPECT_EQ(clipboard->sequenceNumber(), 7u);
}

TEST_F(SimClipboardFileTest, AFileThatCannotBeWrittenIsLoggedAndTheClipboardKeepsTheItem) {
  test::LogWatch log;
  // A folder in the file's place: nothing can be renamed over it.
  std::filesystem::remove(path);
  std::filesystem::create_directories(path / "inside");
  ASSERT_TRUE(clipboard->write(textItem("kept")));
  ASSERT_TRUE(clipboard->write(textItem("kept again")));
  EXPECT_EQ(textOf(clipboard->read(false, 0)), "kept again");
  EXPECT_EQ(log.count("Simulated clipboard " + path.string() + ": cannot be written: ", "clipboard"), 1)
      << log.dump();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"clipboard.json"});
}

TEST(SimClipboardFileMode, TheWrittenFileKeepsTheFixturesPermissions) {
  test::TempDir dir;
  const std::filesystem::path path = dir / "clipboard.json";
  test::writeText(path, "{}");
  ::chmod(path.c_str(), 0640);
  core::Result<std::shared_ptr<SimClipboard>> sim = loadSimClipboard(path);
  ASSERT_TRUE(sim) << sim.error();
  ASSERT_TRUE(makeSimClipboard(*sim)->write(textItem("x")));
  EXPECT_EQ(test::modeOf(path), 0640u);
}

// An outside writer copies again and again while the program reads and
// writes: every read is one whole item, the counter never goes back, and
// what stands last in the file is what the clipboard holds.
TEST(SimClipboardFileThreads, OutsideCopiesAndTheProgramsWritesInterleave) {
  test::TempDir dir;
  const std::filesystem::path path = dir / "clipboard.json";
  test::writeText(path, R"({"text": "start"})");
  core::Result<std::shared_ptr<SimClipboard>> sim = loadSimClipboard(path);
  ASSERT_TRUE(sim) << sim.error();
  const std::unique_ptr<core::IClipboard> program = makeSimClipboard(*sim);
  std::atomic<bool> done{false};
  std::thread outside([&] {
    for (int i = 0; i < 200; ++i) {
      // Half of the copies in place, so the program also meets half a file.
      const std::string text = R"({"text": "outside )" + std::to_string(i) + "\"}";
      if (i % 2 == 0) {
        replaceFile(path, text);
      } else {
        test::writeText(path, text);
      }
    }
    done = true;
  });
  std::thread writer([&] {
    for (int i = 0; !done.load(); ++i) (void)program->write(textItem("program " + std::to_string(i)));
  });
  uint64_t last = 0;
  while (!done.load()) {
    const uint64_t now = program->sequenceNumber();
    EXPECT_GE(now, last);
    last = now;
    const std::string text = textOf(program->read(false, 0));
    EXPECT_TRUE(text == "start" || text == "<none>" || text.rfind("outside ", 0) == 0 ||
                text.rfind("program ", 0) == 0)
        << text;
  }
  outside.join();
  writer.join();
  replaceFile(path, R"({"text": "the last word"})");
  EXPECT_EQ(textOf(program->read(false, 0)), "the last word");
}

}  // namespace
}  // namespace zorvane::platform::sim
