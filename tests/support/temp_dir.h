#pragma once
// A fresh folder under the system temp folder, removed with its content when
// the fixture dies.
//
// A test process that is killed (kill -9, a ctest time-out) never runs that
// removal, and its folders hold identity keys, logs and pictures. So each
// folder is named for the process that made it, zvtest-<pid>-XXXXXX, and
// the first TempDir of every test process removes the folders whose process
// has ended; those of a run still going beside it stay.

#include <filesystem>
#include <string>

namespace zorvane::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Removes this user's zvtest-<pid>-* folders whose process has ended, after
// detaching anything still mounted inside them (a killed test's small
// disk); a folder with a mount that would not go is left. The first TempDir
// of a process calls it.
void sweepTempDirsOfEndedRuns();

std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);
// The permission bits of path (07777), or 0 when it does not exist.
unsigned modeOf(const std::filesystem::path& path);

}  // namespace zorvane::test
