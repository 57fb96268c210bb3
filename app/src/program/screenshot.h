#pragma once
// The image of the --screenshot mode: a binary PPM (P6) of the framebuffer.

#include <cstdint>
#include <filesystem>
#include <span>

namespace zorvane::app {

// Writes "P6\n<width> <height>\n255\n" and the rows top to bottom. rows
// holds width x 3 bytes per row as OpenGL reads them: bottom row first. The
// file is created or truncated; false when it cannot be written or the
// sizes do not match (nobody is told: the program quits all the same).
bool writeScreenshot(const std::filesystem::path& path, int width, int height,
                     std::span<const std::uint8_t> bottomUpRows);

}  // namespace zorvane::app
