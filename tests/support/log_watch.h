#pragma once
// Lets a test see the log lines issued since it began, debug lines included:
// it lowers the logger's minimum level for its lifetime and restores it after.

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
  int64_t startMs_;
  int previousLevel_;
};

}  // namespace zorvane::test
