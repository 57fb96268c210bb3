#pragma once
// Line-at-a-time conversation over pipes: the byte-level ends a child process
// (or a process started as one) talks through, and the two operations every
// line protocol over them needs.
//
// Does: blocking reads and writes, whole-line writing in bounded chunks, line
// reading that never takes a byte past the end of the line.
// Not yet: time-outs of their own (a caller that needs one ends the process on
// the other side, which makes a blocked read or write return).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::core::process {

// The end of a pipe that we read from.
class IByteInput {
 public:
  virtual ~IByteInput();
  // Blocks until there is something to say: the number of bytes read
  // (1..size), 0 at end of input, -1 on a read error.
  [[nodiscard]] virtual std::ptrdiff_t read(char* buffer, std::size_t size) = 0;
  // As read, but what it gives ends at the first line feed: nothing after it
  // is taken out of the input. A pipe cannot look ahead, so this reads one
  // byte at a time; an input that holds its bytes in memory hands over the
  // whole run up to the line feed at once.
  [[nodiscard]] virtual std::ptrdiff_t readThroughLineFeed(char* buffer, std::size_t size);
};

// The end of a pipe that we write to.
class IByteOutput {
 public:
  virtual ~IByteOutput();
  // The number of bytes written (possibly fewer than size), or -1 on an error
  // (typically: nobody reads the other end any more).
  [[nodiscard]] virtual std::ptrdiff_t write(const char* buffer, std::size_t size) = 0;
};

struct Line {
  std::string text;
  // The line reached the length limit before its line feed; what follows it
  // is still in the pipe and will read as the next line.
  bool cut = false;
  // The line ended with its line feed; false for a line cut at the limit and
  // for the last bytes before the end of input or a read error.
  bool terminated = false;
};

// Reads one line: up to a line feed (not included), with every carriage
// return dropped, and at most maxLength characters. Through
// readThroughLineFeed and never more than the room left in the line, so
// nothing beyond this line is ever taken out of the pipe. At end of input
// or on a read error a partial line is returned as a line; with nothing read
// at all the result is empty (end of input).
std::optional<Line> readLine(IByteInput& input, std::size_t maxLength);

// Writes all of data in calls of at most 65536 bytes. Fails when a call fails
// or writes nothing. Empty data succeeds without a call.
[[nodiscard]] bool writeAll(IByteOutput& output, std::string_view data);

}  // namespace zorvane::core::process
