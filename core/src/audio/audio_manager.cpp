#include "zorvane/core/audio.h"

namespace zorvane::core {

// Out of line, so the vtable lives in one object file.
IAudioManager::~IAudioManager() = default;

}  // namespace zorvane::core
