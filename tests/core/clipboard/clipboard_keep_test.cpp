// What the clipboard sync keeps between runs (clipboard-state.json): read
// back as written, told against the item found at start by a mark only this
// computer's identity makes, and any damage read as nothing kept.

#include "core/src/clipboard/clipboard_keep.h"
#include "core/src/storage/stored_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "tests/support/log_watch.h"
#include "tests/support/temp_dir.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/file_io.h"

namespace zorvane::core {
namespace {

// An owner in the 32-hex-character peer-id form the file accepts; "me" is turned down in the
// damage cases below.
const std::string kOwner = "bbbbbbbb000000000000000000000002";

// The id of a text item holding these bytes.
ClipboardItemId idOf(const std::string& text) {
  return clipboardItemId(kClipboardTextMime, std::vector<uint8_t>(text.begin(), text.end()));
}

// Each test gets its own temporary folder, the clipboard-state path inside it and a newly
// generated identity; the mark written to the file depends on that identity.
class ClipboardKeep : public ::testing::Test {
 protected:
  test::TempDir dir;
  const std::filesystem::path path = storedFilePath(dir.path(), StoredFile::ClipboardState);
  const Keypair identity = generateKeypair();
};

TEST_F(ClipboardKeep, WhatWasKeptIsToldAgainstTheItemFoundNextRun) {
  EXPECT_FALSE(ClipboardKeepFile(path, identity).recall(idOf("held"))) << "nothing kept on a first run";
  // The sequence is kept as a decimal string, so values from 0 up to the 64-bit maximum must come
  // back exactly. Each round trip uses a new ClipboardKeepFile, so the value is read from the file
  // and not from memory.
  for (const uint64_t sequence : {uint64_t{0}, uint64_t{1'700'000'000'123}, std::numeric_limits<uint64_t>::max()}) {
    ASSERT_TRUE(ClipboardKeepFile(path, identity).keep(idOf("held"), sequence, kOwner, 1'700'000'000'456));
    const ClipboardKeepFile next(path, identity);
    const std::optional<ClipboardKept> same = next.recall(idOf("held"));
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->sameItem);
    EXPECT_EQ(same->sequence, sequence);
    EXPECT_EQ(same->owner, kOwner);
    EXPECT_EQ(same->keptAtMs, 1'700'000'000'456);
    // A different item found at start still gets what was kept, with sameItem false, so the caller
    // learns the kept sequence and also learns that its item is not the one kept.
    const std::optional<ClipboardKept> other = next.recall(idOf("copied while stopped"));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->sameItem);
    EXPECT_EQ(other->sequence, sequence);
    // nullopt stands for no item found at start, and it is answered like any other item that does
    // not match.
    const std::optional<ClipboardKept> none = next.recall(std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->sameItem);
  }
}

// An item that arrived is kept with what the clipboard shows until it is
// written: the next run that finds that older item knows it, at its place;
// kept again without it once written, nothing of it is left.
TEST_F(ClipboardKeep, WhatTheClipboardShowedUntilAWriteIsToldOnlyOfThatItem) {
  const std::string shownOwner = "cccccccc000000000000000000000003";
  // The arrived item is kept at 9 together with what the clipboard showed: item "shown" at 4, from
  // another owner.
  ASSERT_TRUE(ClipboardKeepFile(path, identity)
                  .keep(idOf("arrived"), 9, kOwner, 1'700'000'000'456, ClipboardShown{idOf("shown"), 4, shownOwner}));
  EXPECT_EQ(test::readText(path).find(hexEncode(idOf("shown"))), std::string::npos) << "the shown item only as a mark";
  const ClipboardKeepFile next(path, identity);
  const std::optional<ClipboardKept> older = next.recall(idOf("shown"));
  ASSERT_TRUE(older);
  EXPECT_FALSE(older->sameItem);
  ASSERT_TRUE(older->shown);
  EXPECT_EQ(older->shown->id, idOf("shown"));
  EXPECT_EQ(older->shown->sequence, 4u);
  EXPECT_EQ(older->shown->owner, shownOwner);
  EXPECT_EQ(older->sequence, 9u);
  // Any item other than "shown", whether the arrived one, another one or none, gets no shown part
  // back.
  for (const std::optional<ClipboardItemId>& found :
       {std::optional<ClipboardItemId>(idOf("arrived")), std::optional<ClipboardItemId>(idOf("copied while stopped")),
        std::optional<ClipboardItemId>()}) {
    const std::optional<ClipboardKept> kept = next.recall(found);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->shown);
  }
  EXPECT_TRUE(next.recall(idOf("arrived"))->sameItem);
  // Keeping again without a ClipboardShown drops the shown part from the file.
  ASSERT_TRUE(ClipboardKeepFile(path, identity).keep(idOf("arrived"), 9, kOwner, 1'700'000'000'457));
  EXPECT_FALSE(ClipboardKeepFile(path, identity).recall(idOf("shown"))->shown);
}

