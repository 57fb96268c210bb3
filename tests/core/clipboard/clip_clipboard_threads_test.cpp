// The clipboard backend is read from the poll timer and written from the
// network thread while other programs change the clipboard: readers must
// only ever see whole items, and never one that was private when placed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/src/clipboard/clip_clipboard.h"
#include "platform/sim/clipboard/clip_port.h"
#include "tests/support/clipboard/images.h"

namespace zorvane::platform {
namespace {

using sim::SimClipboard;
using sim::SimClipboardContent;
using testing::rgbaItem;
using testing::repeatPixel;
using testing::textItem;

TEST(ClipClipboardThreads, ReadersSeeWholeItemsAndNeverPrivateOnes) {
  SimClipboardContent start;
  start.text = u"start";
  auto sim = std::make_shared<SimClipboard>(start);
  const std::unique_ptr<core::IClipboard> clipboard = sim::makeSimClipboard(sim);

  const core::ClipboardItem written = textItem("from the network");
  const core::ClipboardItem image = rgbaItem(64, 64, repeatPixel({1, 2, 3, 4}, 64 * 64));
  const std::vector<core::ClipboardItem> allowed = {textItem("start"), written, image, textItem("placed")};

  std::atomic<int> unexpected{0};
  auto reader = [&] {
    for (int i = 0; i < 400; ++i) {
      const std::optional<core::ClipboardItem> item = clipboard->read(true, UINT64_MAX);
      if (!item) continue;
      if (std::find(allowed.begin(), allowed.end(), *item) == allowed.end()) unexpected++;
    }
  };
  auto writer = [&] {
    for (int i = 0; i < 200; ++i) (void)clipboard->write(i % 2 == 0 ? written : image);
  };
  auto otherProgram = [&] {
    for (int i = 0; i < 200; ++i) {
      SimClipboardContent content;
      if (i % 2 == 0) {
        content.text = u"hunter2";
        content.excludeMarker = true;
      } else {
        content.text = u"placed";
      }
      sim->place(content);
    }
  };

  std::vector<std::thread> threads;
  threads.emplace_back(reader);
  threads.emplace_back(reader);
  threads.emplace_back(writer);
  threads.emplace_back(otherProgram);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(unexpected.load(), 0);
  // Quiet again: the next read sees the last content as it is.
  sim->place(start);
  EXPECT_EQ(clipboard->read(true, UINT64_MAX), textItem("start"));
}

}  // namespace
}  // namespace zorvane::platform
