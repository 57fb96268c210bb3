#pragma once
// How long an update transfer may take, and what the user is told when it
// took too long. The per-wait time-outs of the transfers (resolve, connect,
// the longest wait for the next bytes) never end a server that sends a byte
// now and then; these limits do.
//
// Does:
//   [X] the release check: one total deadline from its start
//   [X] an installer download: a deadline from its start that grows with the
//       announced size (the floor plus the size at a minimum rate; the size
//       cap while none is announced), and before the answer arrives the floor
//       alone
//   [X] a download that slows to a trickle ends before its deadline: after
//       the answer, each lowSpeedBytes must arrive within lowSpeedWindow of
//       the previous ones
//   [X] the longest a transfer's answer may stall (checkStall,
//       downloadStall): the transfers hand it to their system's own wait
//       limits, and say stalledText() when one of those ended it
//   [X] the sentence that says which limit ended the transfer
// Not:
//   [ ] any waiting or cancelling: the transfers (https.cpp of each system)
//       feed a TransferDeadline what arrived, ask it whether to give up, and
//       cap each of their own waits at remaining()
//
// Times are passed in, never read here, so the rules are tested without
// waiting.

#include <chrono>
#include <cstdint>
#include <string>

namespace zorvane::ui {

struct TransferLimits {
  std::chrono::milliseconds checkTotal{30000};
  std::chrono::milliseconds downloadFloor{60000};
  std::uint64_t downloadMinBytesPerSecond = 16384;
  std::chrono::milliseconds lowSpeedWindow{30000};
  std::uint64_t lowSpeedBytes = 1024;
  // Once connected, the longest the answer may stall: WinHTTP's wait for
  // the next bytes; curl's time below one byte a second of the body.
  std::chrono::milliseconds checkStall{12000};
  std::chrono::milliseconds downloadStall{30000};
};

class TransferDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  static TransferDeadline forCheck(const TransferLimits& limits, Clock::time_point start);
  // maxBytes: the most a download may bring (TransferPolicy::maxDownloadBytes).
  static TransferDeadline forDownload(const TransferLimits& limits, std::uint64_t maxBytes, Clock::time_point start);

  // The download's answer arrived at now; expectedBytes is its announced
  // length, 0 when none was announced. Only the first call counts.
  void answered(std::uint64_t expectedBytes, Clock::time_point now);
  // bytes more of the body arrived at now.
  void received(std::uint64_t bytes, Clock::time_point now);
  // True once the transfer is to be given up; it stays true from then on.
  bool expired(Clock::time_point now);
  // The most the transfer's next wait may block: the time to the deadline,
  // zero once it has passed.
  Clock::duration remaining(Clock::time_point now) const;
  // What the user is told once expired() said true.
  std::string timedOutText() const;
  // The stall limit of this kind of transfer (TransferLimits), and what the
  // user is told when the system's wait ended the transfer by it.
  std::chrono::milliseconds stallLimit() const;
  std::string stalledText() const;

 private:
  enum class Kind { Check, Download };
  enum class Reason { None, Total, LowSpeed };

  TransferDeadline(Kind kind, const TransferLimits& limits, std::uint64_t maxBytes, Clock::time_point start);
  Clock::time_point totalDeadline() const;

  Kind kind_;
  TransferLimits limits_;
  std::uint64_t maxBytes_;
  Clock::time_point start_;
  bool answered_ = false;
  std::uint64_t expected_ = 0;
  // Since the answer or the last lowSpeedBytes, and what came since.
  Clock::time_point windowStart_;
  std::uint64_t windowBytes_ = 0;
  Reason reason_ = Reason::None;
};

}  // namespace zorvane::ui
