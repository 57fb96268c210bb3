#pragma once
// A scripted stand-in for the agent behind the desktop window's pages: it
// returns the snapshot a test built (by hand or from a fixture), records every
// operation the window calls with its arguments as text, and answers with the
// result a test scripted for that operation.
//
//   FakeAgent agent;
//   agent.state.peers.push_back(peer);
//   agent.answer("switchMonitorInput", false, "Monitor input switching is disabled.");
//   ... draw a page with agent, click ...
//   ASSERT_EQ(agent.count("updateConfig"), 1);
//   EXPECT_TRUE(agent.configs.back().dark_mode);
//   EXPECT_EQ(agent.last("offerFocusTo")->args, (std::vector<std::string>{"ab12..."}));

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorvane/core/agent_control.h"

namespace zorvane::test {

struct FakeAgentCall {
  std::string op;                 // the operation's name, e.g. "confirmPairing"
  std::vector<std::string> args;  // each argument as text; bools "true"/"false"
};

class FakeAgent : public core::AgentControl {
 public:
  // What snapshot() returns (a copy, as the agent's does).
  core::AgentSnapshot state;

  // Every operation called so far, in order (snapshot() is not recorded).
  std::vector<FakeAgentCall> calls;
  // The whole records handed over, in call order.
  std::vector<core::Config> configs;        // updateConfig
  std::vector<core::Scene> scenes;          // saveScene
  std::vector<core::AudioDevice> devices;   // setDefaultAudioDevice

  // When true (the default) a successful updateConfig also becomes
  // state.config, and setClipboardSync changes state.config and
  // state.clipboardSettings, as the agent's next snapshot would show.
  bool reflectSettings = true;
  // Answers of the two open-at-login queries.
  bool openAtLoginEnabled = false;
  bool openAtLoginSupported = true;

  // The result (and, for the operations with an error text, the error) of
  // every later call of op. Operations not scripted succeed with no error;
  // forgetPeer and the other operations without a result only record.
  void answer(std::string_view op, bool ok, std::string error = {});
  // The result of the next call of op only, queued; queued answers come
  // before the one answer() scripted.
  void answerNext(std::string_view op, bool ok, std::string error = {});

  // How many times op was called; its last call, or null.
  int count(std::string_view op) const;
  const FakeAgentCall* last(std::string_view op) const;
  // The names of the calls in order, for tables of expected sequences.
  std::vector<std::string> ops() const;
  // The same without the read-only queries (the open-at-login ones), which
  // pages ask while they draw: what the window asked the agent to do.
  std::vector<std::string> actions() const;
  void clearCalls();

  core::AgentSnapshot snapshot() const override;
  void addManualPeer(const std::string& host, unsigned short port) override;
  void setPairingMode(bool open) override;
  void confirmPairing(const std::string& peerId, const std::string& code, bool accept) override;
  void forgetPeer(const std::string& peerId) override;
  void returnFocusToLocal() override;
  void offerFocusTo(const std::string& peerId) override;
  bool giveControlBack() override;
  bool activateScene(const std::string& sceneId) override;
  bool saveScene(const core::Scene& scene, std::string& error) override;
  bool deleteScene(const std::string& sceneId) override;
  bool setRavOzeradeState(bool active) override;
  bool setAudioStreamState(bool active) override;
  void refreshMonitors() override;
  void rescanStreamDecks() override;
  bool setDefaultAudioDevice(const core::AudioDevice& device, bool output, std::string& error) override;
  bool isOpenAtLoginEnabled() override;
  bool canOpenAtLogin() override;
  bool setOpenAtLogin(bool enable, std::string& error) override;
  void setClipboardSync(bool enabled, bool images) override;
  bool updateConfig(const core::Config& newConfig, std::string& error) override;
  bool switchMonitorInput(const std::string& monitorKey, uint16_t input, std::string& error) override;
  bool revertMonitorInput(std::string& error) override;

 private:
  struct Answer {
    bool ok = true;
    std::string error;
  };
  void record(std::string op, std::vector<std::string> args);
  // The scripted answer of op; fills error (when given) on failure.
  bool answerFor(std::string_view op, std::string* error) const;

  std::map<std::string, Answer, std::less<>> answers_;
  mutable std::map<std::string, std::deque<Answer>, std::less<>> nextAnswers_;
  bool ravOzeradeActive_ = false;
  bool audioStreamActive_ = false;
};

}  // namespace zorvane::test
