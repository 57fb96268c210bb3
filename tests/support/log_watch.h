#pragma once
// Lets a test see the log lines issued since it began, debug lines included:
// it lowers the logger's minimum level for its lifetime and restores it after.
// The log is one per process and earlier tests of the same process leave
// entries in it (also within the same millisecond), so the watch logs a marker
// of its own and sees only what came after that marker.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/core/logger.h"

namespace zorvane::test {

class LogWatch {
 public:
  LogWatch();
  ~LogWatch();
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;

  // Entries of the given component (any when empty) logged since construction.
  std::vector<core::LogEntry> entries(const std::string& component = {}) const;
  // The first entry since construction whose message contains text.
  std::optional<core::LogEntry> find(const std::string& text, const std::string& component = {}) const;
  int count(const std::string& text, const std::string& component = {}) const;
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout,
               const std::string& component = {}) const;
  // Every message since construction, one per line, for failure output.
  std::string dump() const;

 private:
  int previousLevel_;
  std::string marker_;
};

}  // namespace zorvane::test
