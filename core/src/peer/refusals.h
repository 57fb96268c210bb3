#pragma once
// Computers that told this one they do not know its key: their user forgot
// this computer, or never paired with it. Kept by peer id while the program
// runs (peers.json is not touched). A stored peer on this list is shown as
// no longer trusting this computer, is met as an unknown key when both users
// pair again, and is redialled at a back-off that doubles to a limit: it is
// still asked now and then (its user may have restored its pairings), but
// without a stream of dials it refuses. A beacon after a silence (the
// computer restarted or came back) that arrives while no dial to it is in
// flight, the pairing window opening here, or the user connecting to it by
// address starts the back-off over.
//
// Network thread only.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace zorvane::core {

class Refusals {
 public:
  // First wait after a refusal; each further refusal doubles it.
  static constexpr int64_t kFirstBackoffMs = 500;
  // A crowd of computers that refuse this one must not grow the list without
  // end: past this many, the one heard of longest ago is dropped.
  static constexpr std::size_t kMaxEntries = 256;

  bool contains(const std::string& peerId) const { return entries_.count(peerId) != 0; }
  // The computer said it does not know this one. With backOff the next dial
  // to it waits, twice as long as the last time, at most maxBackoffMs.
  // True when it was not listed before.
  bool note(const std::string& peerId, int64_t nowNs, bool backOff, int64_t maxBackoffMs);
  // It trusts this one again (pairing completed, or it took a dial as a paired
  // peer), or the user forgot it here.
  void erase(const std::string& peerId) { entries_.erase(peerId); }
  // Whether a dial to it may go now.
  bool due(const std::string& peerId, int64_t nowNs) const;
  // Its beacon arrived: the back-off starts over when nothing was heard of it
  // for longer than silenceMs. True when it did.
  bool heard(const std::string& peerId, int64_t nowNs, int64_t silenceMs);
  // The user acted (pairing window, connect): every wait, or this one's, ends.
  void restartAll();
  void restart(const std::string& peerId);
  // The wait in force for peerId, 0 when none (for tests and the log).
  int64_t backoffMs(const std::string& peerId) const;

 private:
  struct Entry {
    int64_t backoffMs = 0;    // 0: no refusal counted since the last start-over
    int64_t nextAttempt = 0;  // steady ns
    int64_t lastHeard = 0;    // steady ns of its last refusal or beacon
  };
  std::map<std::string, Entry> entries_;
};

}  // namespace zorvane::core
