/*
 * Keeps a simulated clipboard in memory, optionally bound to a SimClipboardFile that can change
 * from outside, and serves it both through IClipPort and, by makeSimClipboard, as a
 * core::IClipboard. Every public call takes the one mutex, and most first call refreshLocked,
 * which takes in an outside change from the file and advances the sequence number. A write passes
 * mayWriteLocked, which refuses a busy clipboard or a stale expected sequence, and then
 * placeLocked, which writes the file before changing memory. The busy flag makes reads and writes
 * fail, and the read delay slows reads.
 */
#if defined(_WIN32)
#error "platform/sim is compiled for Linux only"
#endif

#include "platform/sim/clipboard/clip_port.h"

#include <chrono>
#include <thread>
#include <utility>

#include "core/src/clipboard/clip_clipboard.h"
#include "core/src/clipboard/clipboard_text.h"
#include "core/src/clipboard/rgba_image.h"
#include "platform/sim/clipboard/clipboard_file.h"

namespace zorvane::platform::sim {
namespace {

// Forwards every call to the shared SimClipboard, so several ports and the hooks see one
// clipboard.
class SimClipPort final : public IClipPort {
 public:
  explicit SimClipPort(std::shared_ptr<SimClipboard> clipboard) : clipboard_(std::move(clipboard)) {}

  bool hasText() override { return clipboard_->hasText(); }
  bool hasImage() override { return clipboard_->hasImage(); }
  std::optional<std::string> getText() override { return clipboard_->getText(); }
  std::optional<ClipImage> getImage(const ClipImageFilter& filter) override { return clipboard_->getImage(filter); }
  bool setText(std::string_view utf8, std::optional<uint64_t> unchangedSince) override {
    return clipboard_->setText(utf8, unchangedSince);
  }
  bool setImage(const ClipImageSpec& spec, std::span<const uint8_t> pixels,
                std::optional<uint64_t> unchangedSince) override {
    return clipboard_->setImage(spec, pixels, unchangedSince);
  }
  uint64_t writtenSequence() override { return clipboard_->writtenSequence(); }

