// Beacon discovery's per-cycle costs: the adapter enumeration it limits to
// every fifth cycle, and what each received datagram costs.

#include <benchmark/benchmark.h>

#include <string>

#include "core/src/discovery/beacon_discovery.h"

namespace {

using zorvane::core::BeaconDiscovery;

void BM_EnumerateBroadcastTargets(benchmark::State& state) {
  auto adapters = zorvane::core::makeNetworkAdapterPort();
  for (auto _ : state) benchmark::DoNotOptimize(zorvane::core::enumerateBroadcastTargets(*adapters));
}
BENCHMARK(BM_EnumerateBroadcastTargets);

void BM_ParseBeacon(benchmark::State& state) {
  const std::string self = "0123456789abcdef0123456789abcdef";
  const std::string text = BeaconDiscovery::buildBeacon("fedcba9876543210fedcba9876543210", 47803, std::string(64, 'n'));
  const std::string sender = "192.168.1.30";
  for (auto _ : state) benchmark::DoNotOptimize(BeaconDiscovery::parseBeacon(text, sender, self));
}
BENCHMARK(BM_ParseBeacon);

}  // namespace
