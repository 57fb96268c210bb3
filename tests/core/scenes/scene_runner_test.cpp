/*
 * Drives SceneRunner through its steps against a fake audio manager, a scripted monitor-switch
 * environment and recording callbacks. Each test checks the step list, the summary text and what
 * each fake was left holding. The steps run as clipboard, audio output, audio input, then the
 * input or switch step. A failure marks the earlier successful steps undone where their restore
 * worked, and the summary says what was undone or left. Each case builds a fresh Harness, so no
 * state carries over, and LogWatch checks that the summary reaches the "scene" log at Info on
 * success and Warn on failure.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/log_watch.h"
#include "tests/support/switching/scripted_switch_env.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/scene_runner.h"

namespace zorvane::core {
namespace {

// Audio manager whose whole state is in public fields. Tests can set up refusals or unsupported
// switching, then inspect which ids were asked for and which device ended up default.
class FakeAudio : public IAudioManager {
 public:
  // Two outputs and two inputs, each direction with one default. The two USB Headset entries share
  // a name, so a name lookup tells them apart only by direction.
  std::vector<AudioDevice> devices = {
      {"{out-1}", "Speakers (Realtek Audio)", true, true},
      {"{out-2}", "USB Headset", true, false},
      {"{in-1}", "Microphone (Realtek Audio)", false, true},
      {"{in-2}", "USB Headset", false, false},
  };
  bool switchable = true;
  std::map<std::string, std::string> refuse;  // id -> error
  // Every id passed to setDefaultDevice, in call order and refused ones included, so the order of
  // restores can be checked.
  std::vector<std::string> calls;

  std::vector<AudioDevice> listDevices() override { return devices; }
  // The refusal is checked before any change, so a refused id leaves every default as it was.
  // Otherwise only devices of the requested direction are touched, and the named one becomes the
  // sole default there.
  bool setDefaultDevice(const std::string& id, bool output, std::string& error) override {
    calls.push_back(id);
    if (auto it = refuse.find(id); it != refuse.end()) {
      error = it->second;
      return false;
    }
    for (AudioDevice& d : devices) {
      if (d.output == output) d.isDefault = d.id == id;
    }
    return true;
  }
  std::string backendName() override { return "fake"; }
  bool canSwitchDefault() override { return switchable; }

  // Empty when no device of that direction is default.
  std::string defaultOf(bool output) const {
    for (const AudioDevice& d : devices) {
      if (d.output == output && d.isDefault) return d.id;
    }
    return "";
  }
};

// Members are built in declaration order, so env exists before txn binds to it. The runner is
// wired to the others only in the constructor body.
struct Harness {
  FakeAudio audio;
  test::ScriptedSwitchEnv env;
  SwitchTxn txn{env};
  bool clipboard = false;
  std::vector<std::string> focus;
  bool moveAccepted = true;
  SceneRunner runner;

  Harness() {
    runner.audio = &audio;
    runner.txn = &txn;
    // Makes "SELF" the target that counts as this computer.
    runner.selfId = [] { return std::string("SELF"); };
    runner.clipboardEnabled = [this] { return clipboard; };
    runner.setClipboardEnabled = [this](bool on) { clipboard = on; };
    // Focus calls are kept as text so a test can compare the whole sequence. moveInputTo answers
    // with moveAccepted, which lets a test make the move fail.
    runner.returnInputHere = [this](const std::string& reason) { focus.push_back("here: " + reason); };
    runner.moveInputTo = [this](const std::string& peer) {
      focus.push_back("to " + peer);
      return moveAccepted;
    };
  }
};

// Every scene here has the name "Work", which is why each summary quotes it; only the target
// varies.
Scene named(std::string target) {
  Scene s;
  s.id = "s";
  s.name = "Work";
  s.target = std::move(target);
  return s;
}

// One line per step, as "name ok|failed [undone]: message", so a whole result compares as one
// vector.
std::vector<std::string> stepText(const SceneResult& r) {
  std::vector<std::string> out;
  for (const SceneStep& s : r.steps) {
    out.push_back(s.name + (s.ok ? " ok" : " failed") + (s.undone ? " undone" : "") + ": " + s.message);
  }
  return out;
}

// Only lines logged since the watch began count, never an earlier test's.
bool logged(const test::LogWatch& watch, int level, const std::string& text) {
  for (const LogEntry& e : watch.entries("scene")) {
    if (e.level == level && e.message == text) return true;
  }
  return false;
}

// Trace: "{out-2}" matches by id; "{in-1}" is an input, so an output query skips it; "usb HEADSET"
// with output false matches the input headset by name, ignoring case; "realtek" matches part of
// the speakers' name; an empty query matches nothing.
TEST(FindAudioDevice, IdThenNameWithoutCaseInOneDirection) {
  FakeAudio a;
  EXPECT_EQ(findAudioDevice(a.devices, "{out-2}", true)->id, "{out-2}");
  EXPECT_FALSE(findAudioDevice(a.devices, "{in-1}", true)) << "an input id never matches an output query";
  EXPECT_EQ(findAudioDevice(a.devices, "usb HEADSET", false)->id, "{in-2}");
  EXPECT_EQ(findAudioDevice(a.devices, "realtek", true)->id, "{out-1}");
  EXPECT_FALSE(findAudioDevice(a.devices, "", true));
  EXPECT_FALSE(findAudioDevice(a.devices, "HDMI", true));
}

// Target "local", input not moved and no audio or clipboard settings give no step at all. The
// scene is still reported and logged as active.
TEST(SceneRunner, EmptySceneSucceedsWithNoSteps) {
  test::LogWatch watch;
  Harness h;
  Scene s = named("local");
  s.move_input = false;
  const SceneResult r = h.runner.run(s, nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.steps.empty());
  EXPECT_EQ(r.summary, "Scene \"Work\" active");
  EXPECT_TRUE(logged(watch, LogLevel::Info, "Scene \"Work\" active"));
  EXPECT_TRUE(h.focus.empty());
}

// The target equals selfId, so the last step returns input here with the reason "scene: Work"
// instead of moving it. "headset" reaches the output by name and "{in-2}" reaches the input by id.
TEST(SceneRunner, StepsInOrderWithTheTargetHere) {
  Harness h;
  Scene s = named("SELF");
  s.clipboard_sync = true;
  s.audio_output = "headset";
  s.audio_input = "{in-2}";
  const SceneResult r = h.runner.run(s, nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(stepText(r), (std::vector<std::string>{"clipboard ok: clipboard sync on", "audio-output ok: USB Headset",
                                                   "audio-input ok: USB Headset",
                                                   "input ok: keyboard and mouse on this computer"}));
  EXPECT_EQ(h.focus, (std::vector<std::string>{"here: scene: Work"}));
  EXPECT_TRUE(h.clipboard);
  EXPECT_EQ(h.audio.defaultOf(true), "{out-2}");
}

// The clipboard step turns sync off and the output moves to the headset, then the input lookup
// fails. Both earlier steps are marked undone, the old values return, and the target step is never
// tried.
TEST(SceneRunner, MissingInputUndoesOutputAndClipboard) {
  test::LogWatch watch;
  Harness h;
  h.clipboard = true;
  Scene s = named("PEER");
  s.clipboard_sync = false;
  s.audio_output = "USB";
  s.audio_input = "no such mic";
  const SceneResult r = h.runner.run(s, nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(stepText(r), (std::vector<std::string>{"clipboard ok undone: clipboard sync off",
                                                   "audio-output ok undone: USB Headset",
                                                   "audio-input failed: device 'no such mic' not found"}));
  EXPECT_EQ(h.audio.defaultOf(true), "{out-1}") << "the old output is the default again";
  EXPECT_TRUE(h.clipboard) << "the clipboard setting is put back";
  EXPECT_TRUE(h.env.calls.empty()) << "no target step";
  EXPECT_TRUE(h.focus.empty());
  EXPECT_EQ(r.summary,
            "Scene \"Work\" not activated: audio input: device 'no such mic' not found; changes were undone");
  EXPECT_TRUE(logged(watch, LogLevel::Warn, r.summary));
}

TEST(SceneRunner, AudioFailuresAndRefusedRestores) {
  {
    Harness h;
    // Unsupported switching here, and a null audio manager in the next block, fail the same way.
    // As no step succeeded, the summary ends with "nothing was changed".
    h.audio.switchable = false;
    Scene s = named("local");
    s.audio_output = "USB";
    const SceneResult r = h.runner.run(s, nullptr);
    EXPECT_EQ(stepText(r), (std::vector<std::string>{"audio-output failed: audio switching not supported here"}));
    EXPECT_EQ(r.summary,
              "Scene \"Work\" not activated: audio output: audio switching not supported here; nothing was changed");
  }
  {
    Harness h;
    h.runner.audio = nullptr;
    Scene s = named("local");
    s.audio_input = "USB";
    EXPECT_EQ(stepText(h.runner.run(s, nullptr)),
              (std::vector<std::string>{"audio-input failed: audio switching not supported here"}));
  }
  {
    Harness h;  // the set itself is refused: its text is the step's message
    h.audio.refuse["{out-2}"] = "The default output device was not changed.";
    Scene s = named("local");
    s.audio_output = "USB";
    EXPECT_EQ(stepText(h.runner.run(s, nullptr)),
              (std::vector<std::string>{"audio-output failed: The default output device was not changed."}));
  }
  {
    // The output switch succeeds and the refused move fails the input step. The undo then tries to
    // set {out-1} back and is refused.
    Harness h;  // the restore is refused: the step is not reported undone
    h.audio.refuse["{out-1}"] = "busy";
    h.moveAccepted = false;
    Scene s = named("PEER");
    s.switch_monitors = false;
    s.audio_output = "USB";
    const SceneResult r = h.runner.run(s, nullptr);
    EXPECT_EQ(stepText(r), (std::vector<std::string>{"audio-output ok: USB Headset",
                                                     "input failed: target did not accept input"}));
    // The summary does not claim what the refused restore left undone.
    EXPECT_EQ(r.summary,
              "Scene \"Work\" not activated: keyboard and mouse: target did not accept input; not undone: audio "
              "output left on USB Headset");
  }
  {
    Harness h;  // two earlier defaults of one direction, one restore refused: not undone
    // A second output marked default gives the undo two output entries, and the calls show {out-3}
    // restored before {out-1}. The refusal of {out-3} does not stop {out-1} from being tried
    // afterwards.
    h.audio.devices.push_back({"{out-3}", "Monitor", true, true});
    h.audio.refuse["{out-3}"] = "busy";
    h.moveAccepted = false;
    Scene s = named("PEER");
    s.switch_monitors = false;
    s.audio_output = "USB";
    const SceneResult r = h.runner.run(s, nullptr);
    EXPECT_EQ(h.audio.calls, (std::vector<std::string>{"{out-2}", "{out-3}", "{out-1}"}))
        << "restored from the last undo entry to the first";
    EXPECT_FALSE(r.steps[0].undone);
  }
}

TEST(SceneRunner, TargetCases) {
  {
    Harness h;  // another computer, nothing to switch, input not moved: nothing happens
    Scene s = named("PEER");
    s.switch_monitors = false;
    s.move_input = false;
    const SceneResult r = h.runner.run(s, nullptr);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.steps.empty());
    EXPECT_TRUE(h.focus.empty());
  }
  {
    Harness h;  // plain move
    Scene s = named("PEER");
    s.switch_monitors = false;
    EXPECT_EQ(stepText(h.runner.run(s, nullptr)), (std::vector<std::string>{"input ok: keyboard and mouse moved"}));
    EXPECT_EQ(h.focus, (std::vector<std::string>{"to PEER"}));
  }
  {
    Harness h;  // no own id: "local" is this computer
    h.runner.selfId = nullptr;
    EXPECT_EQ(stepText(h.runner.run(named("local"), nullptr)),
              (std::vector<std::string>{"input ok: keyboard and mouse on this computer"}));
  }
}

TEST(SceneRunner, SwitchTransactionOutcomes) {
  const std::string self = "SELF";
  // SELF and PEER share monitor m1 with different inputs, and m1 currently shows SELF's. The short
  // settle, poll and verify times keep the failing cases fast.
  auto arrange = [&](Harness& h) {
    h.env.map.entries = {test::route(self, "m1", 0x0F, true, true, true), test::route("PEER", "m1", 0x11)};
    h.env.input["m1"] = 0x0F;
    h.txn.settleMs = 0;
    h.txn.pollMs = 1;
    h.txn.verifyTimeoutMs = 2;
  };
  {
    Harness h;
    arrange(h);
    std::vector<TxnEvent> events;
    Scene s = named("PEER");
    // The callback receives the transaction's events, the same number the result keeps.
    const SceneResult r = h.runner.run(s, [&](const TxnEvent& e) { events.push_back(e); });
    ASSERT_TRUE(r.txn);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(stepText(r), (std::vector<std::string>{"switch ok: done"}));
    EXPECT_EQ(events.size(), r.txn->events.size());
    EXPECT_EQ(r.summary, "Scene \"Work\" active");
  }
  {
    Harness h;  // reverted: the plain failure summary, audio restored
    arrange(h);
    // With kNever as m1's effect delay the transaction ends Reverted, and the runner then undoes
    // the audio output it had changed.
    h.env.effectDelayMs["m1"] = test::ScriptedSwitchEnv::kNever;
    Scene s = named("PEER");
    s.audio_output = "USB";
    const SceneResult r = h.runner.run(s, nullptr);
    EXPECT_EQ(r.txn->state, TxnState::Reverted);
    EXPECT_EQ(stepText(r), (std::vector<std::string>{"audio-output ok undone: USB Headset", "switch failed: reverted"}));
    EXPECT_EQ(r.summary, "Scene \"Work\" not activated: switch: reverted; changes were undone");
    EXPECT_EQ(h.audio.defaultOf(true), "{out-1}");
  }
  {
    Harness h;  // recover: the manual instruction ends the summary
    arrange(h);
    // Both writes are refused, the one for SELF's input and the one for PEER, which leaves the
    // transaction in Recover. The summary then ends with a manual step naming the monitor, the
    // computer and its input.
    h.env.inputOnOk = false;
    h.env.writeErrors["SELF m1 0x0F"] = "busy";
    h.env.writeErrors["PEER m1"] = "busy";
    const SceneResult r = h.runner.run(named("PEER"), nullptr);
    EXPECT_EQ(r.txn->state, TxnState::Recover);
    // Recover: the transaction could not put its monitor back.
    EXPECT_EQ(r.summary,
              "Scene \"Work\" not activated: switch: recover; not undone: the monitor switch. Press the input button "
              "on m1 and select the input for SELF (0x0F).");
  }
}

}  // namespace
}  // namespace zorvane::core
