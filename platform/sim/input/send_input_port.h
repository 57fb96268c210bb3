#pragma once
#ifdef _WIN32
#error "platform/sim is compiled for Linux only"
#endif
// A recording stand-in for the system's input injection on Linux.
//
// RecordingSender keeps every batch it is handed, in order, with how much of
// it went in. Failures are planned per call (nothing inserted, or only the
// first n inputs). It can loop what it inserts back into a SimHookHost as the
// system would: through the low-level hooks, marker and all. With a journal
// (input_journal.h) every inserted input is also a line there, for outside
// processes to read.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/src/input/send_input_port.h"
#include "platform/sim/input/hook_port.h"
#include "platform/sim/input/input_journal.h"
#include "zorvane/core/input_injector.h"
#include "zorvane/core/result.h"

namespace zorvane::platform::sim {

class RecordingSender {
 public:
  struct Call {
    std::vector<core::SendInputItem> inputs;
    uint32_t inserted = 0;
  };

  // The next calls insert at most these many inputs, one count per call in
  // order; later calls insert everything.
  void planInserted(std::vector<uint32_t> counts);
  void setVirtualScreen(core::ScreenRect rect);
  // Inserted inputs go through the hooks of `host` (empty: nowhere).
  void loopBackTo(std::shared_ptr<SimHookHost> host);
  // Appends every inserted input to this journal from now on.
  [[nodiscard]] core::Status journalTo(const std::filesystem::path& journal);

  std::vector<Call> calls() const;
  // The inserted inputs of every call, in order.
  std::vector<core::SendInputItem> inserted() const;
  void clear();

  // The system's side of ISendInputPort (see makeSendInputPort).
  uint32_t send(std::span<const core::SendInputItem> batch);
  core::ScreenRect virtualScreen() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::deque<uint32_t> planned_;
  core::ScreenRect screen_{0, 0, 1920, 1080};
  std::shared_ptr<SimHookHost> loopBack_;
  std::unique_ptr<SimInputJournal> journal_;
};

std::unique_ptr<core::ISendInputPort> makeSendInputPort(std::shared_ptr<RecordingSender> sender);

// An injector over the recording sender ("sim-sendinput").
std::unique_ptr<core::IInputInjector> makeInputInjector(std::shared_ptr<RecordingSender> sender);

}  // namespace zorvane::platform::sim
