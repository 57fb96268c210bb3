#pragma once
// The route map a scene run works on: the switch planner compares computers
// byte for byte with peer ids, while route files may name a computer by
// "local", by its display name in any letter case, or by a leading part of
// its peer id.

#include <string>
#include <vector>

#include "zorvane/core/peer_status.h"
#include "zorvane/display/route_map.h"

namespace zorvane::core {

// Each entry's computer made a peer id where it names this computer or one
// of the peers (the first match in list order); others are left as they are.
display::RouteMap normalizeRouteComputers(display::RouteMap routes, const std::string& selfPeerId,
                                          const std::string& selfDisplayName, const std::vector<PeerStatus>& peers);

}  // namespace zorvane::core
