// Windows test program: a DDC worker over simulated monitors. The product's
// request loop and the product's Win32 standard streams, serving one monitor
// of the test's fake backend instead of dxva2 (which Wine lacks), so the
// application side can be tested against a real Windows child process:
//   zv_win_ddc_worker --zv-ddc-worker [--crash-on=N] [--stall-on=N]
// The monitor has the identity key 0123456789abcdef, the capabilities
// "(vcp(10 60))(sim)" and VCP 0x60 at 15. --crash-on ends the process as a
// crash does when request N (from 1) arrives; --stall-on never answers it.

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/src/process/child_process.h"
#include "display/src/ddc_worker/worker_loop.h"
#include "tests/support/display/fake_monitor_backend.h"

namespace {

using zorvane::core::process::IByteInput;

// Counts request lines and fails the one the test asked for.
class FaultyInput final : public IByteInput {
 public:
  FaultyInput(std::unique_ptr<IByteInput> inner, int crashOn, int stallOn)
      : inner_(std::move(inner)), crashOn_(crashOn), stallOn_(stallOn) {}

  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    const std::ptrdiff_t n = inner_->read(buffer, size);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') continue;
      ++requests_;
      // An access violation's exit code, without a dialog or a debugger.
      if (requests_ == crashOn_) TerminateProcess(GetCurrentProcess(), 0xC0000005);
      if (requests_ == stallOn_) Sleep(60000);
    }
    return n;
  }

 private:
  std::unique_ptr<IByteInput> inner_;
  int crashOn_;
  int stallOn_;
  int requests_ = 0;
};

int option(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, name.size()) == name) return std::atoi(argv[i] + name.size());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  zorvane::core::process::suppressCrashDialogs();
  auto streams = zorvane::core::process::openStandardStreams();
  if (!streams) return 1;
  zorvane::test::FakeMonitorBackend monitors;
  monitors.addMonitor("0123456789abcdef", "(vcp(10 60))(sim)");
  monitors.setRegister("0123456789abcdef", 0x60, 15);
  FaultyInput input(std::move(streams->input), option(argc, argv, "--crash-on="),
                    option(argc, argv, "--stall-on="));
  return zorvane::core::ddc_ipc::serveDdcRequests(input, *streams->output, monitors);
}
