/*
 * Stands in for the agent in UI tests: each operation appends its name and text arguments to
 * calls, and those handing over a whole record also keep a copy in configs, scenes or devices.
 * Operations with a result ask answerFor, which reads the queue filled by answerNext before the
 * standing answer set by answer(), and succeeds when neither has one. When reflectSettings is on,
 * successful settings changes are written back into state, so the next snapshot() a page draws
 * from shows them. clearCalls empties the records but keeps the scripted answers and state.
 */
#include "tests/support/ui/fake_agent.h"

#include <algorithm>
#include <utility>

namespace zorvane::test {

namespace {
// Booleans are recorded as the words "true" and "false", the form tests compare args against.
std::string flag(bool b) { return b ? "true" : "false"; }
}  // namespace

// Replaces any earlier standing answer for op; queued answers from answerNext still take
// precedence until used up.
void FakeAgent::answer(std::string_view op, bool ok, std::string error) {
  answers_[std::string(op)] = Answer{ok, std::move(error)};
}

// Counts by exact name over every recorded call, queries included.
int FakeAgent::count(std::string_view op) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [&](const FakeAgentCall& c) { return c.op == op; }));
}

// Walks backwards so the newest matching call is returned; the pointer points into calls and is
// invalidated by any later call or by clearCalls.
const FakeAgentCall* FakeAgent::last(std::string_view op) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->op == op) return &*it;
  }
  return nullptr;
}

std::vector<std::string> FakeAgent::ops() const {
  std::vector<std::string> names;
  names.reserve(calls.size());
  for (const auto& c : calls) names.push_back(c.op);
  return names;
}

// Drops the two open-at-login queries by name, so repeated draws of a page leave only the
// operations that change something.
std::vector<std::string> FakeAgent::actions() const {
  std::vector<std::string> names;
  for (const auto& c : calls) {
    if (c.op != "isOpenAtLoginEnabled" && c.op != "canOpenAtLogin") names.push_back(c.op);
  }
  return names;
}

// The scripted answers, queued answers, state and open-at-login flags are left as they are.
void FakeAgent::clearCalls() {
  calls.clear();
  configs.clear();
  scenes.clear();
  devices.clear();
}

void FakeAgent::record(std::string op, std::vector<std::string> args) {
  calls.push_back(FakeAgentCall{std::move(op), std::move(args)});
}

// Appends to op's queue, so several answerNext calls are used in the order they were made.
void FakeAgent::answerNext(std::string_view op, bool ok, std::string error) {
  auto it = nextAnswers_.find(op);
  if (it == nextAnswers_.end()) it = nextAnswers_.emplace(std::string(op), std::deque<Answer>{}).first;
  it->second.push_back(Answer{ok, std::move(error)});
}

// const so operations can be answered from const paths; the queue is mutable because using an
// answer removes it.
bool FakeAgent::answerFor(std::string_view op, std::string* error) const {
  if (auto next = nextAnswers_.find(op); next != nextAnswers_.end() && !next->second.empty()) {
    const Answer queued = next->second.front();
    next->second.pop_front();
    // error is written only on failure and only when a place for it was given, so a success leaves
    // the caller's text untouched.
    if (!queued.ok && error) *error = queued.error;
    return queued.ok;
  }
  auto it = answers_.find(op);
  // Unscripted operations succeed.
  if (it == answers_.end()) return true;
  if (!it->second.ok && error) *error = it->second.error;
  return it->second.ok;
}

core::AgentSnapshot FakeAgent::snapshot() const { return state; }

