#pragma once
// A fresh folder under the system temp folder, removed with its content when
// the fixture dies.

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

std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);
// The permission bits of path (07777), or 0 when it does not exist.
unsigned modeOf(const std::filesystem::path& path);

}  // namespace zorvane::test
