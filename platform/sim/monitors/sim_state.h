#pragma once
// Shared state of the simulated monitors: the register values and fault
// counts that every process naming the same state file sees (the program,
// its DDC worker child, several simulated computers), and the journal of
// calls. Private to platform/sim/monitors.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "zorvane/core/json_value.h"
#include "zorvane/core/result.h"

namespace zorvane::platform::sim {

// Runs fn on the state document under an exclusive lock on "<state>.lock".
// The document is {"monitors": {...}, "fault_uses": {...}}; when fn returns
// true it is written back (to a temporary file, then renamed, so a process
// that dies half-way leaves the old state). A missing or unreadable state
// file reads as an empty document.
core::Status withSimState(const std::filesystem::path& stateFile, const std::function<bool(json::Value&)>& fn);

// Milliseconds of CLOCK_MONOTONIC: one clock for every process on the machine.
int64_t simNowMs();

// One line of the journal, appended with a single write so that lines of
// concurrent processes never interleave.
void appendSimJournal(const std::filesystem::path& journal, const json::Value& line);

}  // namespace zorvane::platform::sim
