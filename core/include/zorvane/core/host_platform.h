#pragma once
// The name this build's platform gives itself in Hello ("windows" or "linux").

namespace zorvane::core {

const char* hostPlatformName();

}  // namespace zorvane::core
