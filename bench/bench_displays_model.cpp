// The window's displays model, which the pages build several times a frame
// from the agent's snapshot: one group per monitor, this computer's and
// every peer's merged by identity key.
//
//   BuildDisplaysModel/N  N monitors announced by four peers (each monitor by
//                         two of them, so every other lookup finds a group
//                         that exists), plus two of this computer's own.
//                         Time per build; a frame's cost should grow with N,
//                         not with its square.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "app/src/ui/model/displays_model.h"
#include "zorvane/core/agent_snapshot.h"

namespace {

using namespace zorvane;

std::string monitorId(int i) {
  char id[17];
  std::snprintf(id, sizeof id, "%016x", i);
  return id;
}

core::AgentSnapshot snapshotWith(int monitors) {
  core::AgentSnapshot snap;
  for (int i = 0; i < 2; ++i) {
    core::LocalMonitorStatus row;
    row.id = monitorId(i);
    row.name = "Local " + std::to_string(i);
    row.availability = 1;
    snap.monitors.push_back(row);
  }
  const char* peers[] = {"aaaaaaaa", "bbbbbbbb", "cccccccc", "dddddddd"};
  for (int i = 0; i < monitors; ++i) {
    for (int copy = 0; copy < 2; ++copy) {
      core::RemotePeerState& peer = snap.remotePeers[peers[(i + copy) % 4]];
      const std::string id = monitorId(i);
      peer.monitors[id] = core::RemoteMonitorState{copy == 0 ? 1 : 2, 0x0F};
      peer.monitorNames[id] = "Display " + std::to_string(i);
      peer.monitorInputs[id] = {0x0F, 0x11};
    }
  }
  return snap;
}

void BuildDisplaysModel(benchmark::State& state) {
  const core::AgentSnapshot snap = snapshotWith(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ui::DisplaysModel model = ui::buildDisplaysModel(snap);
    benchmark::DoNotOptimize(model.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BuildDisplaysModel)->Arg(8)->Arg(64)->Arg(100)->Arg(256)->Arg(1000)->Arg(4096)->Arg(8192)->Arg(16384)->Arg(30000)->Complexity();

}  // namespace
