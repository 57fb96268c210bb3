// Any bytes as route-map.json: the JSON reader and then the route-map reader,
// the way the agent reads the file at start. An accepted map is then queried
// as the switch planner would.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zorvane/core/json.h"
#include "zorvane/display/route_map.h"

using namespace zorvane;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto root = json::parse(text, nullptr);
  if (!root) return 0;

  std::string error;
  const auto entries = display::parseRouteMap(*root, &error);
  if (!entries) {
    check(!error.empty());
    return 0;
  }
  display::RouteMap map;
  map.entries = *entries;
  for (const display::RouteEntry& e : map.entries) {
    check(!e.computer.empty() && !e.monitor_key.empty());
    check(map.find(e.computer, e.monitor_key) != nullptr);
    check(!map.routesForMonitor(e.monitor_key).empty());
    for (uint16_t target : {uint16_t{0x0F}, uint16_t{0x11}, e.input.value_or(0)}) {
      const auto r = display::explainReturnPath(map, e.monitor_key, e.computer, target);
      check(!r.explanation.empty());
      check(r.fallback == "Use the monitor's own input button");
      check(r.verifiedComputers.empty() || r.hasReturnPath);
    }
  }
  // The input rule on its own, for every member value the file holds.
  if (root->kind() == json::ValueKind::Object) {
    for (const auto& member : root->asObject()) {
      const auto input = display::parseRouteInput(&member.second);
      (void)input;
    }
  }
  return 0;
}
