// The clipboard backend's decisions over the simulated clipboard: which
// content is read, what privacy and the change counter forbid, what sizes
// are refused, and what is written.

#include "core/src/clipboard/clip_clipboard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/clipboard/rgba_image.h"
#include "platform/sim/clipboard/clip_port.h"
#include "tests/support/clipboard/images.h"

namespace zorvane::platform {
namespace {

using sim::SimClipboard;
using sim::SimClipboardContent;
using testing::bgra32;
using testing::repeatPixel;
using testing::rgbaItem;
using testing::textItem;

// Passed as the size limit so that no item is refused for its size alone; only the bound of 16384
// pixels per side applies then.
constexpr uint64_t kNoLimit = UINT64_MAX;

// A width x height image whose every pixel holds the same four bytes; the pixel count is formed in
// 64 bits so width * height cannot wrap in 32-bit arithmetic.
ClipImage solidBgra(uint32_t width, uint32_t height) {
  return ClipImage{bgra32(width, height), repeatPixel({0x30, 0x20, 0x10, 0x80}, uint64_t{width} * height)};
}

// The item a read of solidBgra of the same size must give: the same pixel with its first and third
// bytes swapped, so a read reorders the bytes of each pixel.
core::ClipboardItem solidRgba(uint32_t width, uint32_t height) {
  return rgbaItem(width, height, repeatPixel({0x10, 0x20, 0x30, 0x80}, uint64_t{width} * height));
}

// Only the text is set; every privacy marker keeps its default, so the content counts as not
// private.
SimClipboardContent textContent(const std::u16string& text) {
  SimClipboardContent c;
  c.text = text;
  return c;
}

SimClipboardContent imageContent(ClipImage image) {
  SimClipboardContent c;
  c.image = std::move(image);
  return c;
}

// Each row sets the simulated clipboard's content, whether another program holds it (busy),
// whether images may be read and the caller's size limit, and gives the item read() must return,
// or none.
TEST(ClipClipboard, ReadsTheContentTheRulesAllow) {
  struct Case {
    const char* name;
    SimClipboardContent content;
    bool busy;
    bool allowImages;
    uint64_t limit;
    std::optional<core::ClipboardItem> expected;
  };
  // Holds text and an image at once, for the row that shows the text is taken over the bitmap.
  SimClipboardContent both = textContent(u"caf\u00E9");
  both.image = solidBgra(2, 2);
  // A 2 x 1 image of 16 bits per pixel with four bytes of data, which the read must refuse rather
  // than convert.
  ClipImage rgb565{testing::imageSpec(2, 1, 16, 4, 0xF800, 0x07E0, 0x001F, 0), {0, 0xF8, 0x1F, 0}};
  // UTF-16 text comes back as UTF-8, with U+00E9 becoming C3 A9. A 2 x 2 image measures 24 bytes,
  // an 8-byte header and 16 bytes of pixels, so a limit of 24 lets it through and 23 does not.
  // 16384 is the widest side read, and 15 bytes are one short of the 16 a 2 x 2 image needs.
  const Case cases[] = {
      {"text", textContent(u"caf\u00E9"), false, false, kNoLimit, textItem("caf\xC3\xA9")},
      {"text wins over a bitmap", both, false, true, kNoLimit, textItem("caf\xC3\xA9")},
      {"empty text is an item", textContent(u""), false, true, kNoLimit, textItem("")},
      {"a bitmap with images on", imageContent(solidBgra(2, 2)), false, true, kNoLimit, solidRgba(2, 2)},
      {"a bitmap with images off", imageContent(solidBgra(2, 2)), false, false, kNoLimit, std::nullopt},
      {"nothing", SimClipboardContent{}, false, true, kNoLimit, std::nullopt},
      {"clipboard held by another program", textContent(u"x"), true, true, kNoLimit, std::nullopt},
      {"16384 x 1 is read", imageContent(solidBgra(16384, 1)), false, true, kNoLimit, solidRgba(16384, 1)},
      {"16385 x 1 is not", imageContent(solidBgra(16385, 1)), false, true, kNoLimit, std::nullopt},
      {"16 bits per pixel is not", imageContent(rgb565), false, true, kNoLimit, std::nullopt},
      {"an image at the caller's limit", imageContent(solidBgra(2, 2)), false, true, 24, solidRgba(2, 2)},
      {"an image one byte over it", imageContent(solidBgra(2, 2)), false, true, 23, std::nullopt},
      {"an image whose data ends early", imageContent(ClipImage{bgra32(2, 2), std::vector<uint8_t>(15, 0)}), false,
       true, kNoLimit, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh simulated clipboard per row, so no content, busy flag or counter carries over from
    // the row before.
    auto sim = std::make_shared<SimClipboard>(c.content);
    sim->setBusy(c.busy);
    const std::unique_ptr<core::IClipboard> clipboard = sim::makeSimClipboard(sim);
    // Comparing whole optionals checks both that an item is absent and that a present one matches
    // byte for byte.
    EXPECT_EQ(clipboard->read(c.allowImages, c.limit), c.expected) << c.name;
  }
}

// Only an exclude marker, or a can-include marker whose first four bytes read as 0, must stop the
// read; can-include data that cannot be read, or that is under four bytes long, leaves the content
// readable.
TEST(ClipClipboard, PrivateContentIsNeverRead) {
  struct Case {
    const char* name;
    bool exclude;
    bool canInclude;
    std::optional<std::vector<uint8_t>> canIncludeData;
    bool read;
  };
  const Case cases[] = {
      {"no markers", false, false, std::nullopt, true},
      {"exclude marker", true, false, std::nullopt, false},
      {"exclude marker with can-include 1", true, true, std::vector<uint8_t>{1, 0, 0, 0}, false},
      {"can-include 0", false, true, std::vector<uint8_t>{0, 0, 0, 0}, false},
      {"can-include 1", false, true, std::vector<uint8_t>{1, 0, 0, 0}, true},
      {"can-include whose data cannot be read", false, true, std::nullopt, true},
      {"can-include with only two bytes", false, true, std::vector<uint8_t>{0, 0}, true},
  };
  for (const Case& c : cases) {
    // Every row runs once over text and once over a 1 x 1 image, since the privacy rules must hold
    // for both kinds.
    for (bool image : {false, true}) {
      SimClipboardContent content = image ? imageContent(solidBgra(1, 1)) : textContent(u"secret");
      content.excludeMarker = c.exclude;
      content.canIncludeMarker = c.canInclude;
      content.canIncludeData = c.canIncludeData;
      const std::unique_ptr<core::IClipboard> clipboard =
          sim::makeSimClipboard(std::make_shared<SimClipboard>(content));
      EXPECT_EQ(clipboard->read(true, kNoLimit).has_value(), c.read) << c.name << (image ? " (image)" : " (text)");
    }
  }
}

// Another program replaces the content after the privacy test has passed
// and before the backend reads: the read must not return what it finds.
TEST(ClipClipboard, ContentChangedBetweenTheCheckAndTheReadGivesNoItem) {
  // The clipboard always starts with the text "public"; rows differ only in what another program
  // places during the first read.
  struct Case {
    const char* name;
    SimClipboardContent placed;
  };
  SimClipboardContent privateText = textContent(u"hunter2");
  privateText.excludeMarker = true;
  SimClipboardContent privateByValue = textContent(u"hunter2");
  privateByValue.canIncludeMarker = true;
  privateByValue.canIncludeData = std::vector<uint8_t>{0, 0, 0, 0};
  const Case cases[] = {
      {"private text placed", privateText},
      {"text placed with can-include 0", privateByValue},
      {"ordinary text placed", textContent(u"other")},
  };
  for (const Case& c : cases) {
    auto sim = std::make_shared<SimClipboard>(textContent(u"public"));
    bool interleaved = false;
    ClipboardHooks hooks;
    // The counter hook reads the simulated counter live, which is what lets the backend see that
    // place() below moved it.
    hooks.sequenceNumber = [sim] { return sim->sequenceNumber(); };
    // Captures interleaved and c by reference and the shared sim by value. The first call answers
    // for the content it checked and then swaps the content before the backend reads; later calls
    // only check.
    hooks.isPrivate = [&, sim] {
      const bool isPrivate = isPrivateClipboardContent(sim->privacyFacts());
      if (!interleaved) {
        interleaved = true;
        sim->place(c.placed);
      }
      return isPrivate;
    };
    hooks.name = "interleaved";
    // Built from a port and hooks directly, so this interleaving hook takes the place of the usual
    // privacy check.
    const std::unique_ptr<core::IClipboard> clipboard = makeClipClipboard(sim::makeSimClipPort(sim), hooks);
    EXPECT_EQ(clipboard->read(true, kNoLimit), std::nullopt) << c.name;
    // The next poll sees the new content as it is.
    const bool expectItem = !isPrivateClipboardContent(sim->privacyFacts());
    // No swap happens during this read, so the placed content comes back exactly when the privacy
    // check lets it through.
    EXPECT_EQ(clipboard->read(true, kNoLimit).has_value(), expectItem) << c.name;
  }
}

// Wraps the simulated port to see what the backend asks of it.
class SpyPort final : public IClipPort {
 public:
  // Owns a port over the same simulated clipboard and forwards every call to it, adding counters
  // and fault switches around the reads and writes.
  explicit SpyPort(std::shared_ptr<SimClipboard> sim) : inner_(sim::makeSimClipPort(std::move(sim))) {}

  bool hasText() override { return inner_->hasText(); }
  bool hasImage() override { return inner_->hasImage(); }
  std::optional<std::string> getText() override {
    if (throwOnRead) throw std::bad_alloc();
    return inner_->getText();
  }
  std::optional<ClipImage> getImage(const ClipImageFilter& filter) override {
    if (throwOnRead) throw std::bad_alloc();
    // The backend's filter is wrapped so that each verdict on the image's spec is recorded before
    // it is passed on; imagesCopied counts only images the inner port actually returned.
    std::optional<ClipImage> image = inner_->getImage([&](const ClipImageSpec& spec) {
      filterVerdicts.push_back(filter(spec));
      return filterVerdicts.back();
    });
    if (image) imagesCopied++;
    return image;
  }
  bool setText(std::string_view utf8, std::optional<uint64_t> unchangedSince) override {
    // The throw comes before beforeWrite and the inner write, so a failed write leaves the
    // simulated clipboard untouched.
    if (throwOnWrite) throw std::bad_alloc();
    if (beforeWrite) beforeWrite();
    return inner_->setText(utf8, unchangedSince);
  }
  bool setImage(const ClipImageSpec& spec, std::span<const uint8_t> pixels,
                std::optional<uint64_t> unchangedSince) override {
    if (throwOnWrite) throw std::bad_alloc();
    if (beforeWrite) beforeWrite();
    return inner_->setImage(spec, pixels, unchangedSince);
  }
  uint64_t writtenSequence() override { return inner_->writtenSequence(); }

  std::vector<bool> filterVerdicts;
  int imagesCopied = 0;
  bool throwOnRead = false;
  bool throwOnWrite = false;
  // Runs as the port is asked to write, before it holds the clipboard.
  std::function<void()> beforeWrite;

 private:
  std::unique_ptr<IClipPort> inner_;
};

// 16384 x 16384 is within the per-side bound but needs 16384 * 16384 * 4 = 1073741824 pixel bytes,
// far over the 1048576-byte limit, so the spec filter alone must turn it down.
TEST(ClipClipboard, ImageOverTheLimitIsNotFetched) {
  // A 16384 x 16384 image: its pixels are never looked at, so the simulated
  // one holds none.
  auto sim = std::make_shared<SimClipboard>(imageContent(ClipImage{bgra32(16384, 16384), {}}));
  auto spy = std::make_unique<SpyPort>(sim);
  // Taken before the spy moves into the backend, which then owns it for as long as seen is used.
  SpyPort& seen = *spy;
  const std::unique_ptr<core::IClipboard> clipboard = makeClipClipboard(std::move(spy), ClipboardHooks{});
  EXPECT_EQ(clipboard->read(true, 1048576), std::nullopt);
  // Exactly one verdict, false: the filter was asked once and refused, and no image was copied
  // out.
  EXPECT_EQ(seen.filterVerdicts, std::vector<bool>{false});
  EXPECT_EQ(seen.imagesCopied, 0);
}

// std::bad_alloc thrown by the port stands for running out of memory; read must turn it into no
// item and write into false rather than let it escape.
TEST(ClipClipboard, RunningOutOfMemoryGivesNoItem) {
  for (bool image : {false, true}) {
    auto sim = std::make_shared<SimClipboard>(image ? imageContent(solidBgra(2, 2)) : textContent(u"x"));
    auto spy = std::make_unique<SpyPort>(sim);
    SpyPort& port = *spy;
    const std::unique_ptr<core::IClipboard> clipboard = makeClipClipboard(std::move(spy), ClipboardHooks{});
    port.throwOnRead = true;
    EXPECT_EQ(clipboard->read(true, kNoLimit), std::nullopt);
    // throwOnWrite stays set from here on; the last read only needs throwOnRead cleared.
    port.throwOnWrite = true;
    EXPECT_FALSE(clipboard->write(image ? solidRgba(1, 1) : textItem("y")));
    port.throwOnRead = false;
    EXPECT_TRUE(clipboard->read(true, kNoLimit).has_value());  // still usable afterwards
  }
}

TEST(ClipClipboard, WritesTextAndImagesThatReadBackTheSame) {
  auto sim = std::make_shared<SimClipboard>();
  const std::unique_ptr<core::IClipboard> clipboard = sim::makeSimClipboard(sim);
  // UTF-8 text with a four-byte character, empty text, a 2 x 2 image of distinct bytes so that any
  // reordering would show, and an image at the widest side allowed.
  const std::vector<core::ClipboardItem> items = {
      textItem("na\xC3\xAFve \xF0\x9F\x98\x80"),
      textItem(""),
      rgbaItem(2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
      solidRgba(16384, 1),
  };
  for (const core::ClipboardItem& item : items) {
    const uint64_t before = clipboard->sequenceNumber();
    ASSERT_TRUE(clipboard->write(item)) << item.mime;
    // Every successful write moves the counter, so a poll can tell that the clipboard changed.
    EXPECT_NE(clipboard->sequenceNumber(), before) << item.mime;
    EXPECT_EQ(clipboard->read(true, kNoLimit), item) << item.mime;
  }
  // Text is kept as UTF-16, as the Windows clipboard keeps it.
  ASSERT_TRUE(clipboard->write(textItem("\xE2\x82\xAC")));
  // The three UTF-8 bytes of U+20AC are stored as a single UTF-16 code unit.
  EXPECT_EQ(sim->content().text, std::u16string(u"\u20AC"));
}

TEST(ClipClipboard, RefusesToWriteMalformedItemsWithoutTouchingTheClipboard) {
  struct Case {
    const char* name;
    core::ClipboardItem item;
    std::string error;
  };
  core::ClipboardItem oneShort = solidRgba(2, 2);
  oneShort.data.pop_back();
  // 2^31 x 2^31 pixels at 4 bytes each is 2^64 bytes, which wraps to 0 in 64-bit arithmetic and so
  // equals the empty data's length; the row expects the side-range error, not a length match.
  core::ClipboardItem huge = rgbaItem(0x80000000u, 0x80000000u, {});
  const Case cases[] = {
      {"RGBA one byte short", oneShort, "image item of 23 bytes does not match 2 x 2 pixels (24 bytes)"},
      {"2^31 x 2^31 with no pixels", huge,
       "image of 2147483648 x 2147483648 pixels is outside 1 to 16384 each way"},
      {"zero width", rgbaItem(0, 1, {}), "image of 0 x 1 pixels is outside 1 to 16384 each way"},
      {"16385 x 1", solidRgba(16385, 1), "image of 16385 x 1 pixels is outside 1 to 16384 each way"},
      {"header cut short", core::ClipboardItem{std::string(core::kClipboardImageMime), {1, 0, 0, 0}},
       "image item of 4 bytes is shorter than its 8-byte header"},
      {"unknown type", core::ClipboardItem{"text/html", {'<', 'b', '>'}}, "clipboard type \"text/html\" is not written"},
  };
  for (const Case& c : cases) {
    // Starts with "kept" at counter 7; each malformed item must leave both as they are.
    auto sim = std::make_shared<SimClipboard>(textContent(u"kept"), 7);
    const std::unique_ptr<core::IClipboard> clipboard = sim::makeSimClipboard(sim);
    // error() is read without a check first, so checkWritableItem must fail for every row.
    EXPECT_EQ(checkWritableItem(c.item).error(), c.error) << c.name;
    EXPECT_FALSE(clipboard->write(c.item)) << c.name;
    EXPECT_EQ(sim->sequenceNumber(), 7u) << c.name;
    EXPECT_EQ(sim->content().text, std::u16string(u"kept")) << c.name;
  }
  auto sim = std::make_shared<SimClipboard>();
  // A clipboard held by another program refuses even a well-formed write.
  sim->setBusy(true);
  EXPECT_FALSE(sim::makeSimClipboard(sim)->write(textItem("x")));  // the system refused
}

// A write of a peer's item is to go ahead only while the clipboard holds
// what the caller looked at; a copy made since stays, also one made at the
// last moment, after any look the backend could take itself.
TEST(ClipClipboard, AConditionalWriteKeepsACopyMadeSinceTheLook) {
  // Each row copies either between the look and the call, or from inside the port just before it
  // writes; only when nothing was copied may writeIfUnchanged go ahead.
  struct Case {
    const char* name;
    bool copyAfterLook;
    bool copyAsThePortWrites;
    bool written;
  };
  const Case cases[] = {
      {"nothing copied", false, false, true},
      {"copied after the look", true, false, false},
      {"copied as the port is about to write", false, true, false},
  };
  for (const Case& c : cases) {
    for (bool image : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (image ? " (image)" : " (text)"));
      // The clipboard holds "held" at counter 20, so looked is 20 and any copy moves the counter
      // to 21.
      auto sim = std::make_shared<SimClipboard>(textContent(u"held"), 20);
      auto spy = std::make_unique<SpyPort>(sim);
      SpyPort& port = *spy;
      ClipboardHooks hooks;
      hooks.sequenceNumber = [sim] { return sim->sequenceNumber(); };
      const std::unique_ptr<core::IClipboard> clipboard = makeClipClipboard(std::move(spy), hooks);
      const uint64_t looked = clipboard->sequenceNumber();
      if (c.copyAfterLook) sim->place(textContent(u"copy"));
      // beforeWrite runs inside the port's setter, after any check the backend could make itself,
      // so only the port's own unchangedSince comparison can see this copy.
      if (c.copyAsThePortWrites) port.beforeWrite = [sim] { sim->place(textContent(u"copy")); };
      const core::ClipboardItem item = image ? solidRgba(1, 1) : textItem("from a peer");
      EXPECT_EQ(clipboard->writeIfUnchanged(item, looked), c.written);
      if (c.written) {
        EXPECT_EQ(clipboard->read(true, kNoLimit), item);
        // writtenSequence reports the counter the clipboard took with this write, which lies past
        // the looked-at value.
        EXPECT_EQ(clipboard->writtenSequence(), sim->sequenceNumber());
        EXPECT_NE(clipboard->writtenSequence(), looked);
      } else {
        EXPECT_EQ(sim->content().text, std::u16string(u"copy"));
        EXPECT_EQ(sim->sequenceNumber(), looked + 1) << "a refused write changes nothing";
      }
    }
  }
  // Without a counter there is nothing to compare: the write goes ahead.
  auto sim = std::make_shared<SimClipboard>(textContent(u"held"), 20);
  // With empty hooks there is no counter, so sequenceNumber() gives 0 and writeIfUnchanged has
  // nothing to compare against.
  const std::unique_ptr<core::IClipboard> bare = makeClipClipboard(sim::makeSimClipPort(sim), ClipboardHooks{});
  EXPECT_TRUE(bare->writeIfUnchanged(textItem("t"), bare->sequenceNumber()));
  EXPECT_EQ(sim->content().text, std::u16string(u"t"));
}

// The counter and the name come only from the hooks: an empty set gives 0 and an empty name, while
// makeSimClipboard wires in the simulated counter and the name "sim-clipboard".
TEST(ClipClipboard, CounterAndNameComeFromTheHooks) {
  const std::unique_ptr<core::IClipboard> bare =
      makeClipClipboard(sim::makeSimClipPort(std::make_shared<SimClipboard>()), ClipboardHooks{});
  EXPECT_EQ(bare->sequenceNumber(), 0u);
  EXPECT_EQ(bare->backendName(), "");
  // Without a counter there is nothing to compare, and reads still work.
  EXPECT_EQ(bare->write(textItem("t")), true);
  EXPECT_EQ(bare->read(false, kNoLimit), textItem("t"));

  // The second constructor argument is the starting counter, here 41; placing content moves it to
  // 42.
  auto sim = std::make_shared<SimClipboard>(SimClipboardContent{}, 41);
  const std::unique_ptr<core::IClipboard> clipboard = sim::makeSimClipboard(sim);
  EXPECT_EQ(clipboard->sequenceNumber(), 41u);
  EXPECT_EQ(clipboard->backendName(), "sim-clipboard");
  sim->place(textContent(u"new"));
  EXPECT_EQ(clipboard->sequenceNumber(), 42u);
}

}  // namespace
}  // namespace zorvane::platform
