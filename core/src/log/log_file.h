#pragma once
// The log file as the OS keeps it: opened for appending (O_APPEND on Linux,
// FILE_APPEND_DATA with read and write sharing on Windows) so other readers
// may follow it, and written with one system call per line.
//
// does: open, append a whole line, close on destruction
// not:  rotation, buffering

#include <filesystem>
#include <memory>
#include <string_view>

namespace zorvane::core {

class ILogFile {
 public:
  virtual ~ILogFile() = default;
  virtual void append(std::string_view line) = 0;
};

// The factory (platform/<os>/log/log_file.cpp): null when the file cannot be
// opened.
std::unique_ptr<ILogFile> openLogFile(const std::filesystem::path& path);

}  // namespace zorvane::core
