// The simulated devices opened to the outside, end to end: two zv_agent
// processes, paired, and nothing but files to type, copy, read and paste
// with. Input written into A's feed comes out of B's injector into B's
// journal; a copy written into one's clipboard file is pasted from the
// other's.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/clipboard/clipboard.h"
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

// The clipboard file as a paste reads it: its text, or its image's pixels.
std::string pasteFrom(AgentProcess& agent) {
  const core::Result<platform::sim::SimClipboardState> state =
      platform::sim::parseSimClipboardState(readText(agent.dir() / "clipboard.json"));
  if (!state) return "<" + state.error() + ">";
  if (state->content.text) return "text " + std::string(state->content.text->begin(), state->content.text->end());
  if (state->content.image) return "image of " + std::to_string(state->content.image->data.size()) + " bytes";
  return "<empty>";
}

// As a careful writer copies: a whole new file renamed over the old one.
void copyInto(AgentProcess& agent, const std::string& fixture) {
  const std::filesystem::path path = agent.dir() / "clipboard.json";
  writeText(path.string() + ".new", fixture);
  std::filesystem::rename(path.string() + ".new", path);
}

TEST(SimDevicesEndToEndThreads, CopiedIntoOnesClipboardFileIsPastedFromThePeers) {
  AgentProcess a("Alpha");
  AgentProcess b("Beta");
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());
  std::string why;
  ASSERT_TRUE(pairAgents(a, b, &why)) << why << "\n" << both(a, b);
  ASSERT_TRUE(a.command("clipboard on images", "ok clipboard"));
  ASSERT_TRUE(b.command("clipboard on images", "ok clipboard"));

  // Copy on B, paste on A.
  copyInto(b, R"({"text": "copied on Beta"})");
  EXPECT_TRUE(waitFor([&] { return pasteFrom(a) == "text copied on Beta"; }, 20s, 50ms))
      << pasteFrom(a) << "\n" << both(a, b);
  // A's write-back is no copy of A's: B's file keeps B's copy.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(pasteFrom(b), "text copied on Beta");

  // Copy on A, paste on B.
  copyInto(a, R"({"text": "copied on Alpha"})");
  EXPECT_TRUE(waitFor([&] { return pasteFrom(b) == "text copied on Alpha"; }, 20s, 50ms))
      << pasteFrom(b) << "\n" << both(a, b);

  // A picture of 2 x 1 pixels, 24 bits a pixel with its rows padded to 8
  // bytes, comes out on B as the RGBA the program places.
  copyInto(a, R"({"image": {"width": 2, "height": 1, "bits_per_pixel": 24, "bytes_per_row": 8,
                            "red_mask": "0xFF0000", "green_mask": "0x00FF00", "blue_mask": "0x0000FF",
                            "pixels": "102030 405060 0000"}})");
  EXPECT_TRUE(waitFor([&] { return pasteFrom(b) == "image of 8 bytes"; }, 20s, 50ms))
      << pasteFrom(b) << "\n" << both(a, b);
  const core::Result<platform::sim::SimClipboardState> onB =
      platform::sim::parseSimClipboardState(readText(b.dir() / "clipboard.json"));
  ASSERT_TRUE(onB && onB->content.image) << readText(b.dir() / "clipboard.json");
  EXPECT_EQ(onB->content.image->data, (std::vector<uint8_t>{0x30, 0x20, 0x10, 0xFF, 0x60, 0x50, 0x40, 0xFF}));
  EXPECT_EQ(onB->content.image->spec.redMask, 0x000000FFu);
}

}  // namespace
}  // namespace zorvane::test
