#include "core/src/process/line_io.h"

#include <algorithm>

namespace zorvane::core::process {

IByteInput::~IByteInput() = default;
IByteOutput::~IByteOutput() = default;

std::optional<Line> readLine(IByteInput& input, std::size_t maxLength) {
  Line line;
  while (line.text.size() < maxLength) {
    char byte = 0;
    if (input.read(&byte, 1) != 1) {
      // End of input or a broken pipe: what arrived is still a line, but a
      // line feed that never came cannot be waited for.
      if (line.text.empty()) return std::nullopt;
      return line;
    }
    if (byte == '\n') {
      line.terminated = true;
      return line;
    }
    if (byte == '\r') continue;
    line.text.push_back(byte);
  }
  line.cut = true;
  return line;
}

bool writeAll(IByteOutput& output, std::string_view data) {
  constexpr std::size_t kChunk = 65536;
  while (!data.empty()) {
    const std::size_t size = std::min(data.size(), kChunk);
    const std::ptrdiff_t written = output.write(data.data(), size);
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace zorvane::core::process