 private:
  const std::shared_ptr<SimClipboard> clipboard_;
};

}  // namespace

namespace {

// Wall-clock milliseconds since the epoch; this is the default clock that stamps copiedAtMs.
int64_t systemClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SimClipboard::SimClipboard(SimClipboardContent content, uint64_t sequence)
    : content_(std::move(content)), sequence_(sequence), clock_(systemClockMs) {}

SimClipboard::~SimClipboard() = default;

// With a file, the copy time starts as the file's modification time. Passing null unbinds the file
// and keeps the last copy time.
void SimClipboard::bindFile(std::unique_ptr<SimClipboardFile> file) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_ = std::move(file);
  if (file_) copiedAtMs_ = file_->modifiedMs();
}

void SimClipboard::setClock(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_ = std::move(clock);
}

int64_t SimClipboard::copiedAtMs() {
  std::lock_guard<std::mutex> lock(mutex_);
  refreshLocked();
  return copiedAtMs_;
}

// Takes at most one pending outside change per call. The busy flag and delays come from the file
// along with the content, and the copy time becomes the file's modification time.
void SimClipboard::refreshLocked() {
  if (!file_) return;
  std::optional<SimClipboardState> copied = file_->takeChange();
  if (!copied) return;
  // A copy made outside: the file's counter is not taken, the clipboard's
  // own moves on, as it does for every change.
  content_ = std::move(copied->content);
  busy_ = copied->busy;
  readDelayMs_ = copied->readDelayMs;
  writeDelayMs_ = copied->writeDelayMs;
  copiedAtMs_ = file_->modifiedMs();
  ++sequence_;
}

// The file gets sequence_ + 1, the number this item will have. When the file refuses the write, a
// pending outside change is taken instead and false is returned: for example at sequence 7 with a
// newer copy in the file, the clipboard ends at 8 holding that copy.
bool SimClipboard::placeLocked(SimClipboardContent content) {
  // The file first: until it is replaced, a copy written to it is made
  // after this item, and must not be lost under it.
  if (file_ && !file_->writeBack(SimClipboardState{content, sequence_ + 1, busy_, readDelayMs_, writeDelayMs_})) {
    refreshLocked();
    return false;
  }
  content_ = std::move(content);
  // Items placed here are stamped by clock_, not by the file time.
  copiedAtMs_ = clock_();
  ++sequence_;
  return true;
}

// The result is ignored, and writtenSequence_ is left alone, since it records only the port's own
// writes.
void SimClipboard::place(SimClipboardContent content) {
  std::lock_guard<std::mutex> lock(mutex_);
  refreshLocked();
  (void)placeLocked(std::move(content));
}

void SimClipboard::setBusy(bool busy) {
  std::lock_guard<std::mutex> lock(mutex_);
  busy_ = busy;
}

void SimClipboard::setReadDelay(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  readDelayMs_ = ms;
}

void SimClipboard::setWriteDelay(uint32_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  writeDelayMs_ = ms;
}

// Sleeps outside the lock, so other calls are not held up for the delay. The delay used is the one
// in effect after refreshing from the file.
void SimClipboard::waitToRead() {
  uint32_t delay = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    refreshLocked();
    delay = readDelayMs_;
  }
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

SimClipboardContent SimClipboard::content() {
  std::lock_guard<std::mutex> lock(mutex_);
  refreshLocked();
  return content_;
}

uint64_t SimClipboard::sequenceNumber() {
  std::lock_guard<std::mutex> lock(mutex_);
  refreshLocked();
  return sequence_;
}

// No refresh here: the value is the sequence after the last successful setText or setImage, and an
// outside copy does not change it.
uint64_t SimClipboard::writtenSequence() {
  std::lock_guard<std::mutex> lock(mutex_);
  return writtenSequence_;
}

ClipboardPrivacyFacts SimClipboard::privacyFacts() {
  std::lock_guard<std::mutex> lock(mutex_);
  refreshLocked();
  ClipboardPrivacyFacts facts;
  // Whether a format is offered is known without opening the clipboard;
  // reading a marker's value needs it open.
  facts.excludeMarker = content_.excludeMarker;
  facts.canIncludeMarker = content_.canIncludeMarker;
  facts.opened = !busy_;
  // canIncludeValue is left as ClipboardPrivacyFacts holds it while busy, or without a marker and
  // its data.
  if (facts.opened && content_.canIncludeMarker && content_.canIncludeData) {
    facts.canIncludeValue = markerValue(*content_.canIncludeData);
  }
  return facts;
}

bool SimClipboard::hasText() {
  std::lock_guard<std::mutex> lock(mutex_);
  refreshLocked();
  return content_.text.has_value();
}

bool SimClipboard::hasImage() {
  std::lock_guard<std::mutex> lock(mutex_);
  refreshLocked();
  return content_.image.has_value();
}

std::optional<std::string> SimClipboard::getText() {
  waitToRead();
  std::lock_guard<std::mutex> lock(mutex_);
  refreshLocked();
  // A busy clipboard reads as empty even though hasText still reports text.
  if (busy_ || !content_.text) return std::nullopt;
  return utf16ToUtf8(*content_.text);
}

std::optional<ClipImage> SimClipboard::getImage(const ClipImageFilter& filter) {
  waitToRead();
  std::lock_guard<std::mutex> lock(mutex_);
  refreshLocked();
  if (busy_ || !content_.image) return std::nullopt;
  // A filter that refuses the spec hides the image; an empty filter lets any image through.
  if (filter && !filter(content_.image->spec)) return std::nullopt;
  return content_.image;
}

// Allows a write when not busy, and when no sequence is expected or the expected one equals the
// current one after refreshing. For example, expecting 5 after an outside copy moved it to 6 is
// refused.
bool SimClipboard::mayWriteLocked(std::optional<uint64_t> unchangedSince) {
  refreshLocked();
  if (busy_) return false;
  return !unchangedSince || *unchangedSince == sequence_;
}

bool SimClipboard::setText(std::string_view utf8, std::optional<uint64_t> unchangedSince) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!mayWriteLocked(unchangedSince)) return false;
  SimClipboardContent text;
  text.text = utf8ToUtf16(utf8);
  if (!placeLocked(std::move(text))) return false;
  // Records the new number so the caller can tell its own write from a later copy.
  writtenSequence_ = sequence_;
  return true;
}

bool SimClipboard::setImage(const ClipImageSpec& spec, std::span<const uint8_t> pixels,
                            std::optional<uint64_t> unchangedSince) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!mayWriteLocked(unchangedSince)) return false;
  // The system takes only images whose rows it can read in full.
  if (!checkReadableImage(spec, UINT64_MAX) || pixels.size() < imageDataBytes(spec)) return false;
  SimClipboardContent image;
  image.image = ClipImage{spec, std::vector<uint8_t>(pixels.begin(), pixels.end())};
  if (!placeLocked(std::move(image))) return false;
  writtenSequence_ = sequence_;
  return true;
}

std::unique_ptr<IClipPort> makeSimClipPort(std::shared_ptr<SimClipboard> clipboard) {
  return std::make_unique<SimClipPort>(std::move(clipboard));
}

// The hooks capture the shared pointer, so the clipboard lives as long as they do. copiedAtMs is
// offered only when tellsCopyTime is set.
std::unique_ptr<core::IClipboard> makeSimClipboard(std::shared_ptr<SimClipboard> clipboard, bool tellsCopyTime) {
  ClipboardHooks hooks;
  hooks.sequenceNumber = [clipboard] { return clipboard->sequenceNumber(); };
  hooks.isPrivate = [clipboard] { return isPrivateClipboardContent(clipboard->privacyFacts()); };
  hooks.name = "sim-clipboard";
  if (tellsCopyTime) hooks.copiedAtMs = [clipboard] { return clipboard->copiedAtMs(); };
  return makeClipClipboard(makeSimClipPort(clipboard), std::move(hooks));
}

}  // namespace zorvane::platform::sim
