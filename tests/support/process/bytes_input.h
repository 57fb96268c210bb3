#pragma once
// Bytes held in memory as the read end of a pipe whose writer has finished:
// after them, end of input. A line is handed over whole rather than a byte
// per call, as an input that holds its bytes can (readThroughLineFeed), so a
// line at a protocol's limit of some hundred KiB reads at once.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "core/src/process/line_io.h"

namespace zorvane::test {

class BytesInput final : public core::process::IByteInput {
 public:
  // The bytes are not copied: they must outlive the input.
  explicit BytesInput(std::string_view bytes) : bytes_(bytes) {}

  std::ptrdiff_t read(char* buffer, std::size_t size) override { return take(buffer, std::min(size, rest().size())); }
  std::ptrdiff_t readThroughLineFeed(char* buffer, std::size_t size) override {
    const std::size_t feed = rest().find('\n');
    return take(buffer, std::min(size, feed == std::string_view::npos ? rest().size() : feed + 1));
  }
  // What has not been read yet.
  std::string_view rest() const { return bytes_.substr(at_); }

 private:
  std::ptrdiff_t take(char* buffer, std::size_t n) {
    rest().copy(buffer, n);
    at_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace zorvane::test
