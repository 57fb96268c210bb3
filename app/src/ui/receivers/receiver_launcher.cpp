/*
 * Keeps two process-wide receiver holders, each guarded by its own mutex, and starts, stops and
 * reports one child program per holder through a process port built on first use. A start takes
 * the holder's mutex and goes through startLocked, which stops any previous child, checks the
 * host, finds the executable and starts it, leaving either a status or a lastError. Announcements
 * are kept per kind in a LatestAnnouncement slot and run on a single worker thread, so the network
 * thread never waits out a stop. initReceivers must come first: it builds the holders, worker and
 * port in that order and then registers the exit cleanup.
 */
#include "app/src/ui/receivers/receiver_launcher.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/src/process/child_process.h"
#include "core/src/process/thread_name.h"

namespace zorvane::ui {
namespace {

using namespace std::chrono_literals;

// How long a stop waits for a terminated child before letting it go.
constexpr auto kStopWait = 2000ms;

// Built on first use and destroyed at static destruction; initReceivers builds it before
// registering exitCleanup, so the cleanup still finds it alive.
IReceiverProcessPort& port() {
  static const std::unique_ptr<IReceiverProcessPort> instance = makeReceiverProcessPort();
  return *instance;
}

// Guards folderOverride, which the test hook may change while another thread is looking up the
// receiver.
std::mutex& folderMutex() {
  static std::mutex m;
  return m;
}
// Empty means the running executable's folder is searched.
std::filesystem::path& folderOverride() {
  static std::filesystem::path folder;
  return folder;
}

// The texts name the programs as they are called on this system.
std::string appFileName() { return "ZorvaneApp" + std::string(core::process::executableSuffix()); }

// Announcements arrive on the agent's network thread, which must never sit
// in the 2 s wait of a stop: they are run here, one after another.
class ReceiverWorker {
 public:
  // The thread is started on the first post, not at construction. After close() every post is
  // dropped without running.
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(work));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_all();
  }

  // Returns once the queue is empty and no item is running, or as soon as the worker is closed.
  void waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return closed_ || (queue_.empty() && !busy_); });
  }

  // Drops what has not started, lets the running item finish, joins.
  void close() {
    // The thread is moved out under the lock and joined without it, so run() can take the mutex
    // again, see closed_ and return. A second close (the destructor after exitCleanup) finds
    // nothing to join.
    std::thread thread;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      queue_.clear();
      thread = std::move(thread_);
      wake_.notify_all();
      idle_.notify_all();
    }
    if (thread.joinable()) thread.join();
  }

  ~ReceiverWorker() { close(); }

 private:
  // Holds the mutex except while an item runs. busy_ is set before the unlock so waitIdle cannot
  // see an empty queue and return while the item is still running.
  void run() {
    core::process::nameThisThread("zv-receivers");
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
      // closed_ is checked before the queue, so nothing queued runs once close() has been called.
      if (closed_) return;
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      work();
      lock.lock();
      busy_ = false;
      // Idle waiters are woken only when the queue has drained, not after every item.
      if (queue_.empty()) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  bool closed_ = false;
  std::thread thread_;
};

ReceiverWorker& worker() {
  static ReceiverWorker instance;
  return instance;
}

// Closes the worker first, so no announcement can start a child after the stops below. Each stop
// takes its holder's mutex, as every other operation does.
void exitCleanup() {
  worker().close();
  {
    ReceiverProcess& r = ravOzeradeReceiver();
    std::lock_guard lock(r.mutex);
    stopReceiverProcess(r);
  }
  {
    ReceiverProcess& r = macAudioReceiver();
    std::lock_guard lock(r.mutex);
    stopReceiverProcess(r);
  }
}

// The shared steps of a start, under the holder's mutex.
bool startLocked(ReceiverProcess& receiver, const std::string& host, const std::vector<std::string>& arguments,
                 const char* emptyHostText, const char* failurePrefix, std::string status, std::string& error) {
  // Never two receivers of a kind, and a failed start leaves none.
  stopReceiverProcess(receiver);
  // Fails only after the stop above, so a rejected start also ends the previous child.
  if (host.empty()) {
    error = emptyHostText;
    receiver.lastError = error;
    return false;
  }
  const std::filesystem::path program = findReceiverExecutable(receiverFileName());
  if (program.empty()) {
    error = receiverFileName() + " not found next to " + appFileName();
    receiver.lastError = error;
    return false;
  }
  // Set by the port only on failure. For example, a code of 5 gives "Could not start ... (error
  // 5)".
  std::uint32_t code = 0;
  receiver.process = port().start(program, arguments, code);
  if (!receiver.process) {
    error = std::string(failurePrefix) + " (error " + toDecimalString(code) + ")";
    receiver.lastError = error;
    return false;
  }
  receiver.status = std::move(status);
  receiver.lastError.clear();
  return true;
}

