/*
 * Makes a fresh folder under the system temporary folder on construction and removes it with
 * everything in it on destruction; each name joins the process id with a counter shared by the
 * process.
 */
#include "tests/platform/win/support/win_temp_dir.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zorvane::test {

WinTempDir::WinTempDir() {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        base / ("zvwintest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    // A taken name fails here, so the next attempt uses the next counter value; 100 failures
    // throw.
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

WinTempDir::~WinTempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing; a folder that cannot be removed is
  // left.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace zorvane::test
