// Registration of a connection under its peer id once its handshake is done,
// with the rule that resolves two live connections between the same two
// computers, and the manager's side of a closed connection.

#include <string>

#include "core/src/peer/conn.h"
#include "core/src/peer/peer_manager_state.h"
#include "core/src/peer/store_notices.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {

void PeerManager::registerConn(const std::shared_ptr<Conn>& conn) {
  PeerManagerState& s = *state_;
  auto it = s.connsById.find(conn->peerId());
  if (it == s.connsById.end() || it->second == conn || it->second->stopped()) {
    s.connsById[conn->peerId()] = conn;
  } else {
    // Two live connections join the same two computers. Both sides keep the
    // one dialled by the lower peer id, and of two dialled by the same
    // computer the newer one, so they agree without talking.
    std::shared_ptr<Conn> existing = it->second;
    const std::string& newDialler = conn->outbound() ? s.context.selfId : conn->peerId();
    const std::string& oldDialler = existing->outbound() ? s.context.selfId : existing->peerId();
    const bool newWins = newDialler <= oldDialler;
    std::shared_ptr<Conn> loser = newWins ? existing : conn;
    loser->markSuperseded();
    if (newWins) {
      conn->takeOverAnnouncement(*existing);
      it->second = conn;
    }
    loser->close("duplicate connection");
    if (!newWins) {
      // The losing dial still reached the peer: its target learns the peer id
      // and is covered while the winner lives. Without this it would redial
      // every 250 ms, and lose again, for as long as the session lasts.
      onDialRegistered(*conn);
      return;
    }
  }
  onDialRegistered(*conn);
  if (conn->paired()) conn->sendHello();
  // The list goes out before the callbacks run (here, on a close and when a
  // pairing code is shown): a listener that reads it on hearing of a
  // pairing request, a connect or a disconnect finds the state it was told of.
  publishStatus();
}

bool PeerManager::pairingSessionExists(const Conn& dialled) {
  PeerManagerState& s = *state_;
  auto it = s.connsById.find(dialled.peerId());
  if (it == s.connsById.end() || !it->second->live() || it->second->paired()) return false;
  // The dial reached that computer: its target now knows it and waits while
  // the session lives, instead of dialling again every 250 ms.
  onDialRegistered(dialled);
  return true;
}

void PeerManager::onConnClosed(const std::shared_ptr<Conn>& conn, const std::string& reason) {
  PeerManagerState& s = *state_;
  std::shared_ptr<Conn> hold = conn;
  s.conns.erase(conn);
  bool registered = false;
  if (auto it = s.connsById.find(conn->peerId()); it != s.connsById.end() && it->second == conn) {
    s.connsById.erase(it);
    registered = true;
  }
  onDialFailed(*conn);
  const bool ended = registered && !conn->superseded();
  if (ended) {
    const std::string who = storedPeerLabel(conn->name(), conn->peerId());
    log(LogLevel::Info, "peer", "session with " + who + " ended: " + reason);
  } else if (!conn->superseded() && !s.stopping) {
    log(LogLevel::Debug, "peer", "connection " + conn->address() + " closed: " + reason);
  }
  publishStatus();
  if (ended && conn->announced() && s.context.callbacks.onPeerDisconnected) s.context.callbacks.onPeerDisconnected(conn->peerId());
}

}  // namespace zorvane::core
