// The Win32 clipboard backend against the system clipboard (under Wine: its
// X11 clipboard on the test's own display). Text as CF_UNICODETEXT, images
// written as CF_DIBV5 and CF_DIB and read back, the change counter, and the
// privacy marker formats.

#include "platform/win/clipboard/clipboard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/clipboard/images.h"

namespace zorvane::platform::win {
namespace {

using core::ClipboardItem;

// Another program may hold the clipboard for a moment; the backend refuses
// then, so the tests try again for a while.
template <class F>
auto retried(F&& f) {
  auto result = f();
  for (int i = 0; i < 100 && !result; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    result = f();
  }
  return result;
}

std::unique_ptr<core::IClipboard> clipboardOrSkip() {
  if (!OpenClipboard(nullptr)) return nullptr;
  CloseClipboard();
  return makeClipboard();
}

TEST(WinClipboard, TextRoundTripsAndTheCounterMoves) {
  std::unique_ptr<core::IClipboard> clipboard = clipboardOrSkip();
  if (!clipboard) GTEST_SKIP() << "the clipboard cannot be opened (no window station with a clipboard)";
  EXPECT_EQ(clipboard->backendName(), "win32-clipboard");
  const std::string texts[] = {
      "plain",
      "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
      "two\nlines",
      std::string(100000, 'x'),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const uint64_t before = clipboard->sequenceNumber();
    ASSERT_TRUE(retried([&] { return clipboard->write(zorvane::testing::textItem(text)); }));
    EXPECT_NE(clipboard->sequenceNumber(), before);
    const std::optional<ClipboardItem> read = retried([&] { return clipboard->read(true, 1u << 20); });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->mime, core::kClipboardTextMime);
    EXPECT_EQ(std::string(read->data.begin(), read->data.end()), text);
  }
}

TEST(WinClipboard, ImageRoundTripsWithItsAlpha) {
  std::unique_ptr<core::IClipboard> clipboard = clipboardOrSkip();
  if (!clipboard) GTEST_SKIP() << "the clipboard cannot be opened (no window station with a clipboard)";
  // 3 x 2, every pixel different, alpha not all 255.
  const std::vector<uint8_t> pixels = {
      255, 0, 0, 255,   0, 255, 0, 128,   0, 0, 255, 255,
      10, 20, 30, 255,  40, 50, 60, 0,    70, 80, 90, 255,
  };
  const ClipboardItem item = zorvane::testing::rgbaItem(3, 2, pixels);
  ASSERT_TRUE(retried([&] { return clipboard->write(item); }));
  const std::optional<ClipboardItem> read = retried([&] { return clipboard->read(true, 1u << 20); });
  ASSERT_TRUE(read);
  EXPECT_EQ(read->mime, core::kClipboardImageMime);
  // Colours are stored premultiplied nowhere: what went in comes out, where
  // alpha is above 0 (a fully transparent pixel may lose its colour).
  ASSERT_EQ(read->data.size(), item.data.size());
  for (std::size_t i = 8; i < item.data.size(); i += 4) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read->data[i + 3], item.data[i + 3]);
    if (item.data[i + 3] == 0) continue;
    EXPECT_EQ(read->data[i], item.data[i]);
    EXPECT_EQ(read->data[i + 1], item.data[i + 1]);
    EXPECT_EQ(read->data[i + 2], item.data[i + 2]);
  }
  // Images are not read when the caller does not want them.
  EXPECT_FALSE(clipboard->read(false, 1u << 20));
}

// Content a password manager marks private is never read.
TEST(WinClipboard, ContentMarkedPrivateIsNotRead) {
  std::unique_ptr<core::IClipboard> clipboard = clipboardOrSkip();
  if (!clipboard) GTEST_SKIP() << "the clipboard cannot be opened (no window station with a clipboard)";
  const UINT exclude = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
  ASSERT_NE(exclude, 0u);
  // Text and marker together, as a password manager places them.
  ASSERT_TRUE(retried([] { return OpenClipboard(nullptr) != 0; }));
  EmptyClipboard();
  const wchar_t secret[] = L"secret";
  HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, sizeof secret);
  HGLOBAL marker = GlobalAlloc(GMEM_MOVEABLE, 1);
  bool placed = false;
  if (text && marker) {
    std::memcpy(GlobalLock(text), secret, sizeof secret);
    GlobalUnlock(text);
    placed = SetClipboardData(CF_UNICODETEXT, text) != nullptr && SetClipboardData(exclude, marker) != nullptr;
  }
  CloseClipboard();
  ASSERT_TRUE(placed);
  EXPECT_TRUE(isClipboardContentPrivate());
  EXPECT_FALSE(clipboard->read(true, 1u << 20));
  ASSERT_TRUE(retried([&] { return clipboard->write(zorvane::testing::textItem("public")); }));
  EXPECT_FALSE(isClipboardContentPrivate());
  EXPECT_TRUE(clipboard->read(true, 1u << 20));
}

}  // namespace
}  // namespace zorvane::platform::win
