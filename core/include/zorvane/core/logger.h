#pragma once
// The process-wide log: an in-memory ring of the last 2000 entries, an
// optional echo to standard error, and logs/agent.jsonl (one JSON object per
// line, flushed as written so the file is complete if the process dies).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::core {

// Levels are plain ints; any value other than these is named "info".
struct LogLevel {
  static constexpr int Debug = 0;
  static constexpr int Info = 1;
  static constexpr int Warn = 2;
  static constexpr int Error = 3;
};

struct LogEntry {
  int64_t tMs = 0;
  int level = LogLevel::Info;
  std::string component;
  std::string message;
};

class ILogFile;  // the OS side of the log file (core/src/log/log_file.h)

class Logger {
 public:
  static constexpr std::size_t kRingSize = 2000;

  // Never destroyed: threads abandoned after a time-out may still log while
  // the process exits.
  static Logger& instance();

  void log(int level, std::string component, std::string message);
  std::vector<LogEntry> recent(std::size_t count) const;

  // Closes the current file; then, for a non-empty path, creates its parent
  // folders and opens it for appending, and writes to it first the entries
  // logged while no file was open (those the ring still holds). A failure
  // leaves the logger without a file and is not reported.
  void openFile(const std::filesystem::path& path);

  void setEcho(bool on);
  bool echo() const;

  // The product always records from info up. Tests lower this to see the
  // debug lines the code issues.
  void setMinimumLevel(int level);
  int minimumLevel() const;

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  Logger();
  ~Logger();

  mutable std::mutex mutex_;
  std::deque<LogEntry> ring_;
  // How many of the ring's last entries were logged while no file was open.
  std::size_t unfiled_ = 0;
  std::unique_ptr<ILogFile> file_;
  bool echo_ = false;
  std::atomic<int> minimumLevel_{LogLevel::Info};
};

// Shorthand for Logger::instance().log(...).
void log(int level, std::string component, std::string message);

const char* logLevelName(int level);
int64_t unixTimeMs();
// Escapes text for the inside of a JSON string, as the JSON writer does:
// \b \t \n \f \r \" \\, other control bytes as \u00xx; every byte from 0x20
// up (UTF-8 included) is kept.
std::string escapeJsonText(std::string_view text);

}  // namespace zorvane::core
