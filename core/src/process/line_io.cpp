#include "core/src/process/line_io.h"

#include <algorithm>
#include <string_view>

namespace zorvane::core::process {

IByteInput::~IByteInput() = default;
IByteOutput::~IByteOutput() = default;

std::ptrdiff_t IByteInput::readThroughLineFeed(char* buffer, std::size_t size) {
  return read(buffer, std::min<std::size_t>(size, 1));
}

std::optional<Line> readLine(IByteInput& input, std::size_t maxLength) {
  Line line;
  char chunk[4096];
  while (line.text.size() < maxLength) {
    // Carriage returns take room in a chunk but not in the line, so asking
    // for no more than the room left never takes a byte the line could not
    // hold.
    const std::size_t room = std::min(sizeof chunk, maxLength - line.text.size());
    const std::ptrdiff_t got = input.readThroughLineFeed(chunk, room);
    if (got <= 0) {
      // End of input or a broken pipe: what arrived is still a line, but a
      // line feed that never came cannot be waited for.
      if (line.text.empty()) return std::nullopt;
      return line;
    }
    std::string_view bytes(chunk, std::min(static_cast<std::size_t>(got), room));
    const std::size_t feed = bytes.find('\n');
    if (feed != std::string_view::npos) {
      bytes = bytes.substr(0, feed);
      line.terminated = true;
    }
    while (!bytes.empty()) {
      const std::size_t cr = std::min(bytes.find('\r'), bytes.size());
      line.text.append(bytes.substr(0, cr));
      bytes.remove_prefix(std::min(cr + 1, bytes.size()));
    }
    if (line.terminated) return line;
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
