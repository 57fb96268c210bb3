#include "core/src/process/run_child.h"

namespace zorvane::core::process {

int runChildProcess(IProcessLauncher& launcher, const std::vector<std::string>& arguments,
                    std::chrono::milliseconds limit) {
  const Result<std::string> self = launcher.ownExecutablePath();
  if (!self) return kChildStartFailed;
  SpawnRequest request;
  request.program = *self;
  request.arguments = arguments;
  request.pipes = false;
  Result<std::unique_ptr<IChildProcess>> child = launcher.spawn(request);
  if (!child) return kChildStartFailed;
  std::optional<ExitStatus> status = (*child)->wait(limit);
  if (!status) {
    (*child)->terminate();
    // Reaped here, not left to the destructor: the caller learns the result
    // only once the child is really gone.
    (void)(*child)->wait(std::chrono::milliseconds(5000));
    return kChildTimedOut;
  }
  if (status->abnormal) return kChildCrashed;
  return status->code;
}

}  // namespace zorvane::core::process