// Looks for the executable on every call, so a receiver added or removed shows in the next status.
// A child that has ended on its own is released here, so running stays false and the stored status
// is not reported.
ReceiverStatus statusOf(ReceiverProcess& receiver) {
  ReceiverStatus out;
  std::lock_guard lock(receiver.mutex);
  out.executablePresent = !findReceiverExecutable(receiverFileName()).empty();
  if (receiver.process) {
    if (receiver.process->running()) {
      out.running = true;
      out.status = receiver.status;
    } else {
      // It ended by itself: reap it and drop our hold.
      receiver.process.reset();
    }
  }
  out.lastError = receiver.lastError;
  return out;
}

// Negates through int64, so INT_MIN (-2147483648) still fits the uint32 conversion. For example,
// -3 gives "-" followed by "3".
std::string intToDecimal(int value) {
  if (value >= 0) return toDecimalString(static_cast<std::uint32_t>(value));
  std::string out = "-";
  out += toDecimalString(static_cast<std::uint32_t>(-(static_cast<std::int64_t>(value))));
  return out;
}

}  // namespace

ReceiverProcess& ravOzeradeReceiver() {
  static ReceiverProcess holder;
  return holder;
}

ReceiverProcess& macAudioReceiver() {
  static ReceiverProcess holder;
  return holder;
}

// The initializer of a function-local static runs once, even when several threads call this.
// Statics are destroyed in reverse order of construction, with atexit handlers running at their
// registration point, so constructing the holders, worker and port first puts exitCleanup ahead of
// all their destructors.
void initReceivers() {
  static const bool done = [] {
    ravOzeradeReceiver();
    macAudioReceiver();
    worker();
    port();
    // Registered after the holders, so it runs before they are destroyed.
    std::atexit(exitCleanup);
    return true;
  }();
  (void)done;
}

// For monitor 2 the arguments are --host <host> --monitor 2, and the status reads "<host> ·
// Monitor 2".
bool startRavOzeradeReceiver(const std::string& host, int monitor, std::string& error) {
  initReceivers();
  ReceiverProcess& r = ravOzeradeReceiver();
  std::lock_guard lock(r.mutex);
  const std::string number = intToDecimal(monitor);
  return startLocked(r, host, {"--host", host, "--monitor", number}, "Enter the Mac's IP address first",
                     "Could not start Network Display receiver", host + " \xC2\xB7 Monitor " + number, error);
}

// Audio-only mode; a successful start sets the status "Playing Mac audio (<host>)".
bool startMacAudioReceiver(const std::string& host, std::string& error) {
  initReceivers();
  ReceiverProcess& r = macAudioReceiver();
  std::lock_guard lock(r.mutex);
  return startLocked(r, host, {"--audio-only", "--host", host}, "No Mac IP address available",
                     "Could not start Mac audio receiver", "Playing Mac audio (" + host + ")", error);
}

void stopRavOzeradeReceiver() {
  initReceivers();
  ReceiverProcess& r = ravOzeradeReceiver();
  std::lock_guard lock(r.mutex);
  stopReceiverProcess(r);
}

void stopMacAudioReceiver() {
  initReceivers();
  ReceiverProcess& r = macAudioReceiver();
  std::lock_guard lock(r.mutex);
  stopReceiverProcess(r);
}

ReceiverStatus ravOzeradeReceiverStatus() {
  initReceivers();
  return statusOf(ravOzeradeReceiver());
}

ReceiverStatus macAudioReceiverStatus() {
  initReceivers();
  return statusOf(macAudioReceiver());
}

std::string receiverFileName() {
  return "zv-netdisplay-receiver" + std::string(core::process::executableSuffix());
}

// The override is copied under its lock and the filesystem is checked without holding it.
// symlink_status counts a dangling link or a folder. An error while checking (for example, no
// permission) gives an empty path.
std::filesystem::path findReceiverExecutable(std::string_view fileName) {
  std::filesystem::path folder;
  {
    std::lock_guard lock(folderMutex());
    folder = folderOverride();
  }
  if (folder.empty()) folder = executableDirectory();
  if (folder.empty()) return {};
  std::filesystem::path candidate = folder / std::filesystem::path(std::string(fileName));
  std::error_code ec;
  // Any kind of entry counts; starting it tells whether it runs.
  const auto status = std::filesystem::symlink_status(candidate, ec);
  if (ec || !std::filesystem::exists(status)) return {};
  return candidate;
}

