#pragma once
// The image of the --screenshot mode: a binary PPM (P6) of the framebuffer.

#include <cstdint>
#include <filesystem>
#include <span>

#include "zorvane/core/result.h"

namespace zorvane::app {

// Writes "P6\n<width> <height>\n255\n" and the rows top to bottom. rows
// holds width x 3 bytes per row as OpenGL reads them: bottom row first. The
// file is created or replaced whole (core::writeWholeFile), in a folder that
// must exist: a write that fails leaves the file that was there, or none.
// Fails with "could not write <path>: <reason>": the system's words when the
// file cannot be written ("No such file or directory", "Is a directory",
// "No space left on device"), or the sizes that do not match.
[[nodiscard]] core::Status writeScreenshot(const std::filesystem::path& path, int width, int height,
                                           std::span<const std::uint8_t> bottomUpRows);

}  // namespace zorvane::app
