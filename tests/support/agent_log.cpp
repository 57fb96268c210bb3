/*
 * Reads a JSON-lines log into entries that keep the program's own millisecond stamps. findLogged
 * searches those entries from a time on, and logClockMs gives the current time on the clock the
 * stamps use.
 */
#include "tests/support/agent_log.h"

#include <chrono>

#include "tests/support/temp_dir.h"
#include "zorvane/core/json.h"

namespace zorvane::test {

std::vector<AgentLogEntry> readAgentLog(const std::filesystem::path& file) {
  std::vector<AgentLogEntry> entries;
  const std::string text = readText(file);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack a trailing newline. After it, start moves past the end of the text
    // and the loop stops.
    if (end == std::string::npos) end = text.size();
    json::ParseError error;
    // A line that does not parse, or that lacks t_ms or msg, is dropped. level and comp are
    // optional and stay empty when absent.
    if (const std::optional<json::Value> line = json::parse(text.substr(start, end - start), &error)) {
      const json::Value* at = line->find("t_ms");
      const json::Value* msg = line->find("msg");
      if (at != nullptr && msg != nullptr) {
        AgentLogEntry entry;
        entry.tMs = at->intValue();
        entry.message = msg->asString("");
        if (const json::Value* level = line->find("level")) entry.level = level->asString("");
        if (const json::Value* comp = line->find("comp")) entry.component = comp->asString("");
        entries.push_back(std::move(entry));
      }
    }
    start = end + 1;
  }
  return entries;
}

std::optional<AgentLogEntry> findLogged(const std::vector<AgentLogEntry>& entries, const std::string& text,
                                        std::int64_t sinceMs) {
  for (const AgentLogEntry& entry : entries) {
    // The first match in file order is returned, not the earliest stamp. The bound is inclusive,
    // so an entry stamped exactly at sinceMs counts.
    if (entry.tMs >= sinceMs && entry.message.find(text) != std::string::npos) return entry;
  }
  return std::nullopt;
}

std::int64_t logClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace zorvane::test
