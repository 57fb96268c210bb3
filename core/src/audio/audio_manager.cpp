#include "zorvane/core/audio.h"

#include "core/src/audio/audio_port.h"

namespace zorvane::core {

// Out of line, so the vtables live in one object file.
IAudioManager::~IAudioManager() = default;

namespace audio {
IEndpointSession::~IEndpointSession() = default;
IAudioEndpoints::~IAudioEndpoints() = default;
IAudioPolicy::~IAudioPolicy() = default;
IAudioChildSystem::~IAudioChildSystem() = default;
}  // namespace audio

}  // namespace zorvane::core
