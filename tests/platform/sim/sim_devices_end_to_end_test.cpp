// The simulated devices opened to the outside, end to end: two zv_agent
// processes, paired, and nothing but files to type and read with. Input
// written into A's feed comes out of B's injector into B's journal.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/input/input_journal.h"
#include "tests/support/agent/agent_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace zorvane::test {
namespace {

using namespace std::chrono_literals;

std::string both(AgentProcess& a, AgentProcess& b) {
  return "--- " + a.name() + " ---\n" + a.transcript() + "\n--- " + b.name() + " ---\n" + b.transcript();
}

void play(AgentProcess& agent, const std::string& lines) {
  std::ofstream(agent.dir() / "input.json.feed", std::ios::binary | std::ios::app) << lines;
}

// The events of the agent's injection journal so far.
std::vector<std::string> injected(AgentProcess& agent) {
  std::vector<std::string> events;
  const core::Result<std::vector<platform::sim::SimInputJournalEntry>> lines =
      platform::sim::readSimInputJournal(agent.dir() / "input.json.journal");
  if (!lines) return events;
  for (const platform::sim::SimInputJournalEntry& line : *lines) events.push_back(line.event);
  return events;
}

std::vector<std::string> only(const std::vector<std::string>& events, const std::string& prefix) {
  std::vector<std::string> kept;
  std::copy_if(events.begin(), events.end(), std::back_inserter(kept),
               [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  return kept;
}

TEST(SimDevicesEndToEndThreads, TypedIntoOnesFeedComesOutOfThePeersJournal) {
  AgentProcess a("Alpha");
  AgentProcess b("Beta");
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  // The hooks are in once the agent is ready: the feed is there to write to.
  ASSERT_TRUE(std::filesystem::exists(a.dir() / "input.json.feed"));
  std::string why;
  ASSERT_TRUE(pairAgents(a, b, &why)) << why << "\n" << both(a, b);
  ASSERT_TRUE(a.waitForSnapshot([&](const json::Value& s) {
    const json::Value* entry = s.find("remote") != nullptr ? s.find("remote")->find(b.id()) : nullptr;
    return entry != nullptr && entry->find("inputReady")->boolValue();
  })) << both(a, b);
  ASSERT_EQ(a.command("focus " + b.id(), "ok focus"), "");
  ASSERT_TRUE(a.waitForSnapshot([&](const json::Value& s) {
    return s.find("router")->find("state")->stringValue() == "remote";
  })) << both(a, b);

  // Shift+A, a click and a wheel notch, typed on A.
  const std::vector<std::string> keys = {"key down scan 0x2A", "key down scan 0x1E", "key up scan 0x1E",
                                         "key up scan 0x2A"};
  play(a, keys[0] + "\n" + keys[1] + "\n" + keys[2] + "\n" + keys[3] +
              "\nbutton down left\nbutton up left\nwheel 120\nkey down scan 0xE04B\nkey up vk 0x25\n");
  const std::vector<std::string> expectedKeys = {keys[0], keys[1], keys[2], keys[3], "key down scan 0xE04B",
                                                 "key up scan 0xE04B"};
  EXPECT_TRUE(waitFor([&] { return only(injected(b), "key ") == expectedKeys; }, 20s, 50ms))
      << ::testing::PrintToString(injected(b)) << "\n" << both(a, b);
  EXPECT_TRUE(waitFor(
      [&] {
        return only(injected(b), "button ") == std::vector<std::string>{"button down left", "button up left"} &&
               only(injected(b), "wheel ") == std::vector<std::string>{"wheel 120"};
      },
      20s, 50ms))
      << ::testing::PrintToString(injected(b));
  // A injected nothing of its own.
  EXPECT_TRUE(injected(a).empty()) << ::testing::PrintToString(injected(a));
  EXPECT_TRUE(a.stop());
  EXPECT_TRUE(b.stop());
  // Each program removed its feed when its hooks went.
  EXPECT_FALSE(std::filesystem::exists(a.dir() / "input.json.feed"));
}

}  // namespace
}  // namespace zorvane::test
