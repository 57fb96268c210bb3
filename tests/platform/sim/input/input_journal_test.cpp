// The injection journal, read as an outside process reads it while the
// program runs: a whole line per inserted input, in the order the system took
// them, with the process, a count and the monotonic clock.

#include "platform/sim/input/input_journal.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/sim/input/input_fixture.h"
#include "platform/sim/input/input_line.h"
#include "tests/support/temp_dir.h"

namespace zorvane::platform::sim {
namespace {

// Milliseconds of the monotonic clock, the clock the journal's tMs is checked against; the
// nanoseconds are truncated, so a reading can only lag a line's stamp, never pass it.
int64_t nowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes an empty fixture and loads it from a path, so the journal lands beside it as
// input.json.journal, where the tests read it.
SimInput inputBeside(const test::TempDir& dir) {
  test::writeText(dir / "input.json", "{}");
  const core::Result<SimInputFixture> fixture = loadSimInput(dir / "input.json");
  // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions returning
  // void.
  EXPECT_TRUE(fixture) << fixture.error();
  return makeSimInput(*fixture);
}

TEST(SimInputJournal, InsertedInputsAreLinesOfTheFeedsFormat) {
  test::TempDir dir;
  const SimInput input = inputBeside(dir);
  const std::unique_ptr<core::IInputInjector> injector = makeInputInjector(input.sender);
  const int64_t before = nowMs();
  // Usage page 7, usage 0x04 is journaled as scan 0x1E; usage 0x50 becomes the extended scan
  // 0xE04B.
  ASSERT_TRUE(injector->injectKey({7, 0x04, true}));   // A
  ASSERT_TRUE(injector->injectKey({7, 0x50, true}));   // Left, an extended key
  core::PointerEvent pointer;
  pointer.dx = 12;
  pointer.dy = -3;
  pointer.buttons = core::kButtonRight;
  pointer.changedButtons = core::kButtonRight;
  pointer.wheel = core::kWheelNotch;
  // One pointer event becomes three journal lines, in order: the move, the right button going
  // down, and one wheel notch as 120.
  ASSERT_TRUE(injector->injectPointer(pointer));
  // Only the part the system took is journaled.
  input.sender->planInserted({0});
  EXPECT_FALSE(injector->injectKey({7, 0x05, true}));
  // The keys and button still held are released in the order they went down, each as a line of its
  // own.
  injector->releaseAll();

  const core::Result<std::vector<SimInputJournalEntry>> lines = readSimInputJournal(dir / "input.json.journal");
  ASSERT_TRUE(lines) << lines.error();
  std::vector<std::string> events;
  for (const SimInputJournalEntry& line : *lines) {
    events.push_back(line.event);
    EXPECT_EQ(line.pid, ::getpid());
    EXPECT_GE(line.tMs, before);
    EXPECT_LE(line.tMs, nowMs());
  }
  EXPECT_EQ(events, (std::vector<std::string>{"key down scan 0x1E", "key down scan 0xE04B", "move 12 -3",
                                              "button down right", "wheel 120", "key up scan 0x1E",
                                              "key up scan 0xE04B", "button up right"}));
  // Sequence numbers strictly rise through the whole file.
  for (std::size_t i = 1; i < lines->size(); ++i) EXPECT_GT((*lines)[i].seq, (*lines)[i - 1].seq);
  // The raw text, as a shell script would grep it.
  const std::string text = test::readText(dir / "input.json.journal");
  // rfind at position 0 is a starts-with test: a line opens with the pid and then seq, so a text
  // search can rely on that field order.
  EXPECT_EQ(text.rfind("{\"pid\":" + std::to_string(::getpid()) + ",\"seq\":", 0), 0u) << text;
  // Each event ends its line with the closing brace and a newline.
  EXPECT_NE(text.find(",\"event\":\"key down scan 0x1E\"}\n"), std::string::npos) << text;
}

// Two runs, each with a fresh sender, append to one journal: the first presses A, the second
// releases it, so only two lines are expected.
TEST(SimInputJournal, AppendsAcrossRunsAndLeavesOutALineStillBeingWritten) {
  test::TempDir dir;
  const std::filesystem::path journal = dir / "input.json.journal";
  for (int run = 0; run < 2; ++run) {
    const SimInput input = inputBeside(dir);
    const std::unique_ptr<core::IInputInjector> injector = makeInputInjector(input.sender);
    ASSERT_TRUE(injector->injectKey({7, 0x04, run == 0}));
  }
  // The temporary stream appends without a newline and closes at the end of the statement, leaving
  // a half-written last line that the reader must skip, not refuse.
  std::ofstream(journal, std::ios::app) << R"({"pid":1,"seq":1,"t_ms":5,"event":"key do)";
  core::Result<std::vector<SimInputJournalEntry>> lines = readSimInputJournal(journal);
  ASSERT_TRUE(lines) << lines.error();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].event, "key down scan 0x1E");
  EXPECT_EQ((*lines)[1].event, "key up scan 0x1E");
  std::ofstream(journal, std::ios::app) << "wn scan 0x1E\"}\nnot json\n";
  lines = readSimInputJournal(journal);
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error(), journal.string() + ": line 4 is not a journal line");
}

