// The user's monitor switch, its relay through a peer, the switch-back, and
// what this computer does when a peer asks it to switch or read a monitor.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <future>
#include <thread>

#include "tests/support/agent/monitor_rig.h"
#include "tests/support/log_watch.h"
#include "tests/support/wait_for.h"

namespace zorvane::core {
namespace {

using namespace std::chrono_literals;
using test::MonitorRig;
using test::ScriptedMonitor;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A 16-character key like the identity keys the agent uses; the scripted monitor, the requests and
// the expected journal line all use this same key, while "9999999999999999" stands for a key no
// monitor in the rig has.
constexpr char kDell[] = "0123456789abcdef";
// The peer id used in relays and peer requests; where no name is set for it, messages show its
// first eight characters, "ffeeddcc", as the relay-naming test checks.
constexpr char kMac[] = "ffeeddccbbaa99887766554433221100";

// Builds the scripted DELL the tests start from: its capabilities list inputs 0x0F, 0x11 and 0x12,
// and it shows 0x0F. A switch to 0x11 is therefore a real change, and 0x1B is an input it never
// listed. Each test copies it and changes only the fields it needs.
ScriptedMonitor dell() {
  ScriptedMonitor m;
  m.key = kDell;
  m.name = "DELL U2720Q";
  m.capabilities = "(vcp(60(0F 11 12)))";
  m.input = 0x0F;
  return m;
}

// Each case combines one condition that can refuse a switch with others that would also refuse it,
// so the expected error shows which check wins. For example, with writes off and an unknown key
// the error is kSwitchingDisabled and not kNotActiveHere, so the writes check comes before the
// presence check; an in-flight switch beats both.
TEST(MonitorSwitchThreads, RefusalsComeInTheirOrder) {
  struct Case {
    const char* what;
    bool writes;
    bool inFlight;
    bool activeHere;
    const char* monitor;
    uint16_t input;
    // The switch's error text; an empty string means the call is expected to accept the switch.
    const char* error;  // empty: accepted
  };
  // The last case passes 0x010F: only the low byte, 0x0F, is checked against the listed inputs, so
  // it is accepted like 0x0F would be.
  const Case cases[] = {
      {"in flight beats everything", false, true, true, kDell, 0x11, kSwitchInProgress},
      {"writes off, active here", false, false, true, kDell, 0x11, kSwitchingDisabled},
      {"writes off, active nowhere", false, false, false, "9999999999999999", 0x11, kSwitchingDisabled},
      {"writes on, active nowhere", true, false, false, "9999999999999999", 0x11, kNotActiveHere},
      {"present but not answering here", true, false, false, kDell, 0x11, kNotActiveHere},
      {"an input the monitor never listed", true, false, true, kDell, 0x1B, kInputNotReported},
      {"a listed input", true, false, true, kDell, 0x11, ""},
      {"a vendor high byte is ignored", true, false, true, kDell, 0x010F, ""},
  };
  // Every case gets a fresh rig, so neither an accepted switch nor a forced state carries over
  // into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MonitorRig rig;
    ScriptedMonitor m = dell();
    m.answers = c.activeHere;
    rig.monitors.add(m);
    rig.startActive();
    rig.worker.stop();  // nothing runs from here: the record stays as the call left it
    rig.writesAllowed = c.writes;
    // Sets the state straight in the worker's record to stand for a switch-back still running,
    // without any task having to run.
    if (c.inFlight) {
      rig.worker.withState([](MonitorWorkerState& s) { s.switchStatus.state = MonitorSwitchState::switchingBack; });
    }
    // A sentinel value: an accepted call must leave the error string as it found it, and a refused
    // call must overwrite it with exactly the expected text.
    std::string error = "untouched";
    const bool accepted = rig.switcher.switchMonitorInput(c.monitor, c.input, error);
    EXPECT_EQ(accepted, std::string(c.error).empty());
    EXPECT_EQ(error, accepted ? std::string("untouched") : std::string(c.error));
  }
}

// A capabilities string with no input list under VCP 60 leaves only the current input known. The
// switcher then does not check the requested input, so 0x1B is accepted here while the table above
// refuses it for a monitor that does list its inputs.
TEST(MonitorSwitchThreads, OneKnownInputAcceptsAnyInput) {
  MonitorRig rig;
  ScriptedMonitor m = dell();
  m.capabilities = "(vcp(10))";  // only the current input is known
  rig.monitors.add(m);
  rig.startActive();
  std::string error;
  EXPECT_TRUE(rig.switcher.switchMonitorInput(kDell, 0x1B, error)) << error;
}

// Runs a full local switch from 0x0F to 0x11 and checks both the record it leaves and the log
// lines it writes.
TEST(MonitorSwitchThreads, LocalSwitchIsVerifiedAndRecorded) {
  test::LogWatch log;
  MonitorRig rig;
  rig.monitors.add(dell());
  rig.startActive();
  std::string error;
  // The monitor holds the write, so the switch is surely still in flight
  // when the second call comes.
  rig.monitors.holdWrites(true);
  // Accepting returns at once; the write itself runs later on the worker, where the monitor holds
  // it.
  ASSERT_TRUE(rig.switcher.switchMonitorInput(kDell, 0x11, error)) << error;
  // Waits up to 10000 for the held write to reach the monitor, so the switch is known to be in
  // flight before the second call is made.
  ASSERT_TRUE(rig.monitors.waitForHeldWrite(10000));
  // A second call while the first is in flight is refused.
  EXPECT_FALSE(rig.switcher.switchMonitorInput(kDell, 0x12, error));
  EXPECT_EQ(error, kSwitchInProgress);
  // Releasing the held write lets the first switch run to the end, which the settled record below
  // shows.
  rig.monitors.holdWrites(false);

  // settled() waits for the switch to leave its in-flight state and returns the record as it then
  // stands.
  const MonitorSwitchStatus st = rig.settled();
  EXPECT_EQ(st.state, MonitorSwitchState::switched);
  EXPECT_EQ(st.monitorId, kDell);
  EXPECT_EQ(st.monitorName, "DELL U2720Q");
  // fromInput is the input the monitor showed before the write, and finalInput is the one it
  // reports afterwards.
  EXPECT_EQ(st.fromInput, 0x0F);
  EXPECT_EQ(st.toInput, 0x11);
  EXPECT_EQ(st.finalInput, 0x11);
  EXPECT_EQ(st.result, "writable_verified");
  EXPECT_GT(st.startedMs, 0);
  EXPECT_EQ(rig.monitors.input(kDell), 0x11);
  // The log lines carry the monitor's name and both inputs in hex; the third argument narrows the
  // search to the "monitor" category.
  EXPECT_TRUE(log.waitFor("USER SWITCH: DELL U2720Q 0x0F -> 0x11", test::kOutcomeWait, "monitor"));
  EXPECT_TRUE(
      log.waitFor("USER SWITCH result: writable_verified: Verified: monitor now reports 0x11.", test::kOutcomeWait));
  // The switch asked for a pass right after it.
  EXPECT_TRUE(test::waitFor([&] { return rig.passes() >= 3; }, 10s));
}

// landsOn maps a written input to the input the scripted monitor actually ends up on, and
// answersOn lists the inputs on which it still answers this cable. In the first case it answers
// only on 0x0F, so after the write of 0x11 it goes silent and the switch is accepted but
// unverified. In the second, 0x11 lands on 0x0F, so the write is sent but unconfirmed. In the
// third, 0x11 lands on 0x12, so the switch fails and 0x0F is written back.
TEST(MonitorSwitchThreads, OutcomesOfTheLocalWrite) {
  struct Case {
    const char* what;
    std::map<uint16_t, uint16_t> landsOn;
    std::vector<uint16_t> answersOn;
    MonitorSwitchState state;
    const char* result;
    const char* messageStart;
    const char* messageEnd;
    uint16_t endsOn;
  };
  const Case cases[] = {
      {"switched away, the monitor stops answering", {}, {0x0F}, MonitorSwitchState::switched,
       "write_accepted_unverified", "Unverified: ", "Check the screen.", 0x11},
      {"accepted but still on the old input", {{0x11, 0x0F}}, {}, MonitorSwitchState::switched, "sent_unconfirmed",
       "Command accepted. The monitor still reports 0x0F over this cable, which some monitors do after switching "
       "away, so Zorvane cannot confirm it. Check the screen.",
       "", 0x0F},
      {"ended on a third input: put back", {{0x11, 0x12}}, {}, MonitorSwitchState::switchFailed, "write_failed",
       "Not switched: monitor still reports 0x12", " The original input was restored.", 0x0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MonitorRig rig;
    ScriptedMonitor m = dell();
    m.landsOn = c.landsOn;
    m.answersOn = c.answersOn;
    rig.monitors.add(m);
    rig.startActive();
    std::string error;
    ASSERT_TRUE(rig.switcher.switchMonitorInput(kDell, 0x11, error)) << error;
    const MonitorSwitchStatus st = rig.settled();
    EXPECT_EQ(st.state, c.state);
    EXPECT_EQ(st.result, c.result);
    EXPECT_THAT(st.message, StartsWith(c.messageStart));
    EXPECT_THAT(st.message, EndsWith(c.messageEnd));
    // endsOn is the input the monitor shows at the end: 0x11 when the write took, 0x0F when it
    // never moved or was put back.
    EXPECT_EQ(rig.monitors.input(kDell), c.endsOn);
  }
}

// The same race is run for both paths. With the monitor answering, the switch goes out locally;
// with it silent and a relay peer set, it goes through the peer. Stopping the worker keeps the
// accepted switch in flight, so the losing caller must see it.
TEST(MonitorSwitchThreads, TwoCallersAtOnceExactlyOneIsAccepted) {
  for (const bool relayed : {false, true}) {
    SCOPED_TRACE(relayed ? "relayed" : "local");
    MonitorRig rig;
    ScriptedMonitor m = dell();
    m.answers = !relayed;
    rig.monitors.add(m);
    rig.setRelayPeer(kDell, RelayPeer{kMac, 0x0F});
    rig.startActive();
    rig.worker.stop();  // accepted switches stay in flight
    // Thirty rounds give the two threads many chances to interleave. Each round resets the record
    // to its default, idle state, so the next round starts with no switch in flight.
    for (int round = 0; round < 30; ++round) {
      rig.worker.withState([](MonitorWorkerState& s) { s.switchStatus = MonitorSwitchStatus{}; });
      // The barrier releases both threads together, so the two calls overlap as closely as the
      // scheduler allows.
      std::barrier start(2);
      std::atomic<int> accepted{0};
      std::string errors[2];
      std::thread callers[2];
      for (int i = 0; i < 2; ++i) {
        callers[i] = std::thread([&, i] {
          start.arrive_and_wait();
          if (rig.switcher.switchMonitorInput(kDell, 0x11, errors[i])) ++accepted;
        });
      }
      for (std::thread& t : callers) t.join();
      ASSERT_EQ(accepted.load(), 1) << round;
      // The winner's error string stays empty, so whichever string is not empty must hold
      // kSwitchInProgress.
      EXPECT_EQ(errors[0].empty() ? errors[1] : errors[0], kSwitchInProgress);
    }
  }
}

// reply is the peer's answer: nothing at all, or a Committed message with an optional success flag
// under tag 22 and an optional text under tag 91. The cases show how each combination turns into
// the record's state, result and message. A reply that has no tag 22 counts as a refusal.
TEST(MonitorSwitchThreads, RelayOutcomes) {
  struct Case {
    const char* what;
    std::optional<std::pair<std::optional<bool>, std::optional<std::string>>> reply;  // none: no answer
    MonitorSwitchState state;
    const char* result;
    const char* message;
  };
  const Case cases[] = {
      {"success without a text", std::pair{std::optional<bool>(true), std::optional<std::string>()},
       MonitorSwitchState::switched, "relayed", "Via Mac: Switch command sent via Mac."},
      {"success with the peer's text", std::pair{std::optional<bool>(true), std::optional<std::string>("Verified.")},
       MonitorSwitchState::switched, "relayed", "Via Mac: Verified."},
      {"refused with writes off there",
       std::pair{std::optional<bool>(false), std::optional<std::string>(kWritesDisabledHere)},
       MonitorSwitchState::switchFailed, "relay_failed", "Via Mac: monitor writes are disabled on this computer"},
      {"refused without a text", std::pair{std::optional<bool>(false), std::optional<std::string>()},
       MonitorSwitchState::switchFailed, "relay_failed", "Via Mac: Rejected by Mac."},
      {"a reply without tag 22 is a failure", std::pair{std::optional<bool>(), std::optional<std::string>()},
       MonitorSwitchState::switchFailed, "relay_failed", "Via Mac: Rejected by Mac."},
      {"no answer", std::nullopt, MonitorSwitchState::switchFailed, "relay_failed",
       "Via Mac: Mac did not answer within 1 s."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::LogWatch log;
    MonitorRig rig;
    // A relay timeout of one second keeps the no-answer case short, and it is also the "1 s" that
    // appears in that case's message.
    rig.switcher.relayTimeoutMs = 1000;
    ScriptedMonitor m = dell();
    m.answers = false;  // present here, but the monitor shows another computer
    rig.monitors.add(m);
    // The second field is the input the peer announced for the monitor; the record's fromInput
    // takes it from there, because this computer cannot read the monitor itself.
    rig.setRelayPeer(kDell, RelayPeer{kMac, 0x11});
    rig.setPeerName(kMac, "Mac");
    std::vector<Message> requests;
    rig.setPeerAnswer([&](const std::string& peer, const Message& request) -> std::optional<Message> {
      EXPECT_EQ(peer, kMac);
      requests.push_back(request);
      if (!c.reply) return std::nullopt;
      Message reply(MsgType::Committed, request.id);
      // Tag 22 carries success as 1 or 0, and is set only when the case gives a flag.
      if (c.reply->first) reply.setU64(22, *c.reply->first ? 1 : 0);
      if (c.reply->second) reply.setString(91, *c.reply->second);
      return reply;
    });
    rig.startActive();
    rig.writesAllowed = false;  // the peer applies its own permission
    std::string error;
    ASSERT_TRUE(rig.switcher.switchMonitorInput(kDell, 0x12, error)) << error;
    const MonitorSwitchStatus st = rig.settled();
    EXPECT_EQ(st.state, c.state);
    EXPECT_EQ(st.result, c.result);
    EXPECT_EQ(st.message, c.message);
    EXPECT_EQ(st.fromInput, 0x11);  // as the peer announced it
    EXPECT_EQ(st.toInput, 0x12);
    EXPECT_EQ(st.monitorName, "DELL U2720Q");
    // A relayed switch never records a final input, because this computer read nothing back from
    // the monitor.
    EXPECT_FALSE(st.finalInput.has_value());
    ASSERT_EQ(requests.size(), 1u);
    // The relay sends exactly one CommitMonitor request, with the monitor key under tag 51 and the
    // target input under tag 52.
    EXPECT_EQ(requests[0].type, MsgType::CommitMonitor);
    EXPECT_EQ(requests[0].getString(51), kDell);
    EXPECT_EQ(requests[0].getU64(52), 0x12u);
    EXPECT_TRUE(log.waitFor("USER RELAY SWITCH via Mac: DELL U2720Q -> 0x12", test::kOutcomeWait, "monitor"));
    EXPECT_TRUE(
        log.waitFor(std::string("USER RELAY SWITCH result: ") + c.result + ": " + c.message, test::kOutcomeWait));
    // Once the relay ends, whether it was answered or timed out, no reply slot is left waiting in
    // pending.
    EXPECT_EQ(rig.pending.waiting(), 0u);
  }
}

// No monitor is added, so the switcher has no name for it and falls back to the first eight
// characters of the key. The peer has no name either, and its announced input is 0, which becomes
// fromInput.
TEST(MonitorSwitchThreads, RelayNamesAnUnnamedPeerAndMonitorByTheirIds) {
  MonitorRig rig;
  rig.setRelayPeer(kDell, RelayPeer{kMac, 0});
  // The peer answers only once the test has read the relay in flight, so the
  // answer cannot overtake that read.
  std::promise<void> asked;
  std::promise<void> answer;
  std::shared_future<void> mayAnswer = answer.get_future().share();
  // The answer callback signals that the request arrived, then blocks until the test allows it to
  // answer. This keeps the "Relaying..." message in place while the test reads it.
  rig.setPeerAnswer([&asked, mayAnswer](const std::string&, const Message& request) -> std::optional<Message> {
    asked.set_value();
    mayAnswer.wait();
    return makeCommitted(request.id, true, "done");
  });
  // start() rather than startActive(): no monitor is scripted, so there is no pass to wait for
  // before switching.
  rig.worker.start();
  std::string error;
  ASSERT_TRUE(rig.switcher.switchMonitorInput(kDell, 0x11, error)) << error;
  ASSERT_EQ(asked.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(rig.status().message, "Relaying DDC command via ffeeddcc...");
  answer.set_value();
  const MonitorSwitchStatus st = rig.settled();
  EXPECT_EQ(st.monitorName, "01234567");
  EXPECT_EQ(st.message, "Via ffeeddcc: done");
  EXPECT_EQ(st.fromInput, 0);
}

// A switcher built without a worker has nowhere to run a switch. It refuses with kNoMonitorWorker
// before asking the peer anything, as the request count of zero shows. It leaves no in-flight
// state behind, so the idle wait succeeds at once, and it has nothing recorded to switch back.
TEST(MonitorSwitchThreads, WithoutAWorkerARelayIsRefusedAtOnce) {
  std::atomic<int> requests{0};
  MonitorAgentLinks links;
  links.writesAllowed = [] { return true; };
  links.findRelayPeer = [](const std::string&) { return std::optional<RelayPeer>(RelayPeer{kMac, 0x0F}); };
  links.requestReply = [&](const std::string&, Message, int64_t) {
    ++requests;
    return std::optional<Message>();
  };
  MonitorSwitcher switcher(nullptr, nullptr, nullptr, links);
  std::string error;
  EXPECT_FALSE(switcher.switchMonitorInput(kDell, 0x11, error));
  EXPECT_EQ(error, kNoMonitorWorker);
  EXPECT_EQ(requests.load(), 0);
  EXPECT_TRUE(switcher.waitMonitorSwitchIdle(1000));  // nothing is left "switching"
  EXPECT_FALSE(switcher.revertMonitorInput(error));
  EXPECT_EQ(error, kNothingToSwitchBack);
}

// Works through the switch-back from start to end: refused before any switch and while a switch is
// still in flight; refused with writes off; then held in flight, repeated on the input it already
// shows, and finally tried with the monitor unplugged.
TEST(MonitorSwitchThreads, SwitchBack) {
  test::LogWatch log;
  MonitorRig rig;
  rig.monitors.add(dell());
  rig.startActive();
  std::string error;
  EXPECT_FALSE(rig.switcher.revertMonitorInput(error));  // before any switch
  EXPECT_EQ(error, kNothingToSwitchBack);

  rig.worker.stop();
  // Its worker is stopped after the pass, so the switch it accepts never finishes, and a
  // switch-back asked for meanwhile is refused the same way as one asked for before any switch.
  MonitorRig idle;  // a switch still in flight cannot be switched back
  idle.monitors.add(dell());
  idle.startActive();
  idle.worker.stop();
  ASSERT_TRUE(idle.switcher.switchMonitorInput(kDell, 0x11, error)) << error;
  EXPECT_FALSE(idle.switcher.revertMonitorInput(error));
  EXPECT_EQ(error, kNothingToSwitchBack);

  MonitorRig live;
  live.monitors.add(dell());
  live.startActive();
  ASSERT_TRUE(live.switcher.switchMonitorInput(kDell, 0x11, error)) << error;
  ASSERT_EQ(live.settled().state, MonitorSwitchState::switched);

  // With writes turned off since, the switch-back writes nothing.
  live.writesAllowed = false;
  // The write count before the refused switch-back; it is compared again after the later
  // switch-backs.
  const int writes = live.monitors.count("write");
  EXPECT_FALSE(live.switcher.revertMonitorInput(error));
  EXPECT_EQ(error, kSwitchingDisabled);
  // A refused switch-back leaves the earlier record untouched, and it still reads switched.
  EXPECT_EQ(live.status().state, MonitorSwitchState::switched);
  live.writesAllowed = true;

  // The monitor holds the write, so the switch-back is surely in flight
  // when its state is read.
  live.monitors.holdWrites(true);
  ASSERT_TRUE(live.switcher.revertMonitorInput(error)) << error;
  ASSERT_TRUE(live.monitors.waitForHeldWrite(10000));
  EXPECT_EQ(live.status().state, MonitorSwitchState::switchingBack);
  // toInput still shows the original switch's target while the switch-back runs; the switch-back's
  // own target, 0x0F, shows up in finalInput once it has settled.
  EXPECT_EQ(live.status().toInput, 0x11);  // kept until the task ends
  live.monitors.holdWrites(false);
  MonitorSwitchStatus st = live.settled();
  EXPECT_EQ(st.state, MonitorSwitchState::switchedBack);
  // The switch-back writes the input recorded as fromInput of the switch, 0x0F, and verifies that
  // the monitor reports it.
  EXPECT_EQ(st.finalInput, 0x0F);
  EXPECT_EQ(st.result, "writable_verified");
  EXPECT_EQ(live.monitors.input(kDell), 0x0F);
  EXPECT_EQ(live.monitors.count("write"), writes + 1);
  EXPECT_TRUE(log.waitFor("USER SWITCH BACK: DELL U2720Q -> 0x0F", test::kOutcomeWait, "monitor"));
  EXPECT_TRUE(log.waitFor("USER SWITCH BACK result: writable_verified: ", test::kOutcomeWait, "monitor"));

  // Again, on the input it already shows: the write still goes out.
  ASSERT_TRUE(live.switcher.revertMonitorInput(error)) << error;
  EXPECT_EQ(live.settled().state, MonitorSwitchState::switchedBack);
  EXPECT_EQ(live.monitors.count("write"), writes + 2);

  // Unplugged: nothing to write to.
  live.monitors.edit(kDell, [](ScriptedMonitor& m) { m.plugged = false; });
  ASSERT_TRUE(live.switcher.revertMonitorInput(error)) << error;
  st = live.settled();
  EXPECT_EQ(st.state, MonitorSwitchState::switchBackFailed);
  EXPECT_EQ(st.result, "not_tested");
  EXPECT_FALSE(st.finalInput.has_value());
  EXPECT_THAT(st.message, EndsWith("(choose 0x0F)."));
}

// Answers CommitMonitor and ReadInputReq messages as a peer would send them. The rig holds the
// DELL and a second monitor whose DDC channel is off. Each reply must go back to the asking peer
// with the request's id.
TEST(MonitorSwitchThreads, PeerRequestsAreAnsweredWithTheirIds) {
  MonitorRig rig;
  rig.monitors.add(dell());
  ScriptedMonitor blind;
  blind.key = "2222222222222222";
  blind.ddcChannel = false;
  rig.monitors.add(blind);
  rig.startActive();

  struct Case {
    const char* what;
    bool writes;
    const char* key;
    uint64_t input;
    bool success;
    const char* text;
    uint16_t endsOn;
  };
  const Case cases[] = {
      {"writes off here", false, kDell, 0x11, false, kWritesDisabledHere, 0x0F},
      {"a monitor this computer never saw", true, "9999999999999999", 0x11, false, kNotConnectedHere, 0x0F},
      {"only the low 16 bits count", true, kDell, 0x1000F, true, "Verified: monitor now reports 0x0F.", 0x0F},
      {"a verified switch", true, kDell, 0x11, true, "Verified: monitor now reports 0x11.", 0x11},
  };
  // Each request takes the next id, so the reply's id proves it answers this request and not an
  // earlier one.
  uint32_t id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.writesAllowed = c.writes;
    // The write and sent counts taken before each request let the checks look only at what this
    // request caused.
    const int writes = rig.monitors.count("write");
    const std::size_t sent = rig.sent().size();
    Message request(MsgType::CommitMonitor, ++id);
    request.setString(51, c.key);
    request.setU64(52, c.input);
    rig.switcher.onCommitMonitor(kMac, request);
    // The reply is sent from the worker, not inside onCommitMonitor, so the test waits until one
    // more message has gone out.
    ASSERT_TRUE(rig.waitSent(sent + 1));
    const auto [to, reply] = rig.sent().back();
    EXPECT_EQ(to, kMac);
    EXPECT_EQ(reply.type, MsgType::Committed);
    EXPECT_EQ(reply.id, id);
    EXPECT_EQ(reply.getBool(22), c.success);
    EXPECT_EQ(reply.getString(91), c.text);
    EXPECT_EQ(rig.monitors.input(kDell), c.endsOn);
    // A refused request must not touch the monitor: the write count stays where it was.
    if (!c.success) {
      EXPECT_EQ(rig.monitors.count("write"), writes);
    }
  }
  // The low-16-bit case journals a write of 0x0F, in decimal 15, to VCP code 0x60, in decimal 96,
  // showing that the high bits were dropped before the write.
  EXPECT_THAT(rig.monitors.journal(), ::testing::Contains("write 0123456789abcdef 96 15"));

  // Reads: a value only when the monitor answers over its own channel.
  const std::pair<const char*, std::optional<uint64_t>> reads[] = {
      {kDell, 0x11}, {"2222222222222222", std::nullopt}, {"9999999999999999", std::nullopt}};
  // The last commit case left the DELL on 0x11, which is the value its read must return. The blind
  // monitor and the unknown key both get no value.
  for (const auto& [key, value] : reads) {
    const std::size_t sent = rig.sent().size();
    Message request(MsgType::ReadInputReq, ++id);
    request.setString(51, key);
    rig.switcher.onReadInputReq(kMac, request);
    ASSERT_TRUE(rig.waitSent(sent + 1));
    const Message reply = rig.sent().back().second;
    EXPECT_EQ(reply.type, MsgType::ReadInputResp);
    EXPECT_EQ(reply.id, id);
    EXPECT_EQ(reply.getU64(61), value) << key;
    if (!value) {
      // A reply without a value carries no fields at all, not a zero under tag 61.
      EXPECT_TRUE(reply.fields.empty());
    }
  }
}

// Without a worker, both kinds of peer request are answered at once through links.send. The commit
// is refused with kWritesDisabledHere even though writesAllowed returns true, and the read is
// answered empty.
TEST(MonitorSwitchThreads, WithoutAWorkerPeerRequestsAreRefusedAtOnce) {
  std::vector<std::pair<std::string, Message>> sent;
  MonitorAgentLinks links;
  links.writesAllowed = [] { return true; };
  links.send = [&](const std::string& peer, Message m) { sent.emplace_back(peer, std::move(m)); };
  MonitorSwitcher switcher(nullptr, nullptr, nullptr, links);
  Message commit(MsgType::CommitMonitor, 7);
  commit.setString(51, kDell);
  commit.setU64(52, 0x11);
  switcher.onCommitMonitor(kMac, commit);
  Message read(MsgType::ReadInputReq, 8);
  read.setString(51, kDell);
  switcher.onReadInputReq(kMac, read);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].second.id, 7u);
  EXPECT_EQ(sent[0].second.getBool(22), false);
  EXPECT_EQ(sent[0].second.getString(91), kWritesDisabledHere);
  EXPECT_EQ(sent[1].second.id, 8u);
  EXPECT_TRUE(sent[1].second.fields.empty());
}

// The announcement the worker broadcast last for the monitor, if any.
std::optional<int64_t> lastAnnouncedState(const MonitorRig& rig, const std::string& key) {
  // Goes through every broadcast in order and keeps the tag 60 value of the last one for this key,
  // or 0 if that tag is missing. The result is nullopt if no broadcast named the key. The tests
  // read 1 while this computer reaches the monitor and 2 once it has lost it.
  std::optional<int64_t> state;
  for (const Message& m : rig.broadcasts()) {
    if (m.getString(51) == key) state = static_cast<int64_t>(m.getU64(60).value_or(0));
  }
  return state;
}

// Answers a read request with the request's id. Tag 61 is set only when there is a value, so
// nullopt gives an empty reply, like a peer that could not read the monitor.
Message readReply(const Message& request, std::optional<uint16_t> value) {
  Message reply(MsgType::ReadInputResp, request.id);
  if (value) reply.setU64(61, *value);
  return reply;
}

// The monitor answers this cable only on 0x0F, so after the write of 0x11 it cannot be read here.
// Verification then asks the peer that shares the monitor. A 50 ms peer read timeout keeps the
// silent case short.
TEST(MonitorSwitchThreads, ASwitchAwayIsVerifiedByThePeerTheMonitorNowShows) {
  struct Case {
    const char* what;
    // How the peer answers a read: the monitor's input, nothing read, or no
    // answer at all.
    enum { reads, cannotRead, silent } peer;
    const char* result;
    const char* message;
  };
  const Case cases[] = {
      {"the peer reads the new input", Case::reads, "writable_verified", "Verified: monitor now reports 0x11 to Mac."},
      {"the peer cannot read it either", Case::cannotRead, "write_accepted_unverified", "Unverified: "},
      {"the peer does not answer", Case::silent, "write_accepted_unverified", "Unverified: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MonitorRig rig;
    ScriptedMonitor m = dell();
    m.answersOn = {0x0F};  // silent here once it shows another input
    rig.monitors.add(m);
    rig.setSharingPeers(kDell, {kMac});
    rig.setPeerName(kMac, "Mac");
    rig.switcher.peerReadTimeoutMs = 50;
    std::atomic<int> asked{0};
    rig.setPeerAnswer([&](const std::string&, const Message& request) -> std::optional<Message> {
      // Only read requests are answered; any other request gets no reply.
      if (request.type != MsgType::ReadInputReq) return std::nullopt;
      ++asked;
      if (c.peer == Case::silent) return std::nullopt;
      // The reads case returns the input the monitor shows at the moment of asking, so it reports
      // 0x11 only once the write has landed.
      return readReply(request, c.peer == Case::reads ? std::optional<uint16_t>(rig.monitors.input(kDell))
                                                       : std::nullopt);
    });
    rig.startActive();
    ASSERT_EQ(lastAnnouncedState(rig, kDell), 1);
    std::string error;
    ASSERT_TRUE(rig.switcher.switchMonitorInput(kDell, 0x11, error)) << error;
    const MonitorSwitchStatus st = rig.settled();
    EXPECT_EQ(st.state, MonitorSwitchState::switched);
    EXPECT_EQ(st.result, c.result);
    EXPECT_THAT(st.message, StartsWith(c.message));
    if (c.peer == Case::reads) {
      EXPECT_EQ(st.finalInput, 0x11);
    }
    // A peer that missed its time is not asked again during the switch.
    if (c.peer == Case::silent) {
      // A silent peer is asked once and then left alone. A peer that answers without a value is
      // asked again, so it is asked more than once.
      EXPECT_EQ(asked.load(), 1);
    } else if (c.peer == Case::cannotRead) {
      EXPECT_GT(asked.load(), 1);
    }
    // This computer has lost the monitor, and says so at once rather than
    // after two passes.
    EXPECT_EQ(lastAnnouncedState(rig, kDell), 2);
    // Local presence is downgraded too: the monitor is still seen here, but without a DDC answer.
    rig.worker.withState([](MonitorWorkerState& s) {
      EXPECT_EQ(s.presence.at(kDell).state, display::PresenceState::presentNoDdc);
    });
  }
}

// The peer takes the relay and switches the monitor but never answers. The 20000 ms relay timeout
// means the relay can only settle this early if this cable reads 0x11, the one input on which the
// monitor answers here. The switch settles as relayed and verified without any local write.
TEST(MonitorSwitchThreads, ARelayEndsVerifiedOnceThisCableReadsTheNewInput) {
  test::LogWatch log;
  MonitorRig rig;
  rig.switcher.relayTimeoutMs = 20000;
  ScriptedMonitor m = dell();
  m.answersOn = {0x11};  // this computer's input: silent while the monitor shows 0x0F
  rig.monitors.add(m);
  rig.setRelayPeer(kDell, RelayPeer{kMac, 0x0F});
  rig.setPeerName(kMac, "Mac");
  // The peer switches the monitor and is still verifying on its side: its
  // answer has not come when this cable already reads the new input.
  rig.setPeerAnswer([&](const std::string&, const Message& request) -> std::optional<Message> {
    // The peer's side of the switch: the monitor moves to 0x11 as soon as the commit request
    // arrives.
    if (request.type == MsgType::CommitMonitor) rig.monitors.edit(kDell, [](ScriptedMonitor& s) { s.input = 0x11; });
    return std::nullopt;
  });
  rig.startActive();
  // 2 at the start because the monitor shows 0x0F and is silent on this cable.
  ASSERT_EQ(lastAnnouncedState(rig, kDell), 2);
  std::string error;
  ASSERT_TRUE(rig.switcher.switchMonitorInput(kDell, 0x11, error)) << error;
  const MonitorSwitchStatus st = rig.settled();
  EXPECT_EQ(st.state, MonitorSwitchState::switched);
  EXPECT_EQ(st.result, "relayed");
  EXPECT_EQ(st.message, "Via Mac: Verified: monitor now reports 0x11 to this computer.");
  EXPECT_EQ(rig.pending.waiting(), 0u);  // the peer's late answer finds no slot
  EXPECT_EQ(rig.monitors.count("write"), 0);
  EXPECT_EQ(lastAnnouncedState(rig, kDell), 1);  // at once: this computer has it now
  EXPECT_TRUE(log.waitFor("USER RELAY SWITCH result: relayed: Via Mac: Verified: ", test::kOutcomeWait, "monitor"));
}

// Two stale views. In the first, the monitor was active here at the last pass but has gone silent
// since; the switch asks the sharing peer to read it and then relays there, with no local write.
// In the second, the named relay peer refuses because it no longer gets an answer, while the
// monitor now answers here, so this computer writes the input itself.
TEST(MonitorSwitchThreads, ASwitchOnAStaleViewGoesWhereTheMonitorAnswersNow) {
  // Active here by the last passes, but a peer has switched the monitor away
  // since: the local path finds it silent and relays through the peer that
  // reads it.
  {
    SCOPED_TRACE("stale here");
    MonitorRig rig;
    rig.monitors.add(dell());
    rig.setSharingPeers(kDell, {kMac});
    rig.setPeerName(kMac, "Mac");
    std::vector<MsgType> asked;
    rig.setPeerAnswer([&](const std::string&, const Message& request) -> std::optional<Message> {
      asked.push_back(request.type);
      if (request.type == MsgType::ReadInputReq) return readReply(request, 0x12);
      return makeCommitted(request.id, true, "Verified: monitor now reports 0x11.");
    });
    rig.startActive();
    // Made silent after the passes that marked it active, so the switcher's view is out of date
    // when the switch is asked for.
    rig.monitors.edit(kDell, [](ScriptedMonitor& s) { s.answers = false; });
    std::string error;
    ASSERT_TRUE(rig.switcher.switchMonitorInput(kDell, 0x11, error)) << error;
    const MonitorSwitchStatus st = rig.settled();
    EXPECT_EQ(st.state, MonitorSwitchState::switched);
    EXPECT_EQ(st.result, "relayed");
    EXPECT_EQ(st.message, "Via Mac: Verified: monitor now reports 0x11.");
    // Exactly one read and then one commit, in that order; the peer's read of 0x12 tells the
    // switcher that the monitor is reachable through it.
    EXPECT_EQ(asked, (std::vector<MsgType>{MsgType::ReadInputReq, MsgType::CommitMonitor}));
    EXPECT_EQ(rig.monitors.count("write"), 0);
    EXPECT_EQ(lastAnnouncedState(rig, kDell), 2);
  }
  // The peer the view named active has lost the monitor since: it refuses,
  // and this computer, which reads it now, switches it itself.
  {
    SCOPED_TRACE("stale on the peer");
    MonitorRig rig;
    ScriptedMonitor m = dell();
    m.answers = false;
    rig.monitors.add(m);
    rig.setRelayPeer(kDell, RelayPeer{kMac, 0x11});
    rig.setPeerName(kMac, "Mac");
    rig.setPeerAnswer([&](const std::string&, const Message& request) -> std::optional<Message> {
      // While refusing, the peer makes the monitor answer here, standing for the monitor having
      // moved to this computer's input.
      rig.monitors.edit(kDell, [](ScriptedMonitor& s) { s.answers = true; });
      return makeCommitted(request.id, false, display::kRefusedNoDdcAnswer);
    });
    rig.startActive();
    std::string error;
    ASSERT_TRUE(rig.switcher.switchMonitorInput(kDell, 0x11, error)) << error;
    const MonitorSwitchStatus st = rig.settled();
    EXPECT_EQ(st.state, MonitorSwitchState::switched);
    EXPECT_EQ(st.result, "writable_verified");
    EXPECT_EQ(st.message, "Verified: monitor now reports 0x11.");
    EXPECT_EQ(rig.monitors.input(kDell), 0x11);
    EXPECT_EQ(lastAnnouncedState(rig, kDell), 1);
  }
}

// The relay peer never answers, so the relay waits out its 3000 ms. A read request that arrives
// meanwhile for the second monitor is still answered while the switch is in flight. The relay then
// settles as failed.
TEST(MonitorSwitchThreads, APeersReadIsAnsweredWhileARelayWaits) {
  MonitorRig rig;
  rig.switcher.relayTimeoutMs = 3000;
  ScriptedMonitor m = dell();
  m.answersOn = {0x11};  // silent here while the monitor shows 0x0F
  rig.monitors.add(m);
  // A second monitor with every other field left at its default; it answers and shows 0x12.
  rig.monitors.add(ScriptedMonitor{.key = "2222222222222222", .input = 0x12});
  rig.setRelayPeer(kDell, RelayPeer{kMac, 0x0F});
  rig.setPeerAnswer([](const std::string&, const Message&) -> std::optional<Message> { return std::nullopt; });
  rig.startActive();
  std::string error;
  ASSERT_TRUE(rig.switcher.switchMonitorInput(kDell, 0x11, error)) << error;
  // One waiting slot means the relay request has gone out and is now waiting for its reply.
  ASSERT_TRUE(test::waitFor([&] { return rig.pending.waiting() == 1; }, test::kOutcomeWait));
  Message read(MsgType::ReadInputReq, 9);
  read.setString(51, "2222222222222222");
  rig.switcher.onReadInputReq(kMac, read);
  ASSERT_TRUE(rig.waitSent(1));
  EXPECT_EQ(rig.status().state, MonitorSwitchState::switching);  // answered before the relay ended
  EXPECT_EQ(rig.sent().at(0).second.getU64(61), 0x12u);
  EXPECT_EQ(rig.settled().state, MonitorSwitchState::switchFailed);
}

// Each peer has a bound on how many of its requests wait at once. Mac sends 100 requests while the
// worker is blocked, and only the bound is served. The second peer's three requests are all
// served, and the drop is logged once, for Mac only.
TEST(MonitorSwitchThreads, APeersRequestsBeyondTheBoundAreDroppedAndLoggedOnce) {
  test::LogWatch log;
  MonitorRig rig;
  rig.monitors.add(dell());
  rig.startActive();
  rig.writesAllowed = false;  // CommitMonitor is answered without touching the monitor
  // The worker is busy while the requests pour in.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The posted task blocks the worker until release, so every request below queues instead of
  // being served.
  rig.worker.post([released] { released.wait(); });
  constexpr char kOther[] = "0011223344556677";
  uint32_t id = 0;
  for (int i = 0; i < 50; ++i) {
    Message read(MsgType::ReadInputReq, ++id);
    read.setString(51, kDell);
    rig.switcher.onReadInputReq(kMac, read);
    Message commit(MsgType::CommitMonitor, ++id);
    commit.setString(51, kDell);
    commit.setU64(52, 0x11);
    rig.switcher.onCommitMonitor(kMac, commit);
  }
  for (int i = 0; i < 3; ++i) {
    Message read(MsgType::ReadInputReq, ++id);
    read.setString(51, kDell);
    rig.switcher.onReadInputReq(kOther, read);
  }
  release.set_value();
  // maxQueuedPerPeer is the bound; Mac's replies come to exactly that many, plus the other peer's
  // 3.
  const int bound = rig.switcher.maxQueuedPerPeer;
  ASSERT_TRUE(rig.waitSent(static_cast<std::size_t>(bound) + 3));
  // Whatever is served frees its place again.
  ASSERT_TRUE(test::waitFor([&] { return rig.pending.waiting() == 0; }, test::kOutcomeWait));
  // A short pause so that any replies beyond the bound would have time to show up before the
  // count.
  std::this_thread::sleep_for(100ms);
  int toMac = 0, toOther = 0;
  for (const auto& [peer, message] : rig.sent()) (peer == kMac ? toMac : toOther)++;
  EXPECT_EQ(toMac, bound);
  EXPECT_EQ(toOther, 3);
  EXPECT_EQ(log.count("Ignoring monitor requests from ffeeddcc", "monitor"), 1);
  EXPECT_EQ(log.count("Ignoring monitor requests from 00112233", "monitor"), 0);

  // Once the queue has drained, a new request from Mac is served again, and the reply count goes
  // up by one.
  Message again(MsgType::ReadInputReq, ++id);
  again.setString(51, kDell);
  rig.switcher.onReadInputReq(kMac, again);
  ASSERT_TRUE(rig.waitSent(static_cast<std::size_t>(bound) + 4));
}

// The states are set directly with no switch running. While the state is switching, the wait gives
// up and returns false after 250 ms. switchFailed counts as idle, so the same wait then returns
// true.
TEST(MonitorSwitchThreads, WaitForIdleGivesUpAfterItsTimeOut) {
  MonitorRig rig;
  rig.worker.withState([](MonitorWorkerState& s) { s.switchStatus.state = MonitorSwitchState::switching; });
  EXPECT_FALSE(rig.switcher.waitMonitorSwitchIdle(250));
  rig.worker.withState([](MonitorWorkerState& s) { s.switchStatus.state = MonitorSwitchState::switchFailed; });
  EXPECT_TRUE(rig.switcher.waitMonitorSwitchIdle(250));
}

}  // namespace
}  // namespace zorvane::core
