// The application's side of the DDC worker's line protocol: the subprocess
// monitor backend against workers whose replies are whatever the fuzzer
// writes: garbage, replies cut off by the worker's end, lines longer than the
// protocol allows, several lines for one request, workers that are gone
// before a call. The backend must hand back exactly what the reply line it
// read says (or its own failure), never take a partial or over-long line as
// an answer, replace a worker after any exchange without a reply, and stop
// starting workers after three such exchanges in a row.
//
// The input is a list of calls; each starts with an opcode byte:
//   bits 0-1  0 read, 1 write, 2 capabilities, 3 enumeration
//   bit 2     the worker is gone before the call (when one runs)
//   bits 3-7  all set in the first call only: the worker's bytes start with
//             262142 + c % 4 letters 'A', c the next byte: replies one byte
//             under, at and just over the protocol's limit of 262144 bytes
//             (only there, so most inputs stay quick to run)
// then a length byte n and n bytes the worker writes before the backend
// reads, then the value a write sends. A worker that is started during the
// call writes the bytes instead. Workers are children in memory: no process,
// no thread, no waiting; a read past what the worker wrote finds the pipe at
// its end, as when the worker has ended.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/src/ddc_worker/line_protocol.h"
#include "display/src/ddc_worker/subprocess_backend.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/display/fake_monitor_backend.h"
#include "zorvane/core/logger.h"

using namespace zorvane;
using namespace zorvane::core;
using display::OperationStatus;

namespace {

using zorvane::fuzz::check;
using zorvane::fuzz::Reader;

constexpr const char* kKey = "0123456789abcdef";
constexpr uint16_t kInProcessValue = 27;

// What one worker wrote and how far the backend read it, kept by the test,
// so it can be looked at after the backend has let the worker go.
struct WorkerRecord {
  std::string output;
  std::size_t read = 0;
  bool alive = true;
};

struct Script {
  std::deque<WorkerRecord> workers;  // one per worker started, in order
  std::string requests;              // every request line any worker was sent
};

class ScriptedChild final : public process::IChildProcess, process::IByteInput, process::IByteOutput {
 public:
  ScriptedChild(Script& script, WorkerRecord& record) : script_(script), record_(record) {}

  int64_t id() const override { return 1; }
  process::IByteOutput* input() override { return inputOpen_ ? this : nullptr; }
  process::IByteInput* output() override { return outputOpen_ ? this : nullptr; }
  void closeInput() override { inputOpen_ = false; }
  void closeOutput() override { outputOpen_ = false; }
  bool alive() override { return record_.alive; }
  std::optional<process::ExitStatus> wait(std::chrono::milliseconds) override {
    record_.alive = false;
    return process::ExitStatus{};
  }
  void terminate() override { record_.alive = false; }

  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    // What a worker wrote before it went can still be read; after that the
    // pipe is at its end, and a worker that closed its output has ended.
    if (record_.read >= record_.output.size() || size == 0) {
      record_.alive = false;
      return 0;
    }
    buffer[0] = record_.output[record_.read++];
    return 1;
  }
  // The worker's bytes are all here, so a reply is handed over at once rather
  // than a byte per call: replies at the protocol's limit stay quick to read.
  std::ptrdiff_t readThroughLineFeed(char* buffer, std::size_t size) override {
    const std::string_view rest = std::string_view(record_.output).substr(std::min(record_.read, record_.output.size()));
    if (rest.empty() || size == 0) return read(buffer, size);
    const std::size_t feed = rest.find('\n');
    const std::size_t n = std::min(size, feed == std::string_view::npos ? rest.size() : feed + 1);
    rest.copy(buffer, n);
    record_.read += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  std::ptrdiff_t write(const char* buffer, std::size_t size) override {
    if (!record_.alive) return -1;
    script_.requests.append(buffer, size);
    return static_cast<std::ptrdiff_t>(size);
  }

 private:
  Script& script_;
  WorkerRecord& record_;
  bool inputOpen_ = true;
  bool outputOpen_ = true;
};

class ScriptedLauncher final : public process::IProcessLauncher {
 public:
  explicit ScriptedLauncher(Script& script) : script_(script) {}
  Result<std::string> ownExecutablePath() override {
    return std::string("/opt/zorvane/zorvaneapp") + std::string(process::executableSuffix());
  }
  Result<std::unique_ptr<process::IChildProcess>> spawn(const process::SpawnRequest&) override {
    script_.workers.push_back(WorkerRecord{std::move(firstOutput)});
    firstOutput.clear();
    return std::unique_ptr<process::IChildProcess>(std::make_unique<ScriptedChild>(script_, script_.workers.back()));
  }
  // What the next worker started writes at once.
  std::string firstOutput;

