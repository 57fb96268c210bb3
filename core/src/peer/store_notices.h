#pragma once
// What the peer link tells the user about its saves of the paired-peer
// store: a pairing or a forget that could not be written, the name or
// address of a peer that could not be, and a forget written after all. Each
// is logged and handed to PeerCallbacks::onStoreNotice.
//
// A forget that could not be written leaves the computer refused (the store
// no longer holds it) and is written again every kRemovalRetryNs, and once
// more when the manager stops, until a save succeeds.
//
// Network thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/core/peer_store.h"

namespace zorvane::core {

struct ConnContext;

inline constexpr int64_t kRemovalRetryNs = 5'000'000'000;

// The name a stored peer is called by in these texts: its name, else the
// start of its id.
std::string storedPeerLabel(const std::string& name, const std::string& peerId);

// Logs text (error level for an error, else info) under component and hands
// it to the callback.
void tellStoreNotice(const ConnContext& context, const char* component, const std::string& text, bool error);

// The forgets the user was told could not be written, and when to write them again.
struct UnsavedForgets {
  std::vector<PeerRecord> records;
  int64_t nextAttempt = 0;
};

// PeerManager::forgetPeer's store step: removes peerId. When that could not
// be written, what to tell the user (tellStoreNotice), once the status list
// no longer shows the computer.
std::optional<std::string> forgetStoredPeer(ConnContext& context, UnsavedForgets& unsaved, const std::string& peerId,
                                            int64_t now);
// From the tick (and the stop, with force): once a save has written the
// removals, or this one does, the user is told each forget is stored now.
void retryUnsavedForgets(ConnContext& context, UnsavedForgets& unsaved, int64_t now, bool force);

}  // namespace zorvane::core
