#pragma once
// A pipe in memory, with the behaviour of a real one that matters to line
// protocols: a read blocks until there are bytes or the writer has closed its
// end (then 0), and a write fails once the reader has closed its end.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "core/src/process/line_io.h"

namespace zorvane::test {

class MemoryPipe {
 public:
  std::ptrdiff_t read(char* buffer, std::size_t size);
  std::ptrdiff_t write(const char* buffer, std::size_t size);
  void closeWriter();
  void closeReader();
  // Everything written so far and not yet read.
  std::string unread() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<char> bytes_;
  bool writerClosed_ = false;
  bool readerClosed_ = false;
};

// The two ends as the process port's interfaces; each keeps the pipe alive.
class PipeReadEnd final : public core::process::IByteInput {
 public:
  explicit PipeReadEnd(std::shared_ptr<MemoryPipe> pipe) : pipe_(std::move(pipe)) {}
  ~PipeReadEnd() override { pipe_->closeReader(); }
  std::ptrdiff_t read(char* buffer, std::size_t size) override { return pipe_->read(buffer, size); }

 private:
  std::shared_ptr<MemoryPipe> pipe_;
};

class PipeWriteEnd final : public core::process::IByteOutput {
 public:
  explicit PipeWriteEnd(std::shared_ptr<MemoryPipe> pipe) : pipe_(std::move(pipe)) {}
  ~PipeWriteEnd() override { pipe_->closeWriter(); }
  std::ptrdiff_t write(const char* buffer, std::size_t size) override { return pipe_->write(buffer, size); }

 private:
  std::shared_ptr<MemoryPipe> pipe_;
};

}  // namespace zorvane::test
