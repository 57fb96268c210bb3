#pragma once
// A scripted HID backend for the stream-controller tests: devices are
// plugged in and out, input reports and feature replies are queued byte for
// byte, and open, read and feature-report failures are injected. Thread-safe,
// so a test may feed reports while another thread polls.
//
// A read with nothing queued waits for its time-out like the real library;
// a negative time-out waits until a report arrives, the device goes away or
// stopWaiting is called.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zorvane/core/hid_backend.h"

namespace zorvane::test {

class FakeHidBackend final : public core::IHidBackend {
 public:
  FakeHidBackend();
  ~FakeHidBackend() override;

  // Plugs a device in (again): enumerate lists it, in plugging order. A
  // device plugged in again keeps its counters but starts with no reports.
  void plug(const core::HidDeviceInfo& info);
  // Enumerate no longer lists it, queued reports are dropped and every
  // handle opened before reads -1 from now on, even after a replug.
  void unplug(const std::string& path);

  void setOpenFails(const std::string& path, bool fails);
  void queueReport(const std::string& path, std::vector<uint8_t> report);
  // The next `count` reads of the device return -1.
  void failReads(const std::string& path, int count = 1);
  // The reply to a feature-report request, report id in byte 0.
  void setFeatureReport(const std::string& path, std::vector<uint8_t> reply);
  void setFeatureReportFails(const std::string& path, bool fails);
  // From now on no read waits: waiting reads and later ones return 0 at
  // once when nothing is queued. Lets a test end whose poll thread is stuck.
  void stopWaiting();

  // What the devices were asked.
  int openCount(const std::string& path) const;
  int openHandles(const std::string& path) const;
  int readCount(const std::string& path) const;
  std::size_t queuedReports(const std::string& path) const;
  std::vector<std::vector<uint8_t>> writes(const std::string& path) const;
  std::vector<uint8_t> featureRequests(const std::string& path) const;  // report ids asked for
  int largestReadTimeout() const;
  int negativeReadTimeouts() const;

  // IHidBackend: lists every plugged device, known model or not; the model
  // filter belongs to the real backend and is tested on its own.
  std::vector<core::HidDeviceInfo> enumerate() override;
  std::unique_ptr<core::IHidDevice> open(const std::string& path) override;
  std::string backendName() const override { return "fake"; }

  struct Device;
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// Byte-exact input reports of each protocol.
namespace reports {
// Protocol 0: report id 1, then one byte per key in the device's own order.
std::vector<uint8_t> firstGeneration(const std::vector<int>& pressedReportIndices, int keyCount);
// Protocols 1 and 2: report id 1, 0x00, the key count (16-bit little-endian),
// then one byte per key.
std::vector<uint8_t> secondGeneration(const std::vector<int>& pressedKeys, int keyCount);
// Protocol 3: "ACK" 00 00 "OK" 00 00, key code, state, padded to 512 bytes;
// `leadingByte` puts one 0x00 in front (the event then starts at byte 1).
std::vector<uint8_t> miraboxEvent(uint8_t code, uint8_t state, bool leadingByte = false);
}  // namespace reports

}  // namespace zorvane::test
