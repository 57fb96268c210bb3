// The Win32 clipboard backend against the system clipboard (under Wine: its
// X11 clipboard on the test's own display). Text as CF_UNICODETEXT, images
// written as CF_DIBV5 and CF_DIB and read back, the change counter, the
// privacy marker formats, and the clipboard sync's writes with another
// program copying around them.

#include "platform/win/clipboard/clipboard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/src/process/child_process.h"
#include "tests/support/clipboard/images.h"
#include "zorvane/core/clipboard_sync.h"
#include "zorvane/core/logger.h"
#include "zorvane/core/message.h"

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

// A user copies in another program while items from a peer are being
// written: copies land before the sync looks at the clipboard, between its
// look and its write, while the clipboard is held for the write, and right
// after it. No copy may be overwritten by the older item from the peer, and
// every copy must be sent; where nobody copies, the program's own write
// must not be taken for a copy and sent back.
TEST(WinClipboard, CopiesMadeAroundTheSyncsWritesAreKeptAndSent) {
  std::unique_ptr<core::IClipboard> clipboard = clipboardOrSkip();
  if (!clipboard) GTEST_SKIP() << "the clipboard cannot be opened (no window station with a clipboard)";
  constexpr int kTrials = 400;
  // Every fourth trial has no copy: the write alone.
  const auto copiesIn = [](int trial) { return trial % 4 != 3; };
  // The copier lands within this many microseconds of being told: the look
  // and the write of one poll take a few hundred under Wine.
  constexpr int kLatestCopyUs = 1500;
  const std::string events = "zv-copier-" + std::to_string(GetCurrentProcessId());
  HANDLE go = CreateEventA(nullptr, FALSE, FALSE, (events + "-go").c_str());
  HANDLE done = CreateEventA(nullptr, FALSE, FALSE, (events + "-done").c_str());
  ASSERT_NE(go, nullptr);
  ASSERT_NE(done, nullptr);
  const uint32_t seed = GetTickCount();
  SCOPED_TRACE("copier seed " + std::to_string(seed));
  core::process::SpawnRequest request;
  request.program = ZV_TOOL_zv_win_copier;
  request.arguments = {events, std::to_string(kTrials - kTrials / 4), std::to_string(kLatestCopyUs),
                       std::to_string(seed)};
  request.pipes = false;
  core::Result<std::unique_ptr<core::process::IChildProcess>> copier = core::process::spawnChild(request);
  ASSERT_TRUE(copier) << copier.error();

  const std::string self(64, 'a');
  const std::string peer(64, 'b');
  std::vector<core::Message> sent;
  int64_t clock = core::unixTimeMs();
  core::ClipboardSyncCallbacks callbacks;
  callbacks.send = [&](const std::string&, core::Message message) { sent.push_back(std::move(message)); };
  callbacks.onlinePeers = [&] { return std::vector<std::string>{peer}; };
  callbacks.wallClockMs = [&] { return clock; };
  // The sync's steady clock follows the trials' clock too. On the system's,
  // the order the trials set up would hold only while a trial took less
  // than the 5 s their clock moves on between two items from the peer: the
  // sync moves a place it has seen on with its steady clock, so a copy read
  // after a longer stall (a loaded machine; under Wine, an OpenClipboard
  // waiting up to 5 s for the clipboard owner's window to answer) is rightly
  // placed above the peer's next item, which is then not written.
  callbacks.steadyClockMs = [&] { return clock; };
  callbacks.wake = [] {};
  core::ClipboardSettings settings;
  settings.enabled = true;
  settings.images = true;
  core::ClipboardSync sync(clipboard.get(), self, callbacks, settings);
  sync.poll();

  const auto sentWithData = [&](const core::ClipboardItemId& id) {
    for (const core::Message& m : sent) {
      const std::vector<uint8_t>* sentId = m.getBytes(core::kClipTagId);
      if (m.type == core::MsgType::ClipOffer && m.getU64(core::kClipTagSize).value_or(0) > 0 && sentId != nullptr &&
          std::equal(sentId->begin(), sentId->end(), id.begin(), id.end())) {
        return true;
      }
    }
    return false;
  };
  const auto anySentWithData = [&] {
    for (const core::Message& m : sent) {
      if (m.type == core::MsgType::ClipOffer && m.getU64(core::kClipTagSize).value_or(0) > 0) return true;
    }
    return false;
  };

  int copies = 0;
  std::vector<int> overwritten;
  std::vector<int> unsent;
  std::string firstUnsent;
  std::vector<int> echoed;
  for (int trial = 0; trial < kTrials; ++trial) {
    // A look with nothing new; the item from the peer was copied there after
    // everything this computer held, and before this look.
    clock += 3000;
    const int64_t looked = clock;
    sync.poll();
    sent.clear();
    const uint8_t shade = static_cast<uint8_t>(trial);
    const ClipboardItem received = trial % 2 == 0
        ? zorvane::testing::textItem("received " + std::to_string(trial))
        : zorvane::testing::rgbaItem(2, 1, {shade, 1, 2, 255, 3, shade, 4, 255});
    const core::ClipboardItemId receivedId = core::clipboardItemId(received.mime, received.data);
    core::Message offer(core::MsgType::ClipOffer);
    offer.setBytes(core::kClipTagId, receivedId)
        .setU64(core::kClipTagSequence, static_cast<uint64_t>(looked - 500))
        .setU64(core::kClipTagSize, received.data.size())
        .setString(core::kClipTagMime, received.mime);
    core::Message chunk(core::MsgType::ClipChunk);
    chunk.setBytes(core::kClipTagId, receivedId).setU64(core::kClipTagOffset, 0).setBytes(core::kClipTagData,
                                                                                          received.data);
    sync.onMessage(peer, offer);
    sync.onMessage(peer, chunk);

    // The user copies after the peer's item arrived: that copy is the newer.
    clock = looked + 1000;
    const bool copying = copiesIn(trial);
    if (copying) {
      ASSERT_TRUE(SetEvent(go));
    }
    sync.poll();
    if (copying) {
      ASSERT_EQ(WaitForSingleObject(done, 60000), WAIT_OBJECT_0) << "the copier stopped at trial " << trial;
    }
    // The program polls on, as its timer does: what it finds changing while
    // it reads is read again at a later poll.
    const std::optional<ClipboardItem> copy =
        copying ? std::optional(zorvane::testing::textItem("copy " + std::to_string(copies++))) : std::nullopt;
    const std::optional<core::ClipboardItemId> copyId =
        copy ? std::optional(core::clipboardItemId(copy->mime, copy->data)) : std::nullopt;
    for (int round = 0; round < (copying ? 20 : 3); ++round) {
      if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      clock = looked + 2000 + 10 * round;
      sync.poll();
      if (copyId && sentWithData(*copyId)) break;
    }

    const std::optional<ClipboardItem> held = retried([&] { return clipboard->read(true, 1u << 20); });
    if (copying) {
      if (held != copy) overwritten.push_back(trial);
      if (!sentWithData(*copyId)) {
        if (unsent.empty()) firstUnsent = "the sync's last event: \"" + sync.stats().lastEvent + "\"";
        unsent.push_back(trial);
      }
    } else {
      EXPECT_EQ(held, received) << "trial " << trial;
      if (anySentWithData()) echoed.push_back(trial);
    }
  }
  const auto listed = [](const std::vector<int>& trials) {
    std::string text;
    for (int t : trials) text += " " + std::to_string(t);
    return text;
  };
  EXPECT_TRUE(overwritten.empty()) << overwritten.size() << " of " << copies
                                   << " copies were overwritten by the older item, in trials" << listed(overwritten);
  EXPECT_TRUE(unsent.empty()) << unsent.size() << " of " << copies << " copies were never sent, in trials"
                              << listed(unsent) << "; at the first, " << firstUnsent;
  EXPECT_TRUE(echoed.empty()) << echoed.size() << " of " << kTrials / 4
                              << " writes were taken for copies and sent back, in trials" << listed(echoed);
  const std::optional<core::process::ExitStatus> exited = (*copier)->wait(std::chrono::seconds(30));
  ASSERT_TRUE(exited);
  EXPECT_EQ(exited->code, 0) << "the copier could not place every copy";
  CloseHandle(go);
  CloseHandle(done);
}

}  // namespace
}  // namespace zorvane::platform::win
