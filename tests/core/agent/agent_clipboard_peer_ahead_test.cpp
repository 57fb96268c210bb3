// A started agent over a simulated clipboard and an independent peer (a
// PeerNode that speaks the clipboard messages by hand) whose clock runs
// ahead of the agent's. The peer's offer and first chunk of a 70 kB item have
// reached the agent when the user copies there: that copy is the later one,
// whatever the peer's clock says, so it goes to the peer above the offer and
// stays when the rest of the peer's item arrives.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/sim/clipboard/clip_port.h"
#include "core/src/clipboard/clipboard_text.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/agent/node_link.h"
#include "tests/support/peer/peer_node.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "zorvane/core/agent_core.h"
#include "zorvane/core/clipboard_sync.h"
#include "zorvane/core/logger.h"

namespace zorvane::core {
namespace {

const std::string kText(kClipboardTextMime);

ClipboardItemId textId(const std::string& text) {
  return clipboardItemId(kText, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

class AgentClipboardPeerAheadThreads : public ::testing::TestWithParam<int64_t> {
 protected:
  void SetUp() override {
    node = std::make_unique<test::PeerNode>("ahead");
    ASSERT_TRUE(test::storeAsPaired(dir.path(), *node, "ahead"));
    test::FakeBundle bundle = test::makeFakeBundle();
    bundle.platform.clipboard = platform::sim::makeSimClipboard(sim);
    agent = std::make_unique<AgentCore>(test::testAgentOptions(dir.path()), std::move(bundle.platform));
    std::string error;
    ASSERT_TRUE(agent->start(&error)) << error;
    agent->setClipboardSync(true, false);
    ASSERT_TRUE(test::linkToAgent(*node, *agent, agentId));
  }
  void TearDown() override {
    if (agent) agent->stop();
    if (node) node->stop();
  }

  // Sent on the link after the messages before it, and handled on the
  // agent's network thread in turn: once the agent lists the platform it
  // names, everything sent before it has been handled.
  ::testing::AssertionResult handledSoFar(const std::string& mark) {
    Message status(MsgType::Status);
    status.setString(7, mark);
    node->manager().send(agentId, std::move(status));
    const bool handled = test::waitFor(
        [&] {
          const AgentSnapshot snap = agent->snapshot();
          const auto found = snap.remotePeers.find(node->id());
          return found != snap.remotePeers.end() && found->second.platform == mark;
        },
        test::kOutcomeWait);
    if (handled) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the agent never handled what came before \"" << mark << "\"";
  }

  // The place of the agent's offer of `text` to the peer, once it came.
  std::optional<uint64_t> offeredPlace(const std::string& text) {
    const ClipboardItemId id = textId(text);
    for (const test::ReceivedMessage& m : node->messages()) {
      const std::vector<uint8_t>* field = m.message.getBytes(kClipTagId);
      if (m.message.type == MsgType::ClipOffer && field != nullptr && std::equal(id.begin(), id.end(), field->begin(),
                                                                                  field->end())) {
        return m.message.getU64(kClipTagSequence);
      }
    }
    return std::nullopt;
  }

  std::string clipboardText() {
    const platform::sim::SimClipboardContent content = sim->content();
    return content.text ? platform::utf16ToUtf8(*content.text) : std::string("<none>");
  }

  test::TempDir dir;
  std::shared_ptr<platform::sim::SimClipboard> sim = std::make_shared<platform::sim::SimClipboard>();
  std::unique_ptr<test::PeerNode> node;
  std::unique_ptr<AgentCore> agent;
  std::string agentId;
};

TEST_P(AgentClipboardPeerAheadThreads, ACopyMadeAfterThePeersOfferArrivedWins) {
  const int64_t aheadMs = GetParam();
  const std::string theirs(70000, 'y');
  const ClipboardItemId theirsId = textId(theirs);
  const uint64_t place = static_cast<uint64_t>(unixTimeMs() + aheadMs);
  Message offer(MsgType::ClipOffer);
  offer.setBytes(kClipTagId, theirsId)
      .setU64(kClipTagSequence, place)
      .setU64(kClipTagSize, theirs.size())
      .setString(kClipTagMime, kText);
  node->manager().send(agentId, std::move(offer));
  const auto sendChunk = [&](std::size_t offset) {
    const std::size_t length = std::min(kClipChunkBytes, theirs.size() - offset);
    Message chunk(MsgType::ClipChunk);
    chunk.setBytes(kClipTagId, theirsId)
        .setU64(kClipTagOffset, offset)
        .setBytes(kClipTagData, std::span(reinterpret_cast<const uint8_t*>(theirs.data()) + offset, length));
    node->manager().send(agentId, std::move(chunk));
  };
  sendChunk(0);
  ASSERT_TRUE(handledSoFar("the offer and first chunk"));

  const std::string mine = "copied on the agent's computer after the offer";
  platform::sim::SimClipboardContent copy;
  copy.text = platform::utf8ToUtf16(mine);
  sim->place(std::move(copy));
  ASSERT_TRUE(test::waitFor([&] { return offeredPlace(mine).has_value(); }, test::kOutcomeWait))
      << "the copy was never sent to the peer";
  EXPECT_GT(*offeredPlace(mine), place) << "the copy was sent below the offer it was made after";

  // The rest of the peer's item: judged, and older than the copy.
  const ClipboardStats before = agent->snapshot().clipboardStats;
  for (std::size_t offset = kClipChunkBytes; offset < theirs.size(); offset += kClipChunkBytes) sendChunk(offset);
  ASSERT_TRUE(test::waitFor(
      [&] {
        const ClipboardStats now = agent->snapshot().clipboardStats;
        return now.stale + now.received > before.stale + before.received;
      },
      test::kOutcomeWait))
      << "the peer's item never arrived whole";
  const ClipboardStats after = agent->snapshot().clipboardStats;
  EXPECT_EQ(after.received, before.received) << "the peer's older item was taken";
  EXPECT_EQ(after.stale, before.stale + 1);
  // Had it been taken, it would be written by the poll that took it.
  test::waitFor([&] { return clipboardText() != mine; }, std::chrono::seconds(1));
  const std::string held = clipboardText();
  EXPECT_TRUE(held == mine) << "the agent's clipboard holds " << held.substr(0, 40);
}

INSTANTIATE_TEST_SUITE_P(Clocks, AgentClipboardPeerAheadThreads, ::testing::Values(int64_t{3000}, int64_t{60000}),
                         [](const ::testing::TestParamInfo<int64_t>& row) {
                           return std::to_string(row.param / 1000) + "SecondsAhead";
                         });

}  // namespace
}  // namespace zorvane::core
