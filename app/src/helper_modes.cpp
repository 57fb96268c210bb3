/*
 * Chooses a child-process mode by exact match of argv[1] (DDC worker, audio self-test, audio set)
 * and returns its exit code; any other first argument returns nothing, so the application starts.
 */
#include "helper_modes.h"

#include <string>
#include <string_view>
#include <vector>

#include "zorvane/core/audio_child.h"
#include "zorvane/core/ddc_worker.h"

namespace zorvane::app {

std::optional<int> runHelperMode(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view mode = argv[1];
  if (mode == "--zv-ddc-worker") return core::ddc_ipc::runDdcWorker();
  if (mode == "--zv-audio-selftest") return core::runAudioSelftestMode();
  if (mode == "--zv-audio-set") {
    std::vector<std::string> arguments;
    // Only the arguments after the mode are passed on, stopping at argc or at the first null
    // entry.
    for (int i = 2; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
    return core::runAudioSetMode(arguments);
  }
  return std::nullopt;
}

}  // namespace zorvane::app
