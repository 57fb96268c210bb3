/*
 * Rewrites each route entry's computer into a peer id, matching names case-insensitively; a name
 * that matches this computer wins over any peer.
 */
#include "core/src/agent/scene_routes.h"

#include "core/src/text/ascii.h"

namespace zorvane::core {

display::RouteMap normalizeRouteComputers(display::RouteMap routes, const std::string& selfPeerId,
                                          const std::string& selfDisplayName, const std::vector<PeerStatus>& peers) {
  const std::string selfName = toLowerAscii(selfDisplayName);
  for (display::RouteEntry& entry : routes.entries) {
    // Skipped because an empty name is a prefix of every id and would otherwise become this
    // computer.
    if (entry.computer.empty()) continue;
    const std::string c = toLowerAscii(entry.computer);
    if (c == "local" || c == selfName || selfPeerId.starts_with(c)) {
      entry.computer = selfPeerId;
      continue;
    }
    for (const PeerStatus& peer : peers) {
      // The first peer in list order wins; a name that matches no peer stays unchanged.
      if (toLowerAscii(peer.name) == c || peer.peerId.starts_with(c)) {
        entry.computer = peer.peerId;
        break;
      }
    }
  }
  return routes;
}

}  // namespace zorvane::core
