/*
 * Checks the sizes against the buffer, builds the whole PPM in memory (header, then the rows
 * turned top to bottom) and writes it in one call.
 */
#include "app/src/program/screenshot.h"

#include <string>

#include "zorvane/core/file_io.h"

namespace zorvane::app {

core::Status writeScreenshot(const std::filesystem::path& path, int width, int height,
                             std::span<const std::uint8_t> bottomUpRows) {
  const std::string failed = "could not write " + core::pathToUtf8(path) + ": ";
  if (width < 1 || height < 1) {
    return core::fail(failed + "no image of " + std::to_string(width) + " x " + std::to_string(height));
  }
  // Three bytes per pixel: a 4 x 2 image has rows of 12 bytes and 24 in all, as checked next.
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  if (bottomUpRows.size() != row * static_cast<std::size_t>(height)) {
    return core::fail(failed + std::to_string(bottomUpRows.size()) + " bytes are no image of " +
                      std::to_string(width) + " x " + std::to_string(height));
  }
  std::string image = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  image.reserve(image.size() + bottomUpRows.size());
  // OpenGL's first row is the bottom one, so rows are copied from the last to the first.
  for (int y = height - 1; y >= 0; --y) {
    const auto first = bottomUpRows.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y));
    image.append(first, first + static_cast<std::ptrdiff_t>(row));
  }
  return core::writeWholeFile(path, image);
}

}  // namespace zorvane::app
