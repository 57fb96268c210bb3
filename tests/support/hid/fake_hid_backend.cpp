/*
 * Keeps every device's scripted state in one Shared block under a single mutex. The backend and
 * each handle it opens hold that block by shared_ptr, so a handle keeps it alive even after the
 * backend is destroyed. open gives a handle the device's generation at that moment, and unplug
 * bumps the generation, so that handle fails with -1 from then on. Every change that can end a
 * blocked read (plug, unplug, a queued report, failing reads, stopWaiting) notifies the condition
 * variable. The reports namespace builds byte-exact input reports.
 */
#include "tests/support/hid/fake_hid_backend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace zorvane::test {

struct FakeHidBackend::Device {
  core::HidDeviceInfo info;
  bool plugged = false;
  // It comes from plugCounter, which only grows, so plugging a device in again moves it to the end
  // of enumerate.
  uint64_t pluggedAt = 0;  // order of enumeration
  int generation = 0;      // bumped on unplug: older handles are dead
  bool openFails = false;
  std::deque<std::vector<uint8_t>> reports;
  int failingReads = 0;
  std::vector<uint8_t> featureReply;
  bool featureFails = false;
  int opens = 0;
  // open raises it and a handle's destructor lowers it, so it counts handles not yet destroyed,
  // dead or alive.
  int handles = 0;
  int reads = 0;
  std::vector<std::vector<uint8_t>> writes;
  std::vector<uint8_t> featureRequests;
};

struct FakeHidBackend::Shared {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, Device> devices;
  uint64_t plugCounter = 0;
  bool noWaiting = false;
  int largestTimeout = 0;
  int negativeTimeouts = 0;

  // Throws logic_error for a path never plugged, unlike operator[], which would create an empty
  // entry.
  Device& device(const std::string& path) {
    auto it = devices.find(path);
    if (it == devices.end()) throw std::logic_error("fake HID: no device " + path);
    return it->second;
  }
  const Device& device(const std::string& path) const {
    auto it = devices.find(path);
    if (it == devices.end()) throw std::logic_error("fake HID: no device " + path);
    return it->second;
  }
};

namespace {

class FakeHidDevice final : public core::IHidDevice {
 public:
  FakeHidDevice(std::shared_ptr<FakeHidBackend::Shared> shared, std::string path, int generation)
      : shared_(std::move(shared)), path_(std::move(path)), generation_(generation) {}

  ~FakeHidDevice() override {
    std::lock_guard lock(shared_->mutex);
    // Entries are never erased and a handle exists only for a path that open found, so this lookup
    // finds the device.
    --shared_->device(path_).handles;
  }

  int read(uint8_t* buffer, std::size_t length, int timeoutMs) override {
    std::unique_lock lock(shared_->mutex);
    // The timeout statistics are taken before anything else, so reads on a dead handle count too.
    shared_->largestTimeout = std::max(shared_->largestTimeout, timeoutMs);
    if (timeoutMs < 0) ++shared_->negativeTimeouts;
    auto& dev = shared_->device(path_);
    ++dev.reads;
    // A negative timeout is clamped to 0 only for this deadline; the loop below waits on such a
    // read with no deadline at all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
      // Checked again after every wakeup, in this order: dead handle, then an injected failure,
      // then a queued report. An unplug during a wait therefore ends the read with -1.
      if (!alive(dev)) return -1;
      if (dev.failingReads > 0) {
        --dev.failingReads;
        return -1;
      }
      if (!dev.reports.empty()) {
        std::vector<uint8_t> report = std::move(dev.reports.front());
        dev.reports.pop_front();
        // A report longer than the buffer is cut to length bytes and the rest is lost; for
        // example, a 512-byte event read into 64 bytes returns 64.
        const std::size_t n = std::min(length, report.size());
        std::memcpy(buffer, report.data(), n);
        return static_cast<int>(n);
      }
      // A timeout of 0 looks once. After stopWaiting, every read with nothing queued returns 0,
      // including one woken by stopWaiting's notify.
      if (timeoutMs == 0 || shared_->noWaiting) return 0;
      if (timeoutMs < 0) {
        // A spurious wakeup is harmless, since the loop checks everything again.
        shared_->changed.wait(lock);
      } else if (shared_->changed.wait_until(lock, deadline) == std::cv_status::timeout) {
        // One last look, as a real read would return a report that came in
        // just at the deadline.
        if (alive(dev) && dev.failingReads == 0 && dev.reports.empty()) return 0;
      }
    }
  }

