#include "helper_modes.h"

#include <string_view>

#include "zorvane/core/ddc_worker.h"

namespace zorvane::app {

std::optional<int> runHelperMode(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view mode = argv[1];
  if (mode == "--zv-ddc-worker") return core::ddc_ipc::runDdcWorker();
  return std::nullopt;
}

}  // namespace zorvane::app
