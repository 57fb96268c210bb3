#include "core/src/process/line_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvane::core::process {
namespace {

// How an input hands over a line: a byte per call as a pipe does, or the
// whole run up to the line feed as bytes in memory can.
enum class Delivery { byteAtATime, wholeLines };

// Bytes from a string; after them, end of input or a read error.
class StringInput final : public IByteInput {
 public:
  explicit StringInput(std::string bytes, bool errorAtEnd = false, Delivery delivery = Delivery::byteAtATime)
      : bytes_(std::move(bytes)), errorAtEnd_(errorAtEnd), delivery_(delivery) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    if (position_ == bytes_.size()) return errorAtEnd_ ? -1 : 0;
    const std::size_t n = std::min(size, bytes_.size() - position_);
    bytes_.copy(buffer, n, position_);
    position_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  std::ptrdiff_t readThroughLineFeed(char* buffer, std::size_t size) override {
    if (delivery_ == Delivery::byteAtATime) return IByteInput::readThroughLineFeed(buffer, size);
    const std::size_t feed = bytes_.find('\n', position_);
    return read(buffer, feed == std::string::npos ? size : std::min(size, feed + 1 - position_));
  }
  std::string rest() const { return bytes_.substr(position_); }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
  bool errorAtEnd_;
  Delivery delivery_;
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

// Every rule of the reader holds alike for a pipe and for bytes in memory.
class LineReader : public ::testing::TestWithParam<Delivery> {
 protected:
  StringInput input(std::string bytes, bool errorAtEnd = false) const {
    return StringInput(std::move(bytes), errorAtEnd, GetParam());
  }
};

TEST_P(LineReader, SplitsAtLineFeedsAndDropsEveryCarriageReturn) {
  StringInput in = input("READ a 1\r\nA\rB\n\nlast\r");
  EXPECT_EQ(allLines(in, 100), (std::vector<std::string>{"READ a 1", "AB", "", "last"}));
}

TEST_P(LineReader, EndOfInputOrErrorEndsAPartialLineAndThenReportsTheEnd) {
  for (const bool error : {false, true}) {
    SCOPED_TRACE(error ? "read error" : "end of input");
    StringInput in = input("one\ntwo", error);
    std::vector<bool> terminated;
    EXPECT_EQ(allLines(in, 100, nullptr, &terminated), (std::vector<std::string>{"one", "two"}));
    // Only the first came with its line feed: the second may be any part of a line.
    EXPECT_EQ(terminated, (std::vector<bool>{true, false}));
    StringInput empty = input("", error);
    EXPECT_FALSE(readLine(empty, 100).has_value());
    StringInput returns = input("\r\r", error);
    EXPECT_FALSE(readLine(returns, 100).has_value());
  }
}

TEST_P(LineReader, CutsAtTheLimitAndReadsTheRestAsTheNextLine) {
  StringInput in = input("abcdefgh\nxy\n");
  std::vector<bool> cuts;
  std::vector<bool> terminated;
  EXPECT_EQ(allLines(in, 3, &cuts, &terminated), (std::vector<std::string>{"abc", "def", "gh", "xy"}));
  EXPECT_EQ(cuts, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(terminated, (std::vector<bool>{false, false, true, true}));
  // Carriage returns do not count towards the limit, and none after a cut
  // line's last character is taken with it.
  StringInput crs = input("a\r\r\rbc\r\nd");
  const std::optional<Line> line = readLine(crs, 3);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "abc");
  EXPECT_TRUE(line->cut);
  EXPECT_EQ(crs.rest(), "\r\nd");
}

TEST_P(LineReader, NeverTakesBytesBeyondItsLine) {
  // The next reply stays in the pipe for the next read, whoever makes it.
  StringInput in = input("OK 1 2 0\nERR 4 0 \n");
  ASSERT_EQ(readLine(in, 100)->text, "OK 1 2 0");
  EXPECT_EQ(in.rest(), "ERR 4 0 \n");
}

TEST_P(LineReader, LinesLongerThanAReadAtTheLimitAndPastIt) {
  // Lines around 256 KiB, the DDC protocol's limit, come in many pieces; one
  // carriage return in the middle of each takes no room in the line.
  constexpr std::size_t kLimit = 262144;
  struct Case {
    std::size_t bytes;
    std::size_t text;
    bool cut;
    std::string rest;
  };
  for (const Case& c : {Case{kLimit, kLimit - 1, false, "next\n"},
                        // Exactly at the limit: the line feed reads as the next (empty) line.
                        Case{kLimit + 1, kLimit, true, "\nnext\n"}, Case{kLimit + 2, kLimit, true, "A\nnext\n"}}) {
    SCOPED_TRACE(c.bytes);
    std::string bytes(c.bytes, 'A');
    bytes[c.bytes / 2] = '\r';
    StringInput in = input(bytes + "\nnext\n");
    const std::optional<Line> line = readLine(in, kLimit);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, std::string(c.text, 'A'));
    EXPECT_EQ(line->cut, c.cut);
    EXPECT_EQ(line->terminated, !c.cut);
    EXPECT_EQ(in.rest(), c.rest);
  }
}

INSTANTIATE_TEST_SUITE_P(Deliveries, LineReader, ::testing::Values(Delivery::byteAtATime, Delivery::wholeLines),
                         [](const ::testing::TestParamInfo<Delivery>& param) {
                           return param.param == Delivery::byteAtATime ? std::string("ByteAtATime")
                                                                      : std::string("WholeLines");
                         });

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
