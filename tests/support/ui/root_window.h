#pragma once
// The program's whole window over a FakeAgent holding a snapshot fixture:
// the root frame, its pages and the windows it opens, as a UiHarness draws
// them.

#include <functional>
#include <string>

#include "app/src/ui/root/root_frame.h"
#include "app/src/ui/state/ui_state.h"
#include "tests/support/ui/fake_agent.h"
#include "tests/support/ui/snapshot_fixture.h"
#include "tests/support/ui/ui_harness.h"

namespace zorvane::test {

struct RootWindow {
  FakeAgent agent;
  ui::UiState state;

  explicit RootWindow(const std::string& fixture) { agent.state = loadSnapshotFixture(fixture); }
  // The frame opens its own windows: the harness's test window stays out.
  std::function<void()> draw(UiHarness& ui) {
    ui.setTestWindow(false);
    return [this, &ui] {
      const core::AgentSnapshot snapshot = agent.snapshot();
      ui::drawRootFrame(agent, snapshot, state, ui.now());
    };
  }
};

}  // namespace zorvane::test