  int write(const uint8_t* data, std::size_t length) override {
    std::lock_guard lock(shared_->mutex);
    auto& dev = shared_->device(path_);
    if (!alive(dev)) return -1;
    // The bytes go into the same list as sendFeatureReport's, so writes() shows both kinds of call
    // in the order they were made.
    dev.writes.emplace_back(data, data + length);
    return static_cast<int>(length);
  }

  int sendFeatureReport(const uint8_t* data, std::size_t length) override {
    std::lock_guard lock(shared_->mutex);
    auto& dev = shared_->device(path_);
    if (!alive(dev) || dev.featureFails) return -1;
    dev.writes.emplace_back(data, data + length);
    return static_cast<int>(length);
  }

  int getFeatureReport(uint8_t* buffer, std::size_t length) override {
    std::lock_guard lock(shared_->mutex);
    auto& dev = shared_->device(path_);
    // The requested id is recorded even when the request then fails.
    if (length > 0) dev.featureRequests.push_back(buffer[0]);
    if (!alive(dev) || dev.featureFails || dev.featureReply.empty()) return -1;
    // Byte 0 of the reply must be the id the caller put in buffer[0]; for example, asking for id 5
    // while the reply starts with 6 returns -1.
    if (length == 0 || dev.featureReply[0] != buffer[0]) return -1;  // not the report asked for
    const std::size_t n = std::min(length, dev.featureReply.size());
    std::memcpy(buffer, dev.featureReply.data(), n);
    return static_cast<int>(n);
  }

 private:
  bool alive(const FakeHidBackend::Device& dev) const { return dev.plugged && dev.generation == generation_; }

  std::shared_ptr<FakeHidBackend::Shared> shared_;
  std::string path_;
  int generation_;
};

}  // namespace

FakeHidBackend::FakeHidBackend() : shared_(std::make_shared<Shared>()) {}

// Wakes reads still blocked on handles, which keep Shared alive, so their threads return instead
// of waiting on a backend that no longer exists.
FakeHidBackend::~FakeHidBackend() { stopWaiting(); }

void FakeHidBackend::plug(const core::HidDeviceInfo& info) {
  std::lock_guard lock(shared_->mutex);
  // operator[] creates the entry on the first plug. A replug leaves the generation as unplug set
  // it, so older handles stay dead while new opens match.
  Device& dev = shared_->devices[info.path];
  dev.info = info;
  dev.plugged = true;
  dev.pluggedAt = ++shared_->plugCounter;
  // Reports queued while the device was unplugged are dropped, so a device plugged in again starts
  // empty.
  dev.reports.clear();
  shared_->changed.notify_all();
}

void FakeHidBackend::unplug(const std::string& path) {
  std::lock_guard lock(shared_->mutex);
  Device& dev = shared_->device(path);
  dev.plugged = false;
  // Every handle made before this carries the old generation and fails alive() from now on.
  ++dev.generation;
  dev.reports.clear();
  shared_->changed.notify_all();
}

void FakeHidBackend::setOpenFails(const std::string& path, bool fails) {
  std::lock_guard lock(shared_->mutex);
  shared_->device(path).openFails = fails;
}

void FakeHidBackend::queueReport(const std::string& path, std::vector<uint8_t> report) {
  std::lock_guard lock(shared_->mutex);
  shared_->device(path).reports.push_back(std::move(report));
  shared_->changed.notify_all();
}

void FakeHidBackend::failReads(const std::string& path, int count) {
  std::lock_guard lock(shared_->mutex);
  // Counts add up: failReads(p, 2) and then failReads(p, 1) make the next three reads fail.
  shared_->device(path).failingReads += count;
  shared_->changed.notify_all();
}

void FakeHidBackend::setFeatureReport(const std::string& path, std::vector<uint8_t> reply) {
  std::lock_guard lock(shared_->mutex);
  shared_->device(path).featureReply = std::move(reply);
}

void FakeHidBackend::setFeatureReportFails(const std::string& path, bool fails) {
  std::lock_guard lock(shared_->mutex);
  shared_->device(path).featureFails = fails;
}

