/*
 * Fakes DDC worker processes: spawn makes a FakeChild that runs serveDdcRequests on its own
 * thread, reading requests from one in-memory pipe and writing replies to another. WorkerInput and
 * WorkerOutput sit between the loop and those pipes, record each request line in the shared state,
 * and apply the configured faults by request or reply count. A crash, terminate or the loop's own
 * return closes the pipes and notifies the shared condition variable that wait and hangUntilKilled
 * block on. A child joins state.live and the running count when constructed, leaves running when
 * its loop ends, and leaves live when destroyed.
 */
#include "tests/support/display/fake_ddc_worker.h"

#include <atomic>
#include <thread>

#include "display/src/ddc_worker/worker_loop.h"
#include "tests/support/process/memory_pipe.h"

namespace zorvane::test {
namespace {

class FakeChild;

// The worker's side of its standard input, with the input faults.
class WorkerInput final : public core::process::IByteInput {
 public:
  WorkerInput(FakeChild& child, std::shared_ptr<MemoryPipe> pipe) : child_(child), pipe_(std::move(pipe)) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override;

 private:
  FakeChild& child_;
  std::shared_ptr<MemoryPipe> pipe_;
  // Bytes of the current request line read so far, without its line feed.
  std::string line_;
  // Complete lines this worker has read, compared with the fault request numbers.
  int requests_ = 0;
};

class WorkerOutput final : public core::process::IByteOutput {
 public:
  WorkerOutput(FakeChild& child, std::shared_ptr<MemoryPipe> pipe) : child_(child), pipe_(std::move(pipe)) {}
  std::ptrdiff_t write(const char* buffer, std::size_t size) override;

 private:
  FakeChild& child_;
  std::shared_ptr<MemoryPipe> pipe_;
  // Reply bytes written by the loop that do not yet end in a line feed.
  std::string pending_;
  // Complete reply lines seen, counted from 1.
  int replies_ = 0;
};

class FakeChild final : public core::process::IChildProcess {
 public:
  // Copies the faults now, so later changes to state.faults affect only workers spawned
  // afterwards. Registration happens under the lock before the thread starts, once every member is
  // built.
  FakeChild(std::shared_ptr<FakeWorkerState> state, int64_t id)
      : state_(std::move(state)),
        id_(id),
        faults_(state_->faults),
        toWorker_(std::make_shared<MemoryPipe>()),
        fromWorker_(std::make_shared<MemoryPipe>()),
        input_(std::make_unique<PipeWriteEnd>(toWorker_)),
        output_(std::make_unique<PipeReadEnd>(fromWorker_)) {
    {
      std::lock_guard lock(state_->mutex);
      ++state_->running;
      state_->live.push_back(this);
    }
    thread_ = std::thread([this] { run(); });
  }

  // Leaves the live list, drops the test's pipe ends, kills the worker if it has not ended, then
  // joins its thread.
  ~FakeChild() override {
    {
      std::lock_guard lock(state_->mutex);
      std::erase(state_->live, this);
    }
    input_.reset();
    output_.reset();
    if (!ended()) terminate();
    thread_.join();
  }

  int64_t id() const override { return id_; }
  core::process::IByteOutput* input() override { return input_.get(); }
  core::process::IByteInput* output() override { return output_.get(); }
  // Closing an end destroys it, and input() or output() then returns null.
  void closeInput() override { input_.reset(); }
  void closeOutput() override { output_.reset(); }
  bool alive() override { return !ended(); }

  // Waits up to limit for run to finish; a kill alone does not count until run sets ended_.
  std::optional<core::process::ExitStatus> wait(std::chrono::milliseconds limit) override {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, limit, [&] { return ended_; })) return std::nullopt;
    return core::process::ExitStatus{exitCode_, abnormal_};
  }

  // A second call, or one after the worker has ended, does nothing, so only the first kill counts
  // in state.terminated; die runs after the lock is released.
  void terminate() override {
    {
      std::lock_guard lock(state_->mutex);
      if (ended_ || killed_) return;
      killed_ = true;
      ++state_->terminated;
    }
    die();
  }

  // For the worker's own side.
  const FakeWorkerFaults& faults() const { return faults_; }
  FakeWorkerState& state() { return *state_; }
  bool killed() {
    std::lock_guard lock(state_->mutex);
    return killed_;
  }
  // Blocks until this worker is ended from outside.
  void hangUntilKilled() {
    std::unique_lock lock(state_->mutex);
    // Wakes only on a kill: a crash and the loop's end also notify, but they leave killed_ false.
    state_->changed.wait(lock, [&] { return killed_; });
  }
  // A crash: the pipes close as the process goes.
  void crash() {
    {
      std::lock_guard lock(state_->mutex);
      abnormal_ = true;
      exitCode_ = 9;
    }
    die();
  }

 private:
  bool ended() {
    std::lock_guard lock(state_->mutex);
    return ended_;
  }

  // Closes both ends of the request pipe and the writing end of the reply pipe, leaving only the
  // reading end of the reply pipe open.
  void die() {
    toWorker_->closeWriter();
    toWorker_->closeReader();
    fromWorker_->closeWriter();
    state_->changed.notify_all();
  }