// A damaged part about the shown item counts as absent; the rest holds.
TEST_F(ClipboardKeep, ADamagedShownItemIsLeftOutAndTheRestHolds) {
  ASSERT_TRUE(ClipboardKeepFile(path, identity)
                  .keep(idOf("arrived"), 9, kOwner, 0, ClipboardShown{idOf("shown"), 4, kOwner}));
  const std::string whole = test::readText(path);
  for (const auto& [field, damaged] : {std::pair<std::string, std::string>{"shown_sequence", "4x"},
                                       {"shown_owner", "me"},
                                       {"shown_mark", "abcd"}}) {
    SCOPED_TRACE(field);
    // Finds the field's key, then the quote that opens its value after the colon, then the quote
    // that closes it. Each pass starts from the whole file, so only one field is damaged at a
    // time.
    const std::size_t key = whole.find("\"" + field + "\"");
    ASSERT_NE(key, std::string::npos) << whole;
    const std::size_t open = whole.find('"', whole.find(':', key));
    const std::size_t close = whole.find('"', open + 1);
    std::string text = whole;
    text.replace(open + 1, close - open - 1, damaged);
    test::writeText(path, text);
    const std::optional<ClipboardKept> kept = ClipboardKeepFile(path, identity).recall(idOf("shown"));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->shown);
    EXPECT_EQ(kept->sequence, 9u);
    EXPECT_TRUE(ClipboardKeepFile(path, identity).recall(idOf("arrived"))->sameItem);
  }
}

TEST_F(ClipboardKeep, TheFileTellsNothingOfTheItem) {
  ASSERT_TRUE(ClipboardKeepFile(path, identity).keep(idOf("hunter2"), 5, kOwner, 0));
  const std::string text = test::readText(path);
  EXPECT_EQ(text.find(hexEncode(idOf("hunter2"))), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  // Of all the permission bits, only owner read and owner write are set.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Another computer's identity does not make the same mark.
  EXPECT_FALSE(ClipboardKeepFile(path, generateKeypair()).recall(idOf("hunter2"))->sameItem);
}

TEST_F(ClipboardKeep, AFileThatCannotBeUsedKeepsNothingAndSaysSo) {
  // A full 64-character mark, unlike the four-character one the last row rejects, so each row
  // fails only for the one field it names.
  const std::string mark(64, 'a');
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"not JSON", "{"},
      {"not an object", "[]"},
      {"no format", R"({"sequence": "5", "owner": ")" + kOwner + R"(", "mark": ")" + mark + R"("})"},
      {"a later format", R"({"format": "zorvane-clipboard/2", "sequence": "5", "owner": ")" + kOwner +
                             R"(", "mark": ")" + mark + R"("})"},
      {"a sequence that is no number", R"({"format": "zorvane-clipboard/1", "sequence": "5x", "owner": ")" +
                                           kOwner + R"(", "mark": ")" + mark + R"("})"},
      {"a sequence past 64 bits", R"({"format": "zorvane-clipboard/1", "sequence": "18446744073709551616", "owner": ")" +
                                      kOwner + R"(", "mark": ")" + mark + R"("})"},
      {"an owner that is no peer id", R"({"format": "zorvane-clipboard/1", "sequence": "5", "owner": "me", "mark": ")" +
                                          mark + R"("})"},
      {"a short mark", R"({"format": "zorvane-clipboard/1", "sequence": "5", "owner": ")" + kOwner +
                           R"(", "mark": "abcd"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogWatch logs;
    test::writeText(path, c.text);
    ClipboardKeepFile keeper(path, identity);
    EXPECT_FALSE(keeper.recall(idOf("held")));
    // Each rejected file is logged together with its path.
    EXPECT_TRUE(logs.find("clipboard state " + pathToUtf8(path))) << logs.dump();
    // The next change replaces it.
    ASSERT_TRUE(keeper.keep(idOf("held"), 7, kOwner, 0));
    EXPECT_TRUE(ClipboardKeepFile(path, identity).recall(idOf("held"))->sameItem);
  }
}

TEST_F(ClipboardKeep, ASaveThatFailsIsSaidOnceAndReturnsFalse) {
  // A folder where the file should be: it can be neither written nor read.
  std::filesystem::create_directories(path / "in the way");
  test::LogWatch logs;
  ClipboardKeepFile keeper(path, identity);
  EXPECT_FALSE(keeper.recall(idOf("held")));
  EXPECT_FALSE(keeper.keep(idOf("held"), 5, kOwner, 0));
  EXPECT_FALSE(keeper.keep(idOf("newer"), 6, kOwner, 0));
  // Two failed keeps give a single log line: the second failure is not reported again.
  EXPECT_EQ(logs.count("clipboard state not kept: could not write " + pathToUtf8(path)), 1) << logs.dump();
}

}  // namespace
}  // namespace zorvane::core