void FakeHidBackend::stopWaiting() {
  std::lock_guard lock(shared_->mutex);
  // Nothing clears this flag, so it holds for the rest of the backend's life.
  shared_->noWaiting = true;
  shared_->changed.notify_all();
}

int FakeHidBackend::openCount(const std::string& path) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->device(path).opens;
}

int FakeHidBackend::openHandles(const std::string& path) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->device(path).handles;
}

int FakeHidBackend::readCount(const std::string& path) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->device(path).reads;
}

std::size_t FakeHidBackend::queuedReports(const std::string& path) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->device(path).reports.size();
}

std::vector<std::vector<uint8_t>> FakeHidBackend::writes(const std::string& path) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->device(path).writes;
}

std::vector<uint8_t> FakeHidBackend::featureRequests(const std::string& path) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->device(path).featureRequests;
}

int FakeHidBackend::largestReadTimeout() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->largestTimeout;
}

int FakeHidBackend::negativeReadTimeouts() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->negativeTimeouts;
}

std::vector<core::HidDeviceInfo> FakeHidBackend::enumerate() {
  std::lock_guard lock(shared_->mutex);
  std::vector<const Device*> plugged;
  for (const auto& [path, dev] : shared_->devices) {
    if (dev.plugged) plugged.push_back(&dev);
  }
  // The map is ordered by path; sorting by pluggedAt gives plugging order instead. For example,
  // plug B, plug A, then replug B lists A before B.
  std::sort(plugged.begin(), plugged.end(),
            [](const Device* a, const Device* b) { return a->pluggedAt < b->pluggedAt; });
  std::vector<core::HidDeviceInfo> out;
  for (const Device* dev : plugged) out.push_back(dev->info);
  return out;
}

std::unique_ptr<core::IHidDevice> FakeHidBackend::open(const std::string& path) {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->devices.find(path);
  // An unknown path returns null without counting. A known one counts the attempt even when it is
  // unplugged or openFails makes it fail.
  if (it == shared_->devices.end()) return nullptr;
  Device& dev = it->second;
  ++dev.opens;
  if (!dev.plugged || dev.openFails) return nullptr;
  ++dev.handles;
  // The handle captures the current generation; a later unplug makes it dead.
  return std::make_unique<FakeHidDevice>(shared_, path, dev.generation);
}

namespace reports {

// Byte 0 is report id 1 and byte 1+i is key i. at() throws std::out_of_range for an index outside
// 0..keyCount-1. For example, ({2}, 4) gives 01 00 00 01 00.
std::vector<uint8_t> firstGeneration(const std::vector<int>& pressedReportIndices, int keyCount) {
  std::vector<uint8_t> report(1 + static_cast<std::size_t>(keyCount), 0x00);
  report[0] = 0x01;
  for (int index : pressedReportIndices) report.at(1 + static_cast<std::size_t>(index)) = 0x01;
  return report;
}

std::vector<uint8_t> secondGeneration(const std::vector<int>& pressedKeys, int keyCount) {
  std::vector<uint8_t> report(4 + static_cast<std::size_t>(keyCount), 0x00);
  report[0] = 0x01;
  // Little-endian: keyCount 300 (0x12C) puts 0x2C in byte 2 and 0x01 in byte 3.
  report[2] = static_cast<uint8_t>(keyCount & 0xFF);
  report[3] = static_cast<uint8_t>(keyCount >> 8);
  // Key k sits at byte 4+k; at() throws for a key outside 0..keyCount-1.
  for (int key : pressedKeys) report.at(4 + static_cast<std::size_t>(key)) = 0x01;
  return report;
}

std::vector<uint8_t> miraboxEvent(uint8_t code, uint8_t state, bool leadingByte) {
  // With leadingByte the eleven event bytes shift one place, so the code sits at byte 10 instead
  // of 9. Either way the report is padded to 512 bytes.
  std::vector<uint8_t> report = {'A', 'C', 'K', 0x00, 0x00, 'O', 'K', 0x00, 0x00, code, state};
  if (leadingByte) report.insert(report.begin(), 0x00);
  report.resize(512, 0x00);
  return report;
}

}  // namespace reports

}  // namespace zorvane::test
