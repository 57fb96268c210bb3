#include "core/src/audio/endpoint_audio_manager.h"

#include "core/src/process/run_child.h"
#include "zorvane/core/logger.h"

namespace zorvane::core::audio {

EndpointAudioManager::EndpointAudioManager(std::unique_ptr<IAudioEndpoints> endpoints,
                                           std::unique_ptr<process::IProcessLauncher> launcher,
                                           AudioManagerOptions options)
    : endpoints_(std::move(endpoints)), launcher_(std::move(launcher)), options_(options) {}

std::string EndpointAudioManager::backendName() { return endpoints_->backendName(); }

bool isPlausibleEndpointId(const std::string& id) {
  if (id.empty()) return false;
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"') return false;
  }
  return true;
}

std::vector<AudioDevice> EndpointAudioManager::listDevices() {
  std::vector<AudioDevice> devices;
  Result<std::unique_ptr<IEndpointSession>> session = endpoints_->open();
  if (!session) {
    tellListingTrouble("Audio devices cannot be listed: " + session.error());
    return devices;
  }
  std::string trouble;
  const auto note = [&trouble](const std::string& text) { trouble += (trouble.empty() ? "" : "; ") + text; };
  for (const bool output : {true, false}) {
    const char* direction = output ? "output" : "input";
    const Result<std::optional<std::string>> defaultId = (*session)->defaultEndpoint(output);
    if (!defaultId) {
      note(std::string("The default audio ") + direction + " device cannot be read: " + defaultId.error());
    }
    const std::optional<std::string> def = defaultId ? *defaultId : std::nullopt;
    const Result<std::vector<Endpoint>> endpoints = (*session)->activeEndpoints(output);
    if (!endpoints) {
      note(std::string("Audio ") + direction + " devices cannot be listed: " + endpoints.error());
      continue;
    }
    for (const Endpoint& e : *endpoints) {
      AudioDevice device;
      device.id = e.id;
      device.name = e.name;
      device.output = output;
      // Exact comparison: ids differ only by case for different endpoints.
      device.isDefault = def && *def == e.id;
      devices.push_back(std::move(device));
    }
  }
  tellListingTrouble(trouble);
  return devices;
}

void EndpointAudioManager::tellListingTrouble(const std::string& trouble) {
  // The list is asked for every second while the window shows it: the same
  // trouble is told once, and again only after a listing went well.
  {
    std::lock_guard lock(troubleMutex_);
    if (trouble == lastTrouble_) return;
    lastTrouble_ = trouble;
  }
  if (!trouble.empty()) log(LogLevel::Error, "audio", trouble);
}

bool EndpointAudioManager::setDefaultDevice(const std::string& id, bool output, std::string& error) {
  // The id is checked before anything is started: a disabled or unplugged
  // endpoint, one of the other direction, or text that no endpoint id holds.
  bool known = false;
  if (isPlausibleEndpointId(id)) {
    if (Result<std::unique_ptr<IEndpointSession>> session = endpoints_->open()) {
      const std::optional<EndpointFacts> facts = (*session)->findEndpoint(id);
      known = facts && facts->active && facts->output == output;
    }
  }
  if (!known) {
    error = kNotFoundText;
    return false;
  }

  const int code = process::runChildProcess(*launcher_, {"--zv-audio-set", id, output ? "out" : "in"},
                                            options_.childLimit);
  if (code == process::kChildCrashed) {
    error = kCrashedText;
    return false;
  }
  if (code == process::kChildTimedOut) {
    error = kTimedOutText;
    return false;
  }
  if (code != 0) {
    error = "audio helper failed (code " + std::to_string(code) + ")";
    return false;
  }

  // The child's word is not enough: the system may accept the call and keep
  // the old default.
  Result<std::unique_ptr<IEndpointSession>> session = endpoints_->open();
  std::optional<std::string> now;
  if (session) {
    const Result<std::optional<std::string>> read = (*session)->defaultEndpoint(output);
    if (read) now = *read;
  }
  if (!now) {
    error = kReadBackText;
    return false;
  }
  if (*now != id) {
    error = kNotAppliedText;
    return false;
  }
  return true;
}

}  // namespace zorvane::core::audio
