#pragma once
// The ports of the audio backend: the system's list of audio endpoints (read
// by the application) and the audio-policy interface that changes the default
// endpoint (used only in the "--zv-audio-set" and "--zv-audio-selftest" child
// processes, because that interface can crash the process that calls it).
//
// Does: active endpoints of a direction with their names, the console-role
// default of a direction, the state and direction of one endpoint by id; in
// the child, the policy object with its format and set-default calls.
// Not yet: the multimedia and communications defaults (never reported),
// endpoint change notifications.
//
// Implementations: platform/win/audio (the multimedia device API and the
// audio-policy interface), platform/sim/audio (endpoints kept in the state
// file named by ZV_SIM_AUDIO, which the child mode rewrites).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorvane/core/result.h"

namespace zorvane::core::audio {

struct Endpoint {
  std::string id;    // UTF-8
  std::string name;  // empty when the system has no friendly name
};

struct EndpointFacts {
  bool active = false;  // present, enabled and plugged in
  bool output = false;  // render (true) or capture (false)
};

// One operation's view of the endpoints (on Windows: COM initialised on the
// calling thread and a device enumerator, both released with the session).
// Belongs to the thread that opened it.
class IEndpointSession {
 public:
  virtual ~IEndpointSession();
  // The active endpoints of one direction, in the system's order; endpoints
  // whose id cannot be read are left out. Fails when the list itself cannot
  // be had.
  [[nodiscard]] virtual Result<std::vector<Endpoint>> activeEndpoints(bool output) = 0;
  // The id of the console-role default of one direction; nothing when the
  // direction has no default. Fails when the default cannot be asked for.
  [[nodiscard]] virtual Result<std::optional<std::string>> defaultEndpoint(bool output) = 0;
  // Nothing when the system knows no endpoint by that id.
  virtual std::optional<EndpointFacts> findEndpoint(const std::string& id) = 0;
};

class IAudioEndpoints {
 public:
  virtual ~IAudioEndpoints();
  // Fails when the system's device enumerator cannot be created.
  [[nodiscard]] virtual Result<std::unique_ptr<IEndpointSession>> open() = 0;
  virtual std::string backendName() = 0;
};

// The system's endpoints: the multimedia device API on Windows; on Linux the
// simulated endpoints of ZV_SIM_AUDIO (none when it is not set).
std::unique_ptr<IAudioEndpoints> makeAudioEndpoints();

// Roles of a default endpoint, as the system numbers them.
enum class AudioRole : int { console = 0, multimedia = 1, communications = 2 };

// The audio-policy interface; exists only in a child process.
class IAudioPolicy {
 public:
  virtual ~IAudioPolicy();
  // The format method: asks the endpoint's format (and frees it); true when
  // the call succeeded.
  virtual bool probeFormat(const std::string& endpointId) = 0;
  // Makes the endpoint the default for the role; true when the call succeeded.
  virtual bool setDefaultEndpoint(const std::string& endpointId, AudioRole role) = 0;
};

// What a child mode needs of the system, made once the mode is known.
class IAudioChildSystem {
 public:
  virtual ~IAudioChildSystem();
  // Nothing when the policy object cannot be created.
  virtual std::unique_ptr<IAudioPolicy> createPolicy() = 0;
  // The id of the default render endpoint for the console role; nothing when
  // there is none or it cannot be read.
  virtual std::optional<std::string> defaultOutputEndpoint() = 0;
};

std::unique_ptr<IAudioChildSystem> makeAudioChildSystem();

}  // namespace zorvane::core::audio
