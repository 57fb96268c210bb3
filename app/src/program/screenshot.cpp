#include "app/src/program/screenshot.h"

#include <fstream>
#include <string>

namespace zorvane::app {

bool writeScreenshot(const std::filesystem::path& path, int width, int height,
                     std::span<const std::uint8_t> bottomUpRows) {
  if (width < 1 || height < 1) return false;
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  if (bottomUpRows.size() != row * static_cast<std::size_t>(height)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  for (int y = height - 1; y >= 0; --y) {
    out.write(reinterpret_cast<const char*>(bottomUpRows.data() + row * static_cast<std::size_t>(y)),
              static_cast<std::streamsize>(row));
  }
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace zorvane::app
