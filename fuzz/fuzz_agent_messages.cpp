// The agent's handling of what paired peers send: status and sleep notes,
// monitor availability, relayed monitor requests and their answers, audio
// device selection, receiver and audio-stream states, focus and input
// messages, clipboard messages and messages of any other type, with fields of
// any kind and size. One agent runs over a platform of stand-ins (input,
// clipboard, audio, one monitor in memory) for the whole fuzzing run; each
// input plays messages from three peers into its dispatcher, then every peer
// disconnects. Nothing may crash, what the agent keeps of a peer must stay
// within what the messages allow, and a disconnect must forget it.
//
// The input is a list of messages; each starts with a peer byte and a type
// byte (an index into the types below, or any type code), then a field count
// byte and per field a tag choice byte, a value kind byte and the value
// (8 bytes for a number, else a length byte and that many bytes). A type byte
// of 0xFF instead takes a length byte and decodes that many bytes as a whole
// message.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/src/agent/agent_impl.h"
#include "core/src/agent/agent_tags.h"
#include "core/src/input_router/router_messages.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/agent/agent_access.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/display/fake_monitor_backend.h"
#include "zorvane/core/agent_core.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/message.h"

using namespace zorvane;
using namespace zorvane::core;

namespace {

using zorvane::fuzz::check;
using zorvane::fuzz::Reader;

const std::string kPeers[] = {"aaaaaaaa000000000000000000000001", "cccccccc000000000000000000000003",
                              "0000000000000000000000000000000f"};
constexpr const char* kMonitorKey = "0123456789abcdef";

const MsgType kTypes[] = {
    MsgType::Status,          MsgType::WillSleep,        MsgType::AvailabilityDelta, MsgType::AudioSelect,
    MsgType::RavOzeradeState, MsgType::AudioStreamState, MsgType::CommitMonitor,     MsgType::Committed,
    MsgType::ReadInputReq,    MsgType::ReadInputResp,    MsgType::FocusOffer,        MsgType::FocusAccept,
    MsgType::FocusRefuse,     MsgType::FocusActive,      MsgType::FocusRelease,      MsgType::Key,
    MsgType::Pointer,         MsgType::ReleaseAll,       MsgType::ClipOffer,         MsgType::ClipChunk,
    MsgType::Error,
};

// Tags the agent and the router read, and a few they do not.
const uint16_t kTags[] = {agent_tags::kTagName,
                          agent_tags::kTagPlatform,
                          agent_tags::kTagInputReady,
                          agent_tags::kTagAwake,
                          agent_tags::kTagActive,
                          agent_tags::kTagMonitorId,
                          agent_tags::kTagInputCode,
                          agent_tags::kTagAvailability,
                          agent_tags::kTagInput,
                          agent_tags::kTagInputList,
                          agent_tags::kTagAudioDevice,
                          agent_tags::kTagText,
                          router::kTagEpoch,
                          router::kTagReason,
                          router::kTagPage,
                          router::kTagUsage,
                          router::kTagDown,
                          router::kTagDx,
                          router::kTagDy,
                          router::kTagButtons,
                          router::kTagWheel,
                          0,
                          0xFFFF};

struct Receivers {
  std::mutex mutex;
  int calls = 0;
};

struct Fixture {
  std::filesystem::path folder;
  std::unique_ptr<AgentCore> agent;
  Receivers receivers;
};

Fixture* startAgent() {
  auto* fixture = new Fixture;
  char pattern[] = "/tmp/zv-fuzz-agent-XXXXXX";
  check(mkdtemp(pattern) != nullptr);
  fixture->folder = pattern;

  test::FakeBundle bundle = test::makeFakeBundle();
  auto monitors = std::make_unique<test::FakeMonitorBackend>();
  monitors->addMonitor(kMonitorKey, "(vcp(60(0F 11)))");
  monitors->setRegister(kMonitorKey, 0x60, 0x0F);
  bundle.platform.monitor = std::move(monitors);
  AgentOptions options = test::testAgentOptions(fixture->folder / "data");
  options.logToStderr = false;  // the agent's log lines would drown the fuzzer's
  fixture->agent = std::make_unique<AgentCore>(options, std::move(bundle.platform));
  std::string error;
  check(fixture->agent->start(&error));
  Receivers* receivers = &fixture->receivers;
  auto count = [receivers](const std::string&, bool) {
    std::lock_guard lock(receivers->mutex);
    ++receivers->calls;
  };
  fixture->agent->setRavOzeradeStateHandler(count);
  fixture->agent->setAudioStreamStateHandler(count);
  // Stopped before the logger and the other statics it uses go.
  static Fixture* atExit = fixture;
  std::atexit([] {
    atExit->agent->stop();
    atExit->agent.reset();
    std::error_code ignored;
    std::filesystem::remove_all(atExit->folder, ignored);
  });
  return fixture;
}

std::optional<Message> readMessage(Reader& in) {
  const uint8_t typeChoice = in.byte();
  if (typeChoice == 0xFF) return Message::decode(in.bytes(in.byte()));
  const std::size_t typeCount = sizeof(kTypes) / sizeof(kTypes[0]);
  Message m(typeChoice < typeCount ? kTypes[typeChoice] : static_cast<MsgType>(typeChoice),
            static_cast<uint32_t>(in.byte()));
  const int fields = in.byte() % 8;
  for (int i = 0; i < fields; ++i) {
    const uint16_t tag = kTags[in.byte() % (sizeof(kTags) / sizeof(kTags[0]))];
    if (in.byte() & 1) {
      m.setU64(tag, in.u64());
    } else {
      m.setBytes(tag, in.bytes(in.byte()));
    }
  }
  return m;
}

// What the agent keeps of one peer must be what messages can say.
void checkPeerState(const RemotePeerState& peer) {
  for (const auto& [id, monitor] : peer.monitors) {
    check(monitor.availability >= 0 && monitor.availability <= 4);
  }
  for (const auto& [id, inputs] : peer.monitorInputs) check(inputs.size() <= 32);
  for (const auto& [id, name] : peer.monitorNames) check(!name.empty());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // What the agent logs would only slow the run down (and kept log lines
  // make every input look like a leak to the fuzzer).
  Logger::instance().setMinimumLevel(LogLevel::Error + 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* fixture = startAgent();
  AgentCore& agent = *fixture->agent;
  Reader in(data, size);
  for (int messages = 0; !in.done() && messages < 256; ++messages) {
    const std::string& peer = kPeers[in.byte() % 3];
    if (const std::optional<Message> m = readMessage(in)) AgentCoreTestAccess::message(agent, peer, *m);
  }

  const AgentSnapshot snapshot = agent.snapshot();
  for (const auto& [id, peer] : snapshot.remotePeers) checkPeerState(peer);
  for (const std::string& peer : kPeers) AgentCoreTestAccess::disconnected(agent, peer);
  AgentCore::Impl& impl = AgentCoreTestAccess::impl(agent);
  {
    std::lock_guard lock(impl.stateMutex);
    check(impl.peerStates.empty());
  }
  return 0;
}
