#pragma once
// A data folder on a small tmpfs of its own, for tests of what a full or
// read-only disk does to a program that keeps its files there, as a user's
// disk would. Its logs/ subfolder is a folder of the ordinary temporary
// folder bound in its place, so the log is still written (and the disk can
// be made read-only while the log file is open).
//
//   SmallDisk disk;
//   if (!disk.ready()) GTEST_SKIP() << disk.why();
//   ... a program keeps its files in disk.path() ...
//   disk.fill();             // writes fail with "No space left on device"
//   disk.setReadOnly(true);  // ... or with "Read-only file system"
//
// Mounting needs root: without it ready() is false and why() says so. The
// destructor unmounts it.

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace zorvane::test {

class SmallDisk {
 public:
  SmallDisk();
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool ready() const { return mounted_ && logsBound_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return mountPoint_; }

  // Takes every free byte with one file of its own; free() removes it.
  // False when the disk could not be filled.
  bool fill();
  void free();
  // Remounts the disk read-only, or writable again; false when that failed.
  bool setReadOnly(bool readOnly);

 private:
  TempDir dir_;
  std::filesystem::path mountPoint_;
  std::filesystem::path logs_;
  bool mounted_ = false;
  bool logsBound_ = false;
  std::string why_;
};

}  // namespace zorvane::test