void FakeAgent::addManualPeer(const std::string& host, unsigned short port) {
  record("addManualPeer", {host, std::to_string(port)});
}
void FakeAgent::setPairingMode(bool open) {
  record("setPairingMode", {flag(open)});
  if (reflectSettings) state.pairingMode = open;
}
void FakeAgent::confirmPairing(const std::string& peerId, const std::string& code, bool accept) {
  record("confirmPairing", {peerId, code, flag(accept)});
}
void FakeAgent::forgetPeer(const std::string& peerId) { record("forgetPeer", {peerId}); }
void FakeAgent::returnFocusToLocal() { record("returnFocusToLocal", {}); }
void FakeAgent::offerFocusTo(const std::string& peerId) { record("offerFocusTo", {peerId}); }
bool FakeAgent::giveControlBack() {
  record("giveControlBack", {});
  return answerFor("giveControlBack", nullptr);
}
bool FakeAgent::activateScene(const std::string& sceneId) {
  record("activateScene", {sceneId});
  return answerFor("activateScene", nullptr);
}
bool FakeAgent::saveScene(const core::Scene& scene, std::string& error) {
  record("saveScene", {scene.id, scene.name});
  // The scene is kept even when the scripted answer is a failure.
  scenes.push_back(scene);
  return answerFor("saveScene", &error);
}
bool FakeAgent::deleteScene(const std::string& sceneId) {
  record("deleteScene", {sceneId});
  return answerFor("deleteScene", nullptr);
}
bool FakeAgent::setRavOzeradeState(bool active) {
  record("setRavOzeradeState", {flag(active)});
  // Returns the state from before this call and stores the new one; the first call returns false.
  return std::exchange(ravOzeradeActive_, active);
}
bool FakeAgent::setAudioStreamState(bool active) {
  record("setAudioStreamState", {flag(active)});
  return std::exchange(audioStreamActive_, active);
}
void FakeAgent::refreshMonitors() { record("refreshMonitors", {}); }
void FakeAgent::rescanStreamDecks() { record("rescanStreamDecks", {}); }
bool FakeAgent::setDefaultAudioDevice(const core::AudioDevice& device, bool output,
                                      std::string& error) {
  record("setDefaultAudioDevice", {device.id, flag(output)});
  devices.push_back(device);
  return answerFor("setDefaultAudioDevice", &error);
}
bool FakeAgent::isOpenAtLoginEnabled() {
  record("isOpenAtLoginEnabled", {});
  // Returns the public field as set by the test or by a reflected setOpenAtLogin.
  return openAtLoginEnabled;
}
bool FakeAgent::canOpenAtLogin() {
  record("canOpenAtLogin", {});
  return openAtLoginSupported;
}
bool FakeAgent::setOpenAtLogin(bool enable, std::string& error) {
  record("setOpenAtLogin", {flag(enable)});
  const bool ok = answerFor("setOpenAtLogin", &error);
  // Only a successful answer changes the reported state, so a scripted failure leaves the next
  // isOpenAtLoginEnabled unchanged.
  if (ok && reflectSettings) openAtLoginEnabled = enable;
  return ok;
}
void FakeAgent::setClipboardSync(bool enabled, bool images) {
  record("setClipboardSync", {flag(enabled), flag(images)});
  if (reflectSettings) {
    // Both the config and the clipboard settings copy are updated so either place a page reads
    // shows the change.
    state.config.clipboard_sync = enabled;
    state.config.clipboard_images = images;
    state.clipboardSettings.enabled = enabled;
    state.clipboardSettings.images = images;
  }
}
bool FakeAgent::updateConfig(const core::Config& newConfig, std::string& error) {
  record("updateConfig", {});
  // The config is recorded before the answer is looked up, so configs includes rejected ones too.
  configs.push_back(newConfig);
  const bool ok = answerFor("updateConfig", &error);
  if (ok && reflectSettings) state.config = newConfig;
  return ok;
}
bool FakeAgent::switchMonitorInput(const std::string& monitorKey, uint16_t input,
                                   std::string& error) {
  record("switchMonitorInput", {monitorKey, std::to_string(input)});
  return answerFor("switchMonitorInput", &error);
}
bool FakeAgent::revertMonitorInput(std::string& error) {
  record("revertMonitorInput", {});
  return answerFor("revertMonitorInput", &error);
}

}  // namespace zorvane::test
