// The owner's handle stops the manager: dropped without a word, a manager
// must not keep its tick (and its dialling) going on the io_context.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/temp_dir.h"
#include "zorvane/core/asio.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/peer_manager.h"
#include "zorvane/core/peer_store.h"

namespace zorvane::core {
namespace {

TEST(OwnedPeerManager, DroppingItStopsTheManagerSoTheIoContextRunsOutOfWork) {
  test::TempDir dir;
  PeerStore store(dir.path());
  const Keypair identity = generateKeypair();
  asio::io_context io;
  PeerOptions options;
  options.loopbackOnly = true;
  {
    OwnedPeerManager manager(PeerManager::create(io, identity, &store, "alpha", true, {}, options));
    ASSERT_TRUE(manager->listen(0));
    // A target that never answers keeps a dial going on every tick.
    manager->addDialTarget("127.0.0.1", 9, true);
  }
  // Generous: the stop runs first, then the closed acceptor's and the
  // cancelled timer's handlers; nothing re-arms.
  io.run_for(std::chrono::seconds(10));
  EXPECT_TRUE(io.stopped());
}

TEST(OwnedPeerManager, MoveHandsOverOwnershipAndResetStops) {
  test::TempDir dir;
  PeerStore store(dir.path());
  const Keypair identity = generateKeypair();
  asio::io_context io;
  OwnedPeerManager first(PeerManager::create(io, identity, &store, "alpha", true, {}, PeerOptions{}));
  OwnedPeerManager second = std::move(first);
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
  ASSERT_TRUE(second);
  second.reset();
  EXPECT_FALSE(second);
  io.run_for(std::chrono::seconds(10));
  EXPECT_TRUE(io.stopped());
}

}  // namespace
}  // namespace zorvane::core
