/*
 * Reports how writes to the peer store went and retries forgets that failed to save.
 * forgetStoredPeer removes a record and, when the removal is not written, keeps a copy in
 * UnsavedForgets with a retry five seconds later. retryUnsavedForgets, called later, saves again
 * while the store still lists unsaved removals, then tells the user once for each kept record and
 * clears the list.
 */
#include "core/src/peer/store_notices.h"

#include "core/src/peer/conn_context.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/peer_status.h"

namespace zorvane::core {

std::string storedPeerLabel(const std::string& name, const std::string& peerId) {
  return name.empty() ? shortPeerId(peerId) : name;
}

void tellStoreNotice(const ConnContext& context, const char* component, const std::string& text, bool error) {
  log(error ? LogLevel::Error : LogLevel::Info, component, text);
  if (context.callbacks.onStoreNotice) context.callbacks.onStoreNotice(text, error);
}

std::optional<std::string> forgetStoredPeer(ConnContext& context, UnsavedForgets& unsaved, const std::string& peerId,
                                            int64_t now) {
  if (!context.store) return std::nullopt;
  const PeerRecord* record = context.store->findById(peerId);
  if (record == nullptr) return std::nullopt;
  // The record is copied before remove, so the texts below never read the store's record after it
  // has changed.
  const PeerRecord forgotten = *record;
  const Status removed = context.store->remove(peerId);
  if (removed) return std::nullopt;
  unsaved.records.push_back(forgotten);
  unsaved.nextAttempt = now + kRemovalRetryNs;
  const std::string who = storedPeerLabel(forgotten.name, peerId);
  return "Forgetting " + who + " could not be saved: " + removed.error() + ". " + who +
         " stays refused while Zorvane runs, and the removal is saved as soon as peers.json can be written; until "
         "then, a restart would trust " + who + " again.";
}

void retryUnsavedForgets(ConnContext& context, UnsavedForgets& unsaved, int64_t now, bool force) {
  if (unsaved.records.empty() || !context.store) return;
  PeerStore& store = *context.store;
  // An empty list means another save already wrote the removals, so only telling the user is left.
  if (!store.unsavedRemovals().empty()) {
    // Saves are limited to one per kRemovalRetryNs; force, at stop, skips the wait.
    if (!force && now < unsaved.nextAttempt) return;
    unsaved.nextAttempt = now + kRemovalRetryNs;
    // Told once already; each retry that fails again stays quiet.
    if (!store.save()) return;
  }
  for (const PeerRecord& record : unsaved.records) {
    // Paired again meanwhile: that pairing is what the file now holds.
    if (store.findById(record.peerId) != nullptr) continue;
    const std::string who = storedPeerLabel(record.name, record.peerId);
    tellStoreNotice(context, "peer",
                    "The removal of " + who + " is saved now: " + who + " stays refused after a restart too.", false);
  }
  unsaved.records.clear();
}

}  // namespace zorvane::core