  void run() {
    // With exitAtStart the loop never runs, and the worker ends before reading anything.
    if (!faults_.exitAtStart) {
      WorkerInput in(*this, toWorker_);
      WorkerOutput out(*this, fromWorker_);
      (void)core::ddc_ipc::serveDdcRequests(in, out, state_->monitors);
    }
    // Once the loop returns, the worker closes its own ends; a killed worker reports an abnormal
    // exit with code 9, otherwise whatever crash set, or 0.
    fromWorker_->closeWriter();
    toWorker_->closeReader();
    {
      std::lock_guard lock(state_->mutex);
      ended_ = true;
      if (killed_) {
        abnormal_ = true;
        exitCode_ = 9;
      }
      --state_->running;
    }
    state_->changed.notify_all();
  }

  std::shared_ptr<FakeWorkerState> state_;
  const int64_t id_;
  const FakeWorkerFaults faults_;
  std::shared_ptr<MemoryPipe> toWorker_, fromWorker_;
  std::unique_ptr<PipeWriteEnd> input_;
  std::unique_ptr<PipeReadEnd> output_;
  std::thread thread_;
  bool ended_ = false;
  bool killed_ = false;
  bool abnormal_ = false;
  int exitCode_ = 0;
};

std::ptrdiff_t WorkerInput::read(char* buffer, std::size_t size) {
  // One byte at a time, so a fault hits exactly at the end of its line.
  (void)size;
  const std::ptrdiff_t n = pipe_->read(buffer, 1);
  if (n != 1) return n;
  if (buffer[0] != '\n') {
    line_.push_back(buffer[0]);
    return 1;
  }
  // Each full line is recorded in the shared state before any fault applies, so a request that
  // causes a crash still appears in requests. A crash makes read return 0, end of input, without
  // passing on the line feed. An ignored QUIT does the same, but only once the worker is killed.
  ++requests_;
  {
    std::lock_guard lock(child_.state().mutex);
    child_.state().requests.push_back(line_);
    // Any line starting with QUIT counts as a quit, including one that ignoreQuit then holds.
    if (line_.rfind("QUIT", 0) == 0) ++child_.state().quitsReceived;
  }
  const bool quit = line_.rfind("QUIT", 0) == 0;
  line_.clear();
  if (requests_ == child_.faults().crashOnRequest) {
    child_.crash();
    return 0;
  }
  if (quit && child_.faults().ignoreQuit) {
    child_.hangUntilKilled();
    return 0;
  }
  return 1;
}

// Splits what the loop writes into lines and applies the reply faults by the count of complete
// replies. A partial line waits in pending_ until its line feed arrives, yet the whole size is
// reported as written.
std::ptrdiff_t WorkerOutput::write(const char* buffer, std::size_t size) {
  pending_.append(buffer, size);
  std::size_t end;
  while ((end = pending_.find('\n')) != std::string::npos) {
    std::string reply = pending_.substr(0, end + 1);
    pending_.erase(0, end + 1);
    ++replies_;
    // A stalled reply is never written: the worker blocks until it is killed, and then the write
    // fails.
    if (replies_ == child_.faults().stallOnRequest) {
      child_.hangUntilKilled();
      return -1;
    }
    // If the garbage and overlong faults name the same reply, overlong wins because it is applied
    // second.
    if (replies_ == child_.faults().garbageOnRequest) reply = "?!garbage reply\n";
    if (replies_ == child_.faults().overlongOnRequest) reply = std::string(300000, 'x') + "\n";
    if (replies_ == child_.faults().cutOffOnRequest) {
      // The reply without its end (and its line feed) is all that comes.
      (void)pipe_->write(reply.data(), reply.size() / 2);
      child_.crash();
      return -1;
    }
    if (pipe_->write(reply.data(), reply.size()) < 0) return -1;
  }
  return static_cast<std::ptrdiff_t>(size);
}

}  // namespace

// Copies the list under the lock, then terminates and waits on each child outside it, since
// terminate and wait take that same lock; each wait gives up after 30 seconds.
void FakeWorkerState::killLiveWorkers() {
  std::vector<core::process::IChildProcess*> children;
  {
    std::lock_guard lock(mutex);
    children = live;
  }
  for (core::process::IChildProcess* child : children) {
    child->terminate();
    (void)child->wait(std::chrono::seconds(30));
  }
}

core::Result<std::string> FakeWorkerLauncher::ownExecutablePath() {
  std::lock_guard lock(state_->mutex);
  // An empty ownPath makes the call fail; otherwise it returns the path as set.
  if (state_->ownPath.empty()) return core::fail("GetModuleFileNameW failed");
  return state_->ownPath;
}

// Records the program followed by its arguments as one list and numbers children from 100001
// upward; a failing spawn leaves spawned and spawnArguments unchanged.
core::Result<std::unique_ptr<core::process::IChildProcess>> FakeWorkerLauncher::spawn(
    const core::process::SpawnRequest& request) {
  int64_t id = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->spawnFails) return core::fail("CreateProcessW failed");
    state_->spawnArguments = request.arguments;
    state_->spawnArguments.insert(state_->spawnArguments.begin(), request.program);
    id = 100000 + ++state_->spawned;
  }
  return std::unique_ptr<core::process::IChildProcess>(std::make_unique<FakeChild>(state_, id));
}

}  // namespace zorvane::test
