#pragma once
// Names of VCP 0x60 (Input Select) values and the per-monitor list of inputs.
// Many monitors put vendor data into the high byte, so a value whose low byte
// is a known input keeps that name with the raw value beside it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::display {

struct InputEntry {
  uint16_t value = 0;
  std::string name;
  bool known = false;     // named from the MCCS table, directly or by its low byte
  bool listed = false;    // the capabilities string lists it for VCP 0x60
  bool current = false;   // the monitor showed it at the inspection
  bool observed = false;  // seen on this monitor earlier
};

// The MCCS name of a value (0x01..0x12 only), or nothing.
std::optional<std::string> inputSourceName(uint16_t value);

InputEntry describeInput(uint16_t value);

// Entries in the order their values were first added; no value twice.
class InputList {
 public:
  // The entry for the value, appended first when missing. The reference is
  // valid until the next add.
  InputEntry& add(uint16_t value);

  const std::vector<InputEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const InputEntry& operator[](std::size_t i) const { return entries_[i]; }
  std::vector<InputEntry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<InputEntry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<InputEntry> entries_;
};

}  // namespace zorvane::display