std::filesystem::path executableDirectory() { return port().executableDirectory(); }

// lastError is left as it is, so a failed start stays visible after a later stop.
void stopReceiverProcess(ReceiverProcess& receiver) {
  if (receiver.process) {
    receiver.process->terminate(kStopWait);
    receiver.process.reset();
  }
  receiver.status.clear();
}

// Ten digits hold the largest uint32 (4294967295). The do-while writes "0" for zero. Digits are
// stored lowest first, so 305 is stored as 5, 0, 3 and read back as "305".
std::string toDecimalString(std::uint32_t value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::string out;
  while (n > 0) out.push_back(digits[--n]);
  return out;
}

namespace {

// The newest announcement of one kind that the worker has not taken up yet.
// A peer that announces faster than receivers start and stop leaves one
// pending announcement per kind, never a growing queue: only the last one
// decides what should run.
struct LatestAnnouncement {
  std::mutex mutex;
  std::function<void()> work;  // empty: nothing pending
};

std::atomic<std::uint64_t>& announcementsCarriedOutCount() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

// Only an announcement that finds the slot empty posts a worker item; the others just replace the
// stored work. For example, if three arrive while the worker is busy, one item is queued and it
// runs the third. The item captures `latest` by reference, which is a function-local static.
void announceLatest(LatestAnnouncement& latest, std::function<void()> work) {
  bool pending = false;
  {
    std::lock_guard lock(latest.mutex);
    pending = static_cast<bool>(latest.work);
    latest.work = std::move(work);
  }
  if (pending) return;  // the item already queued will run this one
  worker().post([&latest] {
    std::function<void()> take;
    {
      std::lock_guard lock(latest.mutex);
      take = std::move(latest.work);
      // Leaves the slot empty even if the moved-from function kept a target, so the next
      // announcement posts a new item.
      latest.work = nullptr;
    }
    if (!take) return;
    take();
    // Counts only work that actually ran; replaced announcements are not counted.
    ++announcementsCarriedOutCount();
  });
}

LatestAnnouncement& ravOzeradeAnnouncement() {
  static LatestAnnouncement latest;
  return latest;
}

LatestAnnouncement& macAudioAnnouncement() {
  static LatestAnnouncement latest;
  return latest;
}

}  // namespace

// Enabling never restarts a running receiver, so a new host or monitor takes effect only after a
// stop. Start errors are dropped here; startLocked has already stored them in lastError.
void announceRavOzerade(const std::string& host, bool enable, int monitor) {
  initReceivers();
  announceLatest(ravOzeradeAnnouncement(), [host, enable, monitor] {
    if (!enable) {
      if (ravOzeradeReceiverStatus().running) stopRavOzeradeReceiver();
      return;
    }
    if (host.empty() || ravOzeradeReceiverStatus().running) return;
    std::string error;
    (void)startRavOzeradeReceiver(host, monitor, error);
  });
}

// Same rules as the display announcement: enabling skips an empty host or a running receiver, and
// disabling stops only a running one.
void announceMacAudio(const std::string& host, bool enable) {
  initReceivers();
  announceLatest(macAudioAnnouncement(), [host, enable] {
    if (!enable) {
      if (macAudioReceiverStatus().running) stopMacAudioReceiver();
      return;
    }
    if (host.empty() || macAudioReceiverStatus().running) return;
    std::string error;
    (void)startMacAudioReceiver(host, error);
  });
}

void waitForReceiverWork() {
  initReceivers();
  worker().waitIdle();
}

namespace testing {

void setReceiverFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(folderMutex());
  folderOverride() = folder;
}

// Waits for the worker before stopping, so a queued announcement cannot start a child after the
// reset.
void resetReceivers() {
  initReceivers();
  waitForReceiverWork();
  for (ReceiverProcess* r : {&ravOzeradeReceiver(), &macAudioReceiver()}) {
    std::lock_guard lock(r->mutex);
    stopReceiverProcess(*r);
    r->lastError.clear();
  }
}

std::uint64_t announcementsCarriedOut() { return announcementsCarriedOutCount().load(); }

}  // namespace testing

}  // namespace zorvane::ui
