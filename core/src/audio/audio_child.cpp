#include "zorvane/core/audio_child.h"

#include "core/src/audio/audio_port.h"
#include "core/src/audio/endpoint_audio_manager.h"
#include "core/src/process/child_process.h"

namespace zorvane::core {

namespace {

// The policy object is released before the system that made it (on Windows:
// before COM is uninitialised).
struct PolicyScope {
  std::unique_ptr<audio::IAudioChildSystem> system;
  std::unique_ptr<audio::IAudioPolicy> policy;
  ~PolicyScope() { policy.reset(); }
};

}  // namespace

int runAudioSetMode(const std::vector<std::string>& arguments) {
  // A crash inside the policy interface must end this process with its
  // exception code, never wait on an error dialog nobody sees.
  process::suppressCrashDialogs();
  PolicyScope scope;
  scope.system = audio::makeAudioChildSystem();
  scope.policy = scope.system->createPolicy();
  if (!scope.policy) return kAudioChildNoPolicy;
  // The direction is required but not examined: the endpoint id decides it.
  if (arguments.size() < 2) return kAudioSetMissingArgs;
  bool allSet = true;
  for (const audio::AudioRole role :
       {audio::AudioRole::console, audio::AudioRole::multimedia, audio::AudioRole::communications}) {
    // A failed role does not stop the others: as many as can be are set.
    if (!scope.policy->setDefaultEndpoint(arguments[0], role)) allSet = false;
  }
  return allSet ? kAudioChildOk : kAudioSetRoleFailed;
}

int runAudioSelftestMode() {
  process::suppressCrashDialogs();
  PolicyScope scope;
  scope.system = audio::makeAudioChildSystem();
  scope.policy = scope.system->createPolicy();
  if (!scope.policy) return kAudioChildNoPolicy;
  const std::optional<std::string> id = scope.system->defaultOutputEndpoint();
  if (!id) return kAudioSelftestFailed;
  return scope.policy->probeFormat(*id) ? kAudioChildOk : kAudioSelftestFailed;
}

std::unique_ptr<IAudioManager> makeAudioManager() {
  return std::make_unique<audio::EndpointAudioManager>(audio::makeAudioEndpoints(), process::makeProcessLauncher());
}

}  // namespace zorvane::core