 private:
  Script& script_;
};

// A piece of a worker's output: a length byte and that many bytes; the first
// may start with a line just short of, at or past the longest allowed.
std::string readChunk(Reader& in, bool longStart) {
  const std::size_t letters = longStart ? ddc_ipc::kMaxLineLength - 2 + in.byte() % 4 : 0;
  const std::size_t n = in.byte();
  // Room for all at once: growing a string of the long line's size costs
  // more than the rest of the input's run.
  std::string bytes;
  bytes.reserve(letters + n);
  bytes.assign(letters, 'A');
  for (std::size_t i = 0; i < n && !in.done(); ++i) bytes.push_back(static_cast<char>(in.byte()));
  return bytes;
}

// The line readLine takes from `bytes` at `from` up to `to`: a whole line
// ends with its line feed; carriage returns are dropped. Lines at the limit
// are long: the text's buffer is kept from one call to the next rather than
// made anew (a fresh allocation of that size costs more than the rest of the
// input's run).
struct Taken {
  std::string_view text;
  bool whole = false;  // ended with a line feed
};
Taken taken(const std::string& bytes, std::size_t from, std::size_t to) {
  static std::string text;
  text.clear();
  Taken t;
  std::string_view rest = std::string_view(bytes).substr(from, to - from);
  const std::size_t feed = rest.find('\n');
  if (feed != std::string_view::npos) {
    t.whole = true;
    rest = rest.substr(0, feed);
  }
  while (!rest.empty()) {
    const std::size_t cr = std::min(rest.find('\r'), rest.size());
    text.append(rest.substr(0, cr));
    rest.remove_prefix(std::min(cr + 1, rest.size()));
  }
  t.text = text;
  return t;
}

template <class R>
void checkSameStatus(const R& got, const R& want) {
  check(got.code == want.code && got.message == want.message && got.systemError == want.systemError);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The backend logs when it gives up on workers; the lines would only
  // slow the run down.
  Logger::instance().setMinimumLevel(LogLevel::Error + 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script script;
  auto launcher = std::make_unique<ScriptedLauncher>(script);
  ScriptedLauncher* scripted = launcher.get();
  auto inner = std::make_unique<test::FakeMonitorBackend>();
  inner->addMonitor(kKey, "(in process)");
  inner->setRegister(kKey, 0x60, kInProcessValue);
  test::FakeMonitorBackend* innerRaw = inner.get();
  const display::MonitorInfo monitor = inner->enumerateMonitors().at(0);

  // Deadlines far away: a scripted read never blocks, and the watchdog must
  // not end a worker on its own.
  ddc_ipc::SubprocessOptions options;
  options.capabilitiesDeadline = options.vcpDeadline = options.enumerateDeadline = std::chrono::hours(1);
  options.quitGrace = std::chrono::milliseconds(0);
  // Every call may start a worker at once: the pauses between starts are
  // the clock's business, not the replies'. That clock stands still, so how
  // long a worker stayed up never depends on how fast the machine is.
  options.restartPause = std::chrono::milliseconds(0);
  options.clock = [] { return std::chrono::steady_clock::time_point{}; };
  ddc_ipc::SubprocessMonitorBackend backend(std::move(inner), std::move(launcher), options);

  Reader in(data, size);
  int lostInARow = 0;
  bool noMoreWorkers = false;
  // The worker the backend holds, as far as this test knows.
  WorkerRecord* current = nullptr;
  for (int calls = 0; !in.done() && calls < 64; ++calls) {
    const uint8_t op = in.byte();
    std::string bytes = readChunk(in, calls == 0 && (op & 0xF8) == 0xF8);
    const auto value = static_cast<uint16_t>(in.byte());

    if (current != nullptr && (op & 4) != 0) {
      current->alive = false;
      current = nullptr;  // the backend replaces it before sending
    }
    std::size_t from = 0;
    if (current != nullptr) {
      from = current->read;
      current->output += bytes;
    } else {
      scripted->firstOutput = std::move(bytes);
    }
    const std::size_t startedBefore = script.workers.size();
    const int innerBefore = innerRaw->count("read") + innerRaw->count("write") + innerRaw->count("caps");

    display::VcpResult read;
    display::OperationResult write;
    display::CapabilitiesResult caps;
    switch (op & 3) {
      case 0: read = backend.readVcp(monitor, 0x60); break;
      case 1: write = backend.writeVcp(monitor, 0x60, value); break;
      case 2: caps = backend.readCapabilitiesString(monitor); break;
      default: (void)backend.enumerateMonitors(); break;
    }
    const int innerCalls = innerRaw->count("read") + innerRaw->count("write") + innerRaw->count("caps") - innerBefore;
    scripted->firstOutput.clear();
    if (script.workers.size() != startedBefore) {
      check(!noMoreWorkers && current == nullptr && script.workers.size() == startedBefore + 1);
      current = &script.workers.back();
      from = 0;
    }
    if (current == nullptr) {
      // No worker to ask: everything is made in process.
      check(noMoreWorkers);
      check(innerCalls == ((op & 3) == 3 ? 0 : 1));
      continue;
    }

    const Taken line = taken(current->output, from, current->read);
    const bool replied = line.whole && line.text.size() < ddc_ipc::kMaxLineLength;
    if (replied) {
      lostInARow = 0;
      check(innerCalls == 0);
      switch (op & 3) {
        case 0: {
          const display::VcpResult want = ddc_ipc::parseReadReply(line.text, 0x60);
          checkSameStatus(read, want);
          check(read.current == want.current && read.maximum == want.maximum && read.momentary == want.momentary);
          break;
        }
        case 1: checkSameStatus(write, ddc_ipc::parseWriteReply(line.text)); break;
        case 2: {
          const display::CapabilitiesResult want = ddc_ipc::parseCapsReply(line.text);
          checkSameStatus(caps, want);
          check(caps.capabilities == want.capabilities);
          break;
        }
        default: break;
      }
      continue;
    }
    // No usable reply (none, cut off by the worker's end, or too long): the
    // worker is gone, a read is made in process, a write or a capabilities
    // read fails without touching the monitor here (a write as one that may
    // or may not have been applied).
    check(!current->alive);
    switch (op & 3) {
      case 0: check(innerCalls == 1 && read.code == OperationStatus::ok && read.current == kInProcessValue); break;
      case 1: check(innerCalls == 0 && write.code == OperationStatus::timedOut); break;
      case 2: check(innerCalls == 0 && caps.code == OperationStatus::transferFailed); break;
      default: check(innerCalls == 0); break;
    }
    current = nullptr;
    if (++lostInARow >= ddc_ipc::SubprocessMonitorBackend::kMaxLostExchanges) noMoreWorkers = true;
  }
  return 0;
}
