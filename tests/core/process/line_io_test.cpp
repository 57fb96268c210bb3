#include "core/src/process/line_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvane::core::process {
namespace {

// Bytes from a string; after them, end of input or a read error.
class StringInput final : public IByteInput {
 public:
  explicit StringInput(std::string bytes, bool errorAtEnd = false)
      : bytes_(std::move(bytes)), errorAtEnd_(errorAtEnd) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    ++calls;
    if (position_ == bytes_.size()) return errorAtEnd_ ? -1 : 0;
    const std::size_t n = std::min(size, bytes_.size() - position_);
    bytes_.copy(buffer, n, position_);
    position_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  std::string rest() const { return bytes_.substr(position_); }
  int calls = 0;

 private:
  std::string bytes_;
  std::size_t position_ = 0;
  bool errorAtEnd_;
};

// Takes at most `perCall` bytes per call; fails or writes nothing once
// `budget` bytes are taken.
class RecordingOutput final : public IByteOutput {
 public:
  RecordingOutput(std::size_t perCall, std::size_t budget, std::ptrdiff_t whenFull)
      : perCall_(perCall), budget_(budget), whenFull_(whenFull) {}
  std::ptrdiff_t write(const char* buffer, std::size_t size) override {
    sizes.push_back(size);
    if (written.size() >= budget_) return whenFull_;
    const std::size_t n = std::min({size, perCall_, budget_ - written.size()});
    written.append(buffer, n);
    return static_cast<std::ptrdiff_t>(n);
  }
  std::vector<std::size_t> sizes;
  std::string written;

 private:
  std::size_t perCall_, budget_;
  std::ptrdiff_t whenFull_;
};

std::vector<std::string> allLines(IByteInput& input, std::size_t maxLength, std::vector<bool>* cuts = nullptr,
                                  std::vector<bool>* terminated = nullptr) {
  std::vector<std::string> lines;
  while (std::optional<Line> line = readLine(input, maxLength)) {
    lines.push_back(line->text);
    if (cuts) cuts->push_back(line->cut);
    if (terminated) terminated->push_back(line->terminated);
  }
  return lines;
}

TEST(LineReader, SplitsAtLineFeedsAndDropsEveryCarriageReturn) {
  StringInput input("READ a 1\r\nA\rB\n\nlast\r");
  EXPECT_EQ(allLines(input, 100), (std::vector<std::string>{"READ a 1", "AB", "", "last"}));
}

TEST(LineReader, EndOfInputOrErrorEndsAPartialLineAndThenReportsTheEnd) {
  for (const bool error : {false, true}) {
    SCOPED_TRACE(error ? "read error" : "end of input");
    StringInput input("one\ntwo", error);
    std::vector<bool> terminated;
    EXPECT_EQ(allLines(input, 100, nullptr, &terminated), (std::vector<std::string>{"one", "two"}));
    // Only the first came with its line feed: the second may be any part of a line.
    EXPECT_EQ(terminated, (std::vector<bool>{true, false}));
    StringInput empty("", error);
    EXPECT_FALSE(readLine(empty, 100).has_value());
  }
}

TEST(LineReader, CutsAtTheLimitAndReadsTheRestAsTheNextLine) {
  StringInput input("abcdefgh\nxy\n");
  std::vector<bool> cuts;
  std::vector<bool> terminated;
  EXPECT_EQ(allLines(input, 3, &cuts, &terminated), (std::vector<std::string>{"abc", "def", "gh", "xy"}));
  EXPECT_EQ(cuts, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(terminated, (std::vector<bool>{false, false, true, true}));
  // Carriage returns do not count towards the limit.
  StringInput crs("a\r\r\rbc\n");
  const std::optional<Line> line = readLine(crs, 3);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "abc");
  EXPECT_TRUE(line->cut);
}

TEST(LineReader, NeverTakesBytesBeyondItsLine) {
  // The next reply stays in the pipe for the next read, whoever makes it.
  StringInput input("OK 1 2 0\nERR 4 0 \n");
  ASSERT_EQ(readLine(input, 100)->text, "OK 1 2 0");
  EXPECT_EQ(input.rest(), "ERR 4 0 \n");
}

TEST(LineWriter, WritesInChunksOfAtMost64KiBUntilAllIsOut) {
  const std::string data(200000, 'z');
  RecordingOutput output(100000, data.size(), -1);
  ASSERT_TRUE(writeAll(output, data));
  EXPECT_EQ(output.written, data);
  for (const std::size_t size : output.sizes) EXPECT_LE(size, 65536u);
  // Short writes are continued where they stopped.
  RecordingOutput trickle(7, 1000, -1);
  ASSERT_TRUE(writeAll(trickle, "WRITE 0123456789abcdef 96 17\n"));
  EXPECT_EQ(trickle.written, "WRITE 0123456789abcdef 96 17\n");
}

TEST(LineWriter, FailsOnAnErrorOrAWriteOfNothingAndWritesNothingForEmptyData) {
  for (const std::ptrdiff_t whenFull : {std::ptrdiff_t{-1}, std::ptrdiff_t{0}}) {
    RecordingOutput output(4, 6, whenFull);
    EXPECT_FALSE(writeAll(output, "QUIT\nQUIT\n"));
    EXPECT_EQ(output.written, "QUIT\nQ");
  }
  RecordingOutput output(4, 6, -1);
  EXPECT_TRUE(writeAll(output, ""));
  EXPECT_TRUE(output.sizes.empty());
}

}  // namespace
}  // namespace zorvane::core::process
