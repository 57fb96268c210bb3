#include "core/src/clipboard/clip_clipboard.h"

#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "core/src/clipboard/rgba_image.h"

namespace zorvane::platform {
namespace {

class ClipClipboard final : public core::IClipboard {
 public:
  ClipClipboard(std::unique_ptr<IClipPort> port, ClipboardHooks hooks)
      : port_(std::move(port)), hooks_(std::move(hooks)) {}

  std::optional<core::ClipboardItem> read(bool allowImages, uint64_t maxImageBytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      // Between the privacy test and the read the clipboard is opened twice,
      // and another program may replace the content in between: private
      // content placed then would be read as if it had passed the test. The
      // counter moves on every change, so equal values around both steps
      // mean both saw the same content; otherwise the next poll tries again.
      const uint64_t before = sequenceNumber();
      if (hooks_.isPrivate && hooks_.isPrivate()) return std::nullopt;
      std::optional<core::ClipboardItem> item = readContent(allowImages, maxImageBytes);
      if (!item || sequenceNumber() != before) return std::nullopt;
      return item;
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }

  bool write(const core::ClipboardItem& item) override { return place(item, std::nullopt); }

  bool writeIfUnchanged(const core::ClipboardItem& item, uint64_t sequence) override {
    // Without a counter every look reads 0: there is nothing to compare.
    return place(item, hooks_.sequenceNumber ? std::optional<uint64_t>(sequence) : std::nullopt);
  }

  uint64_t writtenSequence() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return writtenSequence_;
  }

  uint64_t sequenceNumber() override { return hooks_.sequenceNumber ? hooks_.sequenceNumber() : 0; }

  int64_t copiedAtMs() override { return hooks_.copiedAtMs ? hooks_.copiedAtMs() : 0; }

  std::string backendName() override { return hooks_.name; }

 private:
  std::optional<core::ClipboardItem> readContent(bool allowImages, uint64_t maxImageBytes) {
    if (port_->hasText()) {
      if (std::optional<std::string> text = port_->getText()) {
        core::ClipboardItem item;
        item.mime = std::string(core::kClipboardTextMime);
        item.data.assign(text->begin(), text->end());
        return item;
      }
    }
    if (!allowImages || !port_->hasImage()) return std::nullopt;
    // Looked at before the port copies a single pixel: an image too large
    // for the caller is not fetched only to be dropped.
    const ClipImageFilter fits = [maxImageBytes](const ClipImageSpec& spec) {
      return checkReadableImage(spec, maxImageBytes).ok();
    };
    const std::optional<ClipImage> image = port_->getImage(fits);
    if (!image) return std::nullopt;
    core::Result<core::ClipboardItem> item = imageToRgbaItem(image->spec, image->data, maxImageBytes);
    if (!item) return std::nullopt;
    return std::move(*item);
  }

  bool place(const core::ClipboardItem& item, std::optional<uint64_t> unchangedSince) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!checkWritableItem(item)) return false;
    try {
      bool written = false;
      if (item.mime == core::kClipboardTextMime) {
        written = port_->setText(
            std::string_view(reinterpret_cast<const char*>(item.data.data()), item.data.size()), unchangedSince);
      } else {
        const core::Result<RgbaView> view = parseRgbaItem(item.data);
        written = port_->setImage(rgbaSpec(view->width, view->height), view->pixels, unchangedSince);
      }
      if (!written) return false;
      writtenSequence_ = port_->writtenSequence();
      if (writtenSequence_ == 0) writtenSequence_ = sequenceNumber();
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  const std::unique_ptr<IClipPort> port_;
  const ClipboardHooks hooks_;
  std::mutex mutex_;
  uint64_t writtenSequence_ = 0;
};

}  // namespace

std::unique_ptr<core::IClipboard> makeClipClipboard(std::unique_ptr<IClipPort> port, ClipboardHooks hooks) {
  return std::make_unique<ClipClipboard>(std::move(port), std::move(hooks));
}

core::Status checkWritableItem(const core::ClipboardItem& item) {
  if (item.mime == core::kClipboardTextMime) return core::success();
  if (item.mime == core::kClipboardImageMime) {
    const core::Result<RgbaView> view = parseRgbaItem(item.data);
    if (!view) return core::fail(view.error());
    return core::success();
  }
  return core::fail("clipboard type \"" + item.mime + "\" is not written");
}

}  // namespace zorvane::platform
