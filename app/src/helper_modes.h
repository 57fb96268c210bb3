#pragma once
// The child-process modes of ZorvaneApp. The program starts copies of itself
// for work that must not run in the application (DDC/CI calls that can crash
// or hang, audio-policy calls that can crash); the first argument says which,
// and nothing of the application starts in such a copy.

#include <optional>

namespace zorvane::app {

// The mode's exit code when argv[1] names a child mode (compared exactly),
// nothing otherwise: then the application starts normally.
std::optional<int> runHelperMode(int argc, char** argv);

}  // namespace zorvane::app
