#pragma once
#ifdef _WIN32
#error "platform/sim is compiled for Linux only"
#endif
// The injection journal of the simulated keyboard and mouse: one JSON line
// per input the simulated injector inserted, appended with a single write so
// that an outside process can read the file while the program runs (and
// lines of several processes never mix):
//
//   {"pid":4242,"seq":7,"t_ms":5120334,"event":"key down scan 0x1E"}
//
// `event` is a line of the feed's format (input_line.h); `t_ms` is
// CLOCK_MONOTONIC in milliseconds, the clock of the monitors' journal.
// Format: docs/simulated-devices.md, "Keyboard and mouse".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/src/input/send_input_port.h"
#include "zorvane/core/result.h"

namespace zorvane::platform::sim {

class SimInputJournal {
 public:
  // Opens the file for appending (creating it); it is never truncated.
  static core::Result<std::unique_ptr<SimInputJournal>> open(const std::filesystem::path& path);
  ~SimInputJournal();
  SimInputJournal(const SimInputJournal&) = delete;
  SimInputJournal& operator=(const SimInputJournal&) = delete;

  // One line for the input. A write that fails is logged once; the input
  // itself is not held up by its journal.
  void append(const core::SendInputItem& item);

 private:
  SimInputJournal(std::filesystem::path path, int fd);

  const std::filesystem::path path_;
  const int fd_;
  std::mutex mutex_;  // the failure note
  bool failed_ = false;
};

struct SimInputJournalEntry {
  int64_t pid = 0;
  int64_t seq = 0;
  int64_t tMs = 0;
  std::string event;
};

// The journal's complete lines, in file order; a last line still without its
// line break is left out (it is being written).
core::Result<std::vector<SimInputJournalEntry>> readSimInputJournal(const std::filesystem::path& path);

}  // namespace zorvane::platform::sim