TEST(SimInputJournal, AJournalThatCannotBeOpenedIsLoggedAndInjectionGoesOn) {
  test::TempDir dir;
  test::writeText(dir / "input.json", "{}");
  core::Result<SimInputFixture> fixture = loadSimInput(dir / "input.json");
  ASSERT_TRUE(fixture);
  // A journal path in a folder that does not exist must not stop the sender: the key below still
  // goes in and is recorded as inserted.
  fixture->journal = dir / "no-such-folder" / "journal";
  const SimInput input = makeSimInput(*fixture);
  const std::unique_ptr<core::IInputInjector> injector = makeInputInjector(input.sender);
  EXPECT_TRUE(injector->injectKey({7, 0x04, true}));
  EXPECT_EQ(input.sender->inserted().size(), 1u);
  // A fresh sender's journalTo shows the failure as a status, whose text ends with the system's
  // own error message.
  const core::Status opened = RecordingSender().journalTo(fixture->journal);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Simulated input: the journal " + fixture->journal.string() +
                                " cannot be opened: No such file or directory");
}

TEST(SimInputJournalThreads, LinesOfSeveralThreadsAreWholeAndInTheSystemsOrder) {
  test::TempDir dir;
  const SimInput input = inputBeside(dir);
  const std::unique_ptr<core::IInputInjector> injector = makeInputInjector(input.sender);
  std::atomic<bool> reading{true};
  std::atomic<std::size_t> readerSaw{0};
  // An outside reader polls the file while it grows; each read must parse.
  std::thread reader([&] {
    while (reading.load()) {
      const core::Result<std::vector<SimInputJournalEntry>> lines = readSimInputJournal(dir / "input.json.journal");
      ASSERT_TRUE(lines) << lines.error();
      readerSaw = lines->size();
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        core::PointerEvent move;
        move.dx = t + 1;
        // Each thread moves by its own dx, so lines from different threads can be told apart when
        // their order is compared below.
        EXPECT_TRUE(injector->injectPointer(move));
      }
    });
  }
  for (std::thread& w : writers) w.join();
  // Cleared only after every writer has joined, so the reader polls for the whole time the file
  // grows.
  reading = false;
  reader.join();

  const core::Result<std::vector<SimInputJournalEntry>> lines = readSimInputJournal(dir / "input.json.journal");
  ASSERT_TRUE(lines) << lines.error();
  const std::vector<core::SendInputItem> inserted = input.sender->inserted();
  ASSERT_EQ(lines->size(), inserted.size());
  // Three threads of 200 moves each give 600 lines, one for each item the sender took.
  ASSERT_EQ(lines->size(), 600u);
  for (std::size_t i = 0; i < inserted.size(); ++i) {
    // Comparing line by line against the sender's inserted items shows the journal keeps the order
    // in which the system took them, not just the same set.
    EXPECT_EQ((*lines)[i].event, formatSimInputEvent(*simInputEventOf(inserted[i]))) << i;
  }
}

}  // namespace
}  // namespace zorvane::platform::sim
