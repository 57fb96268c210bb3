/*
 * Defines the two interfaces' destructors and a launcher whose calls go straight to
 * ownExecutablePath and spawnChild. The launcher is handed out behind IProcessLauncher so that a
 * component can be given test children instead.
 */
#include "core/src/process/child_process.h"

namespace zorvane::core::process {

IChildProcess::~IChildProcess() = default;
IProcessLauncher::~IProcessLauncher() = default;

namespace {

class SystemLauncher final : public IProcessLauncher {
 public:
  Result<std::string> ownExecutablePath() override { return process::ownExecutablePath(); }
  Result<std::unique_ptr<IChildProcess>> spawn(const SpawnRequest& request) override { return spawnChild(request); }
};

}  // namespace

std::unique_ptr<IProcessLauncher> makeProcessLauncher() { return std::make_unique<SystemLauncher>(); }

}  // namespace zorvane::core::process
