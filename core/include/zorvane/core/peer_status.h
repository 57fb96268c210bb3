#pragma once
// What the peer link reports per known computer. PeerManager rebuilds the
// list on every change and publishes it under its status mutex; any thread
// may read a copy with PeerManager::peers().

#include <cstdint>
#include <string>

namespace zorvane::core {

enum class PeerState : int32_t {
  Offline = 0,     // stored paired computer without a registered connection
  Connecting = 1,  // paired connection registered, its Hello not yet received
  Pairing = 2,     // registered connection of a computer that is not paired (or pairs again)
  Online = 3,      // paired and announced
};

const char* peerStateName(PeerState state);

// How logs and texts name a computer that has no name: the first 8
// characters of its id (all of a shorter one).
inline std::string shortPeerId(const std::string& peerId) { return peerId.substr(0, 8); }

struct PeerStatus {
  std::string peerId;
  std::string name;
  std::string address;  // remote address text + ":" + port, or the stored last address
  std::string platform;
  bool paired = false;  // a trusted computer: stored here (also while it pairs again), or its session paired
  bool inputSource = false;
  PeerState state = PeerState::Offline;
  int64_t lastActivity = 0;  // wall-clock Unix ms of the last bytes read
  int32_t rttMs = -1;        // last Pong round trip, -1 when unknown
  std::string pairingCode;   // the 6-digit code while pairing, once it is shown (see onPairingRequest)
  bool localConfirmed = false;
  bool remoteConfirmed = false;
  // The other computer said it does not know this one (its user forgot this
  // computer): it refuses every connection until both users pair again.
  bool notTrustedByPeer = false;
};

}  // namespace zorvane::core
