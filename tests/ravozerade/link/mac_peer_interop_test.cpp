// The test peer's Noise responder against an independent initiator: Debian's
// python3-dissononce plays the receiver (tests/tools/stream_initiator.py), so
// the receiver's link and the test peer, which share the project's Noise, are
// not the only judges of each other.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/process/child_process.h"
#include "tests/support/receiver/mac_peer.h"
#include "tests/support/test_paths.h"
#include "zorvane/core/crypto.h"

namespace zorvane::ravozerade {
namespace {

using namespace std::chrono_literals;

// An absolute interpreter path: SetUp skips every test in the fixture when it is not there.
constexpr char kPython[] = "/usr/bin/python3";

class MacPeerInterop : public ::testing::Test {
 protected:
  // Missing tools skip the tests rather than fail them; the probe only has to import the module
  // and exit with 0 within 30 s.
  void SetUp() override {
    if (!std::filesystem::exists(kPython)) GTEST_SKIP() << kPython << " is not installed";
    test::ChildProcess probe;
    ASSERT_TRUE(probe.start(kPython, {"-c", "import dissononce"}));
    if (probe.wait(30s) != 0) GTEST_SKIP() << "python3-dissononce is not installed (scripts/deps lists it)";
  }

  // Runs the Python initiator with a fresh key against the peer; the exit
  // code and everything it printed.
  std::pair<std::optional<int>, std::string> runInitiator(const test::MacPeer& peer, const core::Keypair& key,
                                                          const std::string& which) {
    // The script gets, in order, the peer's port, the initiator's private key, the responder's
    // public key (both hex) and the name of the scenario to play.
    test::ChildProcess python;
    const std::string script = std::string(ZV_SOURCE_DIR) + "/tests/tools/stream_initiator.py";
    if (!python.start(kPython, {script, std::to_string(peer.port()), core::hexEncode(key.privateKey),
                                core::hexEncode(peer.publicKey()), which})) {
      // With no exit code, the caller's EXPECT_EQ(code, 0) fails and prints this text instead of a
      // transcript.
      return {std::nullopt, "could not start " + script};
    }
    auto code = python.wait(60s);
    return {code, python.fullTranscript()};
  }
};

TEST_F(MacPeerInterop, IndependentInitiatorCompletesTheHandshakeAndTalks) {
  const core::Keypair receiver = core::generateKeypair();
  test::MacPeer peer;
  // The peer accepts only the receiver's key and, once it authenticates, sends a VideoConfig and
  // Stats for the script to check.
  ASSERT_TRUE(peer.start({"--expect", core::hexEncode(receiver.publicKey), "--on-auth",
                          "config 1280 720 60; stats 100 200 3000 60 2"}));
  const auto [code, output] = runInitiator(peer, receiver, "paired");
  EXPECT_EQ(code, 0) << output;
  // The script prints FAIL for a check that did not hold, so a zero exit alone is not taken as
  // success.
  EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;

  // The script's own messages, in order: a frame shown (frameId 5, timestampUs 6), then a scroll
  // of -120 vertical.
  auto auth = peer.waitEvent("authenticated", 30s);
  ASSERT_TRUE(auth) << peer.transcript();
  EXPECT_EQ(test::textField(*auth, "remote"), core::hexEncode(receiver.publicKey));
  auto shown = peer.waitEvent("message", 30s);
  ASSERT_TRUE(shown) << peer.transcript();
  EXPECT_EQ(test::intField(*shown, "frameId"), 5);
  EXPECT_EQ(test::intField(*shown, "timestampUs"), 6);
  auto scroll = peer.waitEvent("message", 30s);
  ASSERT_TRUE(scroll) << peer.transcript();
  EXPECT_EQ(test::intField(*scroll, "vertical"), -120);
  EXPECT_EQ(test::intField(*scroll, "horizontal"), 0);
}

TEST_F(MacPeerInterop, UnexpectedReceiverKeyIsRefused) {
  const core::Keypair expected = core::generateKeypair();
  const core::Keypair stranger = core::generateKeypair();
  test::MacPeer peer;
  ASSERT_TRUE(peer.start({"--expect", core::hexEncode(expected.publicKey), "--on-auth", "config"}));
  const auto [code, output] = runInitiator(peer, stranger, "paired");
  EXPECT_NE(code, 0) << output;  // no VideoConfig comes
  auto refused = peer.waitEvent("refused", 30s);
  ASSERT_TRUE(refused) << peer.transcript();
  // The refusal names the key that was offered, so the hex of the stranger's key must appear in
  // the reason.
  EXPECT_NE(test::textField(*refused, "reason").find(core::hexEncode(stranger.publicKey)), std::string::npos);
  // The refusal has already been seen, so a short wait is enough to show that no authentication
  // follows it.
  EXPECT_FALSE(peer.waitEvent("authenticated", 1s));
}

TEST_F(MacPeerInterop, ResponderBindsThePrologue) {
  const core::Keypair receiver = core::generateKeypair();
  test::MacPeer peer;
  // Started without options; only the script's prologue scenario is exercised.
  ASSERT_TRUE(peer.start({}));
  const auto [code, output] = runInitiator(peer, receiver, "prologue");
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("ok   message 2 refused under another prologue"), std::string::npos) << output;
}

}  // namespace
}  // namespace zorvane::ravozerade
