#pragma once
// Reads a program's own log (logs/agent.jsonl in its data folder) as the
// tests judge it: the messages in order, with the time the program gave
// each. Timings taken from these stamps are the program's own, not when a
// test's polling thread happened to look.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::test {

struct AgentLogEntry {
  std::int64_t tMs = 0;  // milliseconds since the epoch, the program's clock
  std::string level;
  std::string component;
  std::string message;
};

// The entries of a log file, in order; lines that are not entries are skipped.
std::vector<AgentLogEntry> readAgentLog(const std::filesystem::path& file);

// The first entry at or after sinceMs whose message contains text.
std::optional<AgentLogEntry> findLogged(const std::vector<AgentLogEntry>& entries, const std::string& text,
                                        std::int64_t sinceMs = 0);

// Now on the clock the log's stamps use.
std::int64_t logClockMs();

}  // namespace zorvane::test
