/*
 * Checks that PeerStore's pairings survive a save and a reload through a peers.json in a fresh
 * temporary folder, and how it treats files it cannot trust. Helpers build keys from a seed,
 * records, and peers.json text by hand, so tests can feed the loader exact bytes. A failing load
 * writes nothing. A damaged or unreadable file is copied or moved aside, to peers.json.corrupt or
 * the next free "-N" name, either by keepDamagedFile or by the first save, and a save refuses to
 * replace it while that cannot be done. Failed saves leave the list unchanged, except that
 * removals take effect at once and wait in unsavedRemovals until a save succeeds.
 */
#include "zorvane/core/peer_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/file_io.h"

namespace zorvane::core {
namespace {

namespace fs = std::filesystem;

// Byte i is seed + 3*i, cut to 8 bits by the cast, so seed 1 gives 1, 4, 7, and so on. Different
// seeds give different keys, so each seed stands for a separate peer.
PublicKey keyOf(uint8_t seed) {
  PublicKey k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(seed + i * 3);
  return k;
}

// The tests expect the store to compute every record's id this way from the key, whatever id a
// file or caller supplies.
std::string idOf(const PublicKey& k) { return peerIdFromPublicKey(k.data()); }

// peerId is left empty on purpose; the tests expect upsert to fill it in from the key.
PeerRecord record(uint8_t seed, std::string name, std::string address = "", int64_t at = 0) {
  PeerRecord r;
  r.publicKey = keyOf(seed);
  r.name = std::move(name);
  r.lastAddress = std::move(address);
  r.pairedAtMs = at;
  return r;
}

std::string peersFile(const std::string& elements) {
  return "{\"format\": \"zorvane-peers/1\", \"peers\": [" + elements + "]}";
}

// keyJson and extra are raw JSON, not quoted here, so cases can put a number, null or a bad string
// in the key's place. extra is appended only when non-empty, which avoids a stray comma.
std::string element(const std::string& keyJson, const std::string& extra = "") {
  return "{\"public_key\": " + keyJson + (extra.empty() ? "" : ", " + extra) + "}";
}

// Nothing is escaped, so callers pass only text without quotes or backslashes.
std::string jsonString(const std::string& s) { return "\"" + s + "\""; }

// Each test gets its own temporary folder. backup is the first name a copy of a damaged file
// takes.
struct PeerStoreTest : ::testing::Test {
  test::TempDir dir;
  fs::path file = dir / "peers.json";
  fs::path backup = dir / "peers.json.corrupt";
  PeerStore store{dir.path()};

  // The load is asserted, so a case whose bad record made the whole file fail stops here instead
  // of checking an empty list.
  void loadText(const std::string& text) {
    test::writeText(file, text);
    Status loaded = store.load();
    ASSERT_TRUE(loaded) << loaded.error();
  }
};

// A missing file is not an error: it gives an empty store with no message, and loading does not
// create the file.
TEST_F(PeerStoreTest, MissingFileIsAnEmptyStore) {
  Status loaded = store.load();
  EXPECT_TRUE(loaded);
  EXPECT_EQ(loaded.error(), "");
  EXPECT_TRUE(store.list().empty());
  EXPECT_FALSE(fs::exists(file));
}

// The quoted name checks JSON escaping. The exact text fixes key order, indentation and the final
// newline. A time above 32 bits checks that 64-bit values are written whole.
TEST_F(PeerStoreTest, SavedFileLayout) {
  const PublicKey k = keyOf(0xA0);
  ASSERT_TRUE(store.upsert(record(0xA0, "Mac \"mini\"", "192.168.1.20:47803", 1700000000123)));
  const std::string expected = "{\n"
                               "  \"format\": \"zorvane-peers/1\",\n"
                               "  \"peers\": [\n"
                               "    {\n"
                               "      \"id\": \"" + idOf(k) + "\",\n"
                               "      \"name\": \"Mac \\\"mini\\\"\",\n"
                               "      \"public_key\": \"" + hexEncode(k) + "\",\n"
                               "      \"last_address\": \"192.168.1.20:47803\",\n"
                               "      \"paired_at_ms\": 1700000000123\n"
                               "    }\n"
                               "  ]\n"
                               "}\n";
  EXPECT_EQ(test::readText(file), expected);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Pairings are written readable by their owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  PeerStore again(dir.path());
  ASSERT_TRUE(again.load());
  ASSERT_EQ(again.list().size(), 1u);
  // The reread record equals the saved one, derived id included.
  EXPECT_EQ(again.list()[0], store.list()[0]);
}

TEST_F(PeerStoreTest, MalformedRecordsAreDropped) {
  const std::string hex = hexEncode(keyOf(1));
  struct Case {
    const char* name;
    std::string element;
  };
  // A 32-byte key is 64 hex digits. These cases make it shorter, longer, odd in length (63), not
  // hex, of another JSON kind, absent, or the element itself not an object.
  const Case cases[] = {
      {"62 digits", element(jsonString(hex.substr(0, 62)))},
      {"66 digits", element(jsonString(hex + "ab"))},
      {"non-hex character", element(jsonString(hex.substr(0, 63) + "g"))},
      {"odd length", element(jsonString(hex.substr(0, 63)))},
      {"key is a number", element("12345")},
      {"key is null", element("null")},
      {"no key", "{\"name\": \"x\"}"},
      {"not an object", jsonString(hex)},
  };
  // Each case must still load successfully, since loadText asserts that: a bad record is skipped,
  // not fatal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good record after the bad one shows the rest of the file still loads.
    loadText(peersFile(c.element + ", " + element(jsonString(hexEncode(keyOf(2))))));
    ASSERT_EQ(store.list().size(), 1u);
    EXPECT_EQ(store.list()[0].publicKey, keyOf(2));
  }
}

TEST_F(PeerStoreTest, RecordFieldsFromTheFile) {
  const PublicKey k = keyOf(7);
  // The key is written in upper case to show that hex decoding ignores case.
  std::string upper = hexEncode(k);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    std::string extra;
    std::string wantName;
    std::string wantAddress;
    int64_t wantAt;
  };
  // paired_at_ms accepts integers and doubles truncated toward zero. Strings, an overflowing 1e400
  // and 1e19 (above the int64 limit of about 9.22e18) all give 0. Fields of the wrong kind are
  // left empty. A stored id is ignored. Names are cleaned when loaded: control characters are
  // removed, the name is cut to 64 characters, and non-ASCII UTF-8 is kept.
  const Case cases[] = {
      {"all strings and an int", R"("name": "pc", "last_address": "h:1", "paired_at_ms": 42)",
       "pc", "h:1", 42},
      {"double truncated", R"("paired_at_ms": 1700000000123.9)", "", "", 1700000000123},
      {"negative double truncated toward zero", R"("paired_at_ms": -5.7)", "", "", -5},
      {"string time", R"("paired_at_ms": "1700000000123")", "", "", 0},
      {"infinite time", R"("paired_at_ms": 1e400)", "", "", 0},
      {"time beyond int64", R"("paired_at_ms": 1e19)", "", "", 0},
      {"wrong kinds", R"("name": 5, "last_address": ["h:1"])", "", "", 0},
      {"wrong id", R"("id": "00000000000000000000000000000000", "name": "n")", "n", "", 0},
      // Names stored before they were cleaned on receipt load cleaned.
      {"controls in a stored name", R"("name": "Lab\n\u0007PC\u001b[2J")", "LabPC[2J", "", 0},
      {"a stored name of 300 characters", "\"name\": \"" + std::string(300, 'n') + "\"", std::string(64, 'n'), "", 0},
      {"a stored non-ASCII name", R"("name": "B\u00fcro \u4f1a\u8b70")", "B\xC3\xBCro \xE4\xBC\x9A\xE8\xAD\xB0", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same store is reloaded each time, so a size of 1 also shows that a load replaces the
    // previous list instead of adding to it.
    loadText(peersFile(element(jsonString(upper), c.extra)));
    ASSERT_EQ(store.list().size(), 1u);
    const PeerRecord r = store.list()[0];
    EXPECT_EQ(r.publicKey, k);
    EXPECT_EQ(r.peerId, idOf(k));
    EXPECT_EQ(r.name, c.wantName);
    EXPECT_EQ(r.lastAddress, c.wantAddress);
    EXPECT_EQ(r.pairedAtMs, c.wantAt);
  }
}

TEST_F(PeerStoreTest, NextSaveWritesDerivedIdAndLowerCaseKey) {
  const PublicKey k = keyOf(9);
  std::string upper = hexEncode(k);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  loadText(peersFile(element(jsonString(upper), R"("id": "forged", "name": "old")")));
  // setName is the write that shows the loaded record is saved with a recomputed id and lower-case
  // hex.
  ASSERT_TRUE(store.setName(idOf(k), "new"));
  const std::string text = test::readText(file);
  EXPECT_NE(text.find("\"id\": \"" + idOf(k) + "\""), std::string::npos);
  EXPECT_NE(text.find("\"public_key\": \"" + hexEncode(k) + "\""), std::string::npos);
  EXPECT_EQ(text.find("forged"), std::string::npos);
}

// Bad text either fails to parse and reports where, has the wrong shape, or has an unknown format.
// Each fails the load, empties the list and leaves the file untouched. Only keepDamagedFile then
// copies it aside, leaving the original in place.
TEST_F(PeerStoreTest, CorruptFilesFailAreCopiedAsideAndAreNotRewrittenOnLoad) {
  const std::string corrupt = "peers.json is corrupt";
  const std::string unknown = "peers.json has a format this version of Zorvane cannot read: ";
  const std::string pairing = element(jsonString(hexEncode(keyOf(3))));
  // Parse errors give a 1-based line and column. Valid JSON with no peers array of the right kind
  // gives the bare message. Any format other than this version's is quoted as JSON: the 70-x
  // string renders as 72 characters, and the message keeps the first 60 (the quote plus 59 x)
  // followed by "...".
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Text that is not JSON says where it stops being JSON.
      {"", corrupt + ": unexpected end at line 1, column 1"},
      {"{\"peers\": [", corrupt + ": unexpected end at line 1, column 12"},
      {"{\n  \"peers\": [\n    {\"id\": 1}\n    {\"id\": 2}\n  ]\n}",
       corrupt + ": expected , or ] at line 4, column 5"},
      {"[]", corrupt},
      {"{\"format\": \"zorvane-peers/1\"}", corrupt},
      {"{\"peers\": {}}", corrupt},
      {"{\"peers\": null}", corrupt},
      // Pairings a later version wrote: what it added would be dropped by
      // the next save.
      {"{\"format\": \"zorvane-peers/2\", \"peers\": [" + pairing + "]}", unknown + "\"zorvane-peers/2\""},
      {"{\"format\": 1, \"peers\": [" + pairing + "]}", unknown + "1"},
      {"{\"format\": null, \"peers\": []}", unknown + "null"},
      {"{\"format\": \"" + std::string(70, 'x') + "\", \"peers\": []}",
       unknown + "\"" + std::string(59, 'x') + "..."},
  };
  // Every case has its own folder, so an earlier copy cannot push this one to a "-2" name.
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    test::TempDir own;
    PeerStore fresh(own.path());
    test::writeText(own / "peers.json", peersFile(element(jsonString(hexEncode(keyOf(3))))));
    // A good load first shows that a failed load afterwards clears the list it had.
    ASSERT_TRUE(fresh.load());  // something loaded before
    EXPECT_FALSE(fresh.keepDamagedFile()) << "a good file has nothing to keep";
    test::writeText(own / "peers.json", text);
    Status loaded = fresh.load();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), error);
    EXPECT_TRUE(fresh.list().empty());
    // Loading writes nothing (the receiver only ever loads).
    EXPECT_EQ(test::readText(own / "peers.json"), text);
    EXPECT_FALSE(fs::exists(own / "peers.json.corrupt"));
    // value_or turns a failure into an empty path, so a failure shows up as a mismatch instead of
    // a throw.
    EXPECT_EQ(fresh.keepDamagedFile().value_or(fs::path()), own / "peers.json.corrupt");
    EXPECT_EQ(test::readText(own / "peers.json.corrupt"), text);
    EXPECT_EQ(test::readText(own / "peers.json"), text);
  }
}

// Appending "}" makes an otherwise valid file invalid. The first save after the failed load copies
// it aside, readable by its owner only, and then writes only the new records. Record 4 is lost
// from the list, and the reread finds records 5 and 6.
TEST_F(PeerStoreTest, CorruptFileIsKeptAsideBeforeTheFirstSaveAndEveryDamageKeepsItsOwnCopy) {
  const std::string damaged = peersFile(element(jsonString(hexEncode(keyOf(4))), "\"name\": \"lost\"")) + "}";
  test::writeText(file, damaged);
  EXPECT_FALSE(store.load());
  ASSERT_TRUE(store.upsert(record(5, "new")));
  EXPECT_EQ(test::readText(backup), damaged);
  struct stat st {};
  ASSERT_EQ(::stat(backup.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Later saves leave the copy alone.
  test::writeText(backup, "edited by hand");
  ASSERT_TRUE(store.upsert(record(6, "newer")));
  EXPECT_EQ(test::readText(backup), "edited by hand");
  PeerStore reread(dir.path());
  ASSERT_TRUE(reread.load());
  EXPECT_EQ(reread.list().size(), 2u);

  // A second damage gets a copy of its own.
  test::writeText(file, "{\"peers\": 2}");
  EXPECT_FALSE(reread.load());
  // The first name is taken, so this damage gets the "-2" name.
  EXPECT_EQ(reread.keepDamagedFile().value_or(fs::path()), dir / "peers.json.corrupt-2");
  EXPECT_EQ(test::readText(dir / "peers.json.corrupt-2"), "{\"peers\": 2}");
  EXPECT_EQ(test::readText(backup), "edited by hand");
}

// Names .corrupt and -2 through -999 are all taken, so keeping a copy fails. Every save then fails
// with that reason plus ", so it is not replaced", and the damaged file stays as it was.
TEST_F(PeerStoreTest, SaveOverCorruptFileFailsWhenItCannotBeKept) {
  // Every name a copy could take holds another file (a failure that holds
  // for root too).
  test::writeText(backup, "older damage");
  for (int n = 2; n <= 999; ++n) test::writeText(dir / ("peers.json.corrupt-" + std::to_string(n)), "older");
  const std::string damaged = "{\"peers\": 1}";
  test::writeText(file, damaged);
  EXPECT_FALSE(store.load());
  const Result<fs::path> kept = store.keepDamagedFile();
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error(), "could not keep a copy of " + pathToUtf8(file) + ": every name for a copy is taken");
  Status saved = store.save();
  EXPECT_FALSE(saved);
  EXPECT_EQ(saved.error(), kept.error() + ", so it is not replaced");
  EXPECT_FALSE(store.upsert(record(5, "new")));
  EXPECT_EQ(test::readText(file), damaged);

  // Once a name is free, the next save keeps the copy first.
  fs::remove(dir / "peers.json.corrupt-7");
  // With -7 as the only free name, the copy goes there before the save writes.
  ASSERT_TRUE(store.upsert(record(5, "new")));
  EXPECT_EQ(test::readText(dir / "peers.json.corrupt-7"), damaged);
}

TEST_F(PeerStoreTest, FilesOfThisFormatOrWithoutOneLoad) {
  const std::string pairing = element(jsonString(hexEncode(keyOf(3))));
  for (const std::string& text : {"{\"format\": \"zorvane-peers/1\", \"peers\": [" + pairing + "]}",
                                  "{\"peers\": [" + pairing + "]}"}) {
    SCOPED_TRACE(text);
    loadText(text);
    EXPECT_EQ(store.list().size(), 1u);
    // Either file is accepted as undamaged, so there is nothing to keep.
    EXPECT_FALSE(store.keepDamagedFile());
  }
}

TEST_F(PeerStoreTest, GoodFileNeedsNoCopy) {
  loadText(peersFile(""));
  ASSERT_TRUE(store.upsert(record(1, "a")));
  EXPECT_FALSE(fs::exists(backup));
}

// Duplicate keys all load. findById, upsert and setLastAddress act on one matching record:
// findById and upsert on the first, and upsert replaces it in place with the id recomputed from
// the key. remove drops every record with that id, here two out of three.
TEST_F(PeerStoreTest, DuplicateKeysLoadBothAndUpsertReplacesFirstInPlace) {
  const std::string hex = jsonString(hexEncode(keyOf(1)));
  loadText(peersFile(element(hex, R"("name": "first")") + ", " +
                     element(jsonString(hexEncode(keyOf(2))), R"("name": "other")") + ", " +
                     element(hex, R"("name": "second", "last_address": "b:2")")));
  ASSERT_EQ(store.list().size(), 3u);
  const std::string id = idOf(keyOf(1));
  EXPECT_EQ(store.findById(id)->name, "first");

  PeerRecord changed = record(1, "renamed", "c:3", 99);
  changed.peerId = "caller's idea of the id";
  ASSERT_TRUE(store.upsert(changed));
  std::vector<PeerRecord> list = store.list();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "renamed");
  EXPECT_EQ(list[0].peerId, id);
  EXPECT_EQ(list[0].pairedAtMs, 99);
  EXPECT_EQ(list[1].name, "other");
  EXPECT_EQ(list[2].name, "second");

  // The first record with that id whose address differs takes the address.
  ASSERT_TRUE(store.setLastAddress(id, "c:3"));
  EXPECT_EQ(store.list()[2].lastAddress, "c:3");

  ASSERT_TRUE(store.remove(id));
  ASSERT_EQ(store.list().size(), 1u);
  EXPECT_EQ(store.list()[0].name, "other");
}

// An existing key is replaced where it stands; new keys are appended. Lookups return nullptr when
// nothing matches.
TEST_F(PeerStoreTest, UpsertAppendsNewKeysInOrder) {
  ASSERT_TRUE(store.upsert(record(1, "a")));
  ASSERT_TRUE(store.upsert(record(2, "b")));
  ASSERT_TRUE(store.upsert(record(1, "a2")));
  std::vector<PeerRecord> list = store.list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a2");
  EXPECT_EQ(list[1].name, "b");
  const PublicKey k2 = keyOf(2);
  ASSERT_NE(store.findByPublicKey(k2.data()), nullptr);
  EXPECT_EQ(store.findByPublicKey(k2.data())->name, "b");
  const PublicKey unknown = keyOf(9);
  EXPECT_EQ(store.findByPublicKey(unknown.data()), nullptr);
  EXPECT_EQ(store.findById("nope"), nullptr);
  // Ids compare by exact bytes.
  std::string upperId = idOf(k2);
  for (char& ch : upperId) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_NE(upperId, idOf(k2));
  EXPECT_EQ(store.findById(upperId), nullptr);
}

// With the file deleted, any write would recreate it. Operations that change nothing must succeed
// without writing, except removing an unknown id, which fails with a message. An empty name is
// ignored, so the name stays "a". Unknown ids passed to setName and setLastAddress succeed
// silently.
TEST_F(PeerStoreTest, NoChangeMeansNoWrite) {
  ASSERT_TRUE(store.upsert(record(1, "a", "h:1")));
  const std::string id = idOf(keyOf(1));
  fs::remove(file);  // any save would bring it back

  EXPECT_EQ(store.remove("00000000000000000000000000000000").error(),
            "no paired peer 00000000000000000000000000000000");
  EXPECT_TRUE(store.setName(id, ""));
  EXPECT_TRUE(store.setName(id, "a"));
  EXPECT_TRUE(store.setName("unknown", "x"));
  EXPECT_TRUE(store.setLastAddress(id, "h:1"));
  EXPECT_TRUE(store.setLastAddress("unknown", "h:2"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(store.list()[0].name, "a");

  // A real change writes the file again.
  EXPECT_TRUE(store.setName(id, "b"));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(store.setLastAddress(id, "h:2"));
  PeerStore reread(dir.path());
  ASSERT_TRUE(reread.load());
  EXPECT_EQ(reread.list()[0].name, "b");
  EXPECT_EQ(reread.list()[0].lastAddress, "h:2");
}

// Every save that fails says which file and why, and changes nothing but
// the one thing a user must be able to rely on at once: a computer removed
// is refused from then on, and its removal is written by the next save that
// succeeds.
TEST_F(PeerStoreTest, FailedSavesChangeNothingButARemovalStillRefuses) {
  // Two records, so the final reread shows that only the removed one is gone.
  ASSERT_TRUE(store.upsert(record(1, "a", "h:1", 5)));
  ASSERT_TRUE(store.upsert(record(3, "c")));
  const std::string id = idOf(keyOf(1));
  const std::vector<PeerRecord> before = store.list();
  // A non-empty folder in the file's place: no move can replace it (a
  // failure that holds for root too).
  fs::remove(file);
  // Any write of peers.json then fails with "Is a directory", for root too.
  fs::create_directories(file / "blocker");
  test::writeText(file / "blocker" / "old", "before");
  const std::string failure = "could not write " + pathToUtf8(file) + ": Is a directory";

  Status saved = store.upsert(record(2, "b"));
  EXPECT_EQ(saved.error(), failure);
  // A failed upsert adds nothing, and a failed update changes nothing, so the list still equals
  // before and there are no removals waiting.
  EXPECT_EQ(store.findById(idOf(keyOf(2))), nullptr) << "a pairing not on disk is no pairing";
  EXPECT_EQ(store.upsert(record(1, "renamed")).error(), failure);
  EXPECT_EQ(store.setName(id, "z").error(), failure);
  EXPECT_EQ(store.setLastAddress(id, "h:2").error(), failure);
  EXPECT_EQ(store.save().error(), failure);
  EXPECT_EQ(store.list(), before);
  EXPECT_TRUE(store.unsavedRemovals().empty());

  // remove reports the failed write, but the record leaves the list at once and waits in
  // unsavedRemovals.
  EXPECT_EQ(store.remove(id).error(), failure);
  EXPECT_EQ(store.findById(id), nullptr) << "the forgotten computer is refused at once";
  EXPECT_EQ(store.findByPublicKey(keyOf(1).data()), nullptr);
  ASSERT_EQ(store.unsavedRemovals().size(), 1u);
  EXPECT_EQ(store.unsavedRemovals()[0], before[0]);
  EXPECT_EQ(test::readText(file / "blocker" / "old"), "before");

  // Still not written: still listed. Then a save that succeeds takes it.
  EXPECT_FALSE(store.save());
  EXPECT_EQ(store.unsavedRemovals().size(), 1u);
  // With the blocker gone, the save writes the file without the removed record and clears the
  // waiting removals.
  fs::remove_all(file);
  ASSERT_TRUE(store.save());
  EXPECT_TRUE(store.unsavedRemovals().empty());
  PeerStore reread(dir.path());
  ASSERT_TRUE(reread.load());
  ASSERT_EQ(reread.list().size(), 1u);
  EXPECT_EQ(reread.list()[0].name, "c");
}

// A peers.json this program cannot read (a folder in its place, a link to a
// device, far too large, another user's file) is never written over: it is
// moved aside before the first save, or at once by keepDamagedFile, and a
// save fails while it cannot be.
TEST_F(PeerStoreTest, UnreadableFileIsMovedAsideNeverWrittenOver) {
  // Each case makes an unreadable peers.json and tests both ways of moving it aside: by
  // keepDamagedFile, or by the first save. The thing itself is moved, not copied: the link is
  // moved as a link, not its target. Loading reports why, and the new pairing is saved in a fresh
  // file.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::function<bool(const fs::path&)> isIt;  // the same thing, wherever it is now
    std::string reason;
  };
  // One byte over 16 MiB: (16 << 20) + 1 = 16,777,217 bytes.
  const std::size_t tooLarge = (std::size_t{16} << 20) + 1;
  const Case cases[] = {
      {"a folder", [](const fs::path& f) { fs::create_directories(f / "inside"); },
       [](const fs::path& f) { return fs::is_directory(f / "inside"); }, "Is a directory"},
      {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
       [](const fs::path& f) { return fs::is_symlink(f) && fs::read_symlink(f) == "/dev/zero"; },
       "it is larger than 16 MB"},
      {"larger than 16 MB",
       [&](const fs::path& f) {
         test::writeText(f, peersFile(""));
         // Growing the file pads it with zero bytes, which exceeds the limit while still starting
         // with a valid header.
         fs::resize_file(f, tooLarge);
       },
       [&](const fs::path& f) { return fs::is_regular_file(f) && fs::file_size(f) == tooLarge; },
       "it is larger than 16 MB"},
  };
  for (const Case& c : cases) {
    for (bool keptAtStart : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keptAtStart ? ", kept at start" : ", kept by the first save"));
      test::TempDir own;
      const fs::path peers = own / "peers.json";
      const fs::path aside = own / "peers.json.corrupt";
      c.make(peers);
      PeerStore fresh(own.path());
      Status loaded = fresh.load();
      EXPECT_EQ(loaded.error(), "peers.json cannot be read: " + c.reason);
      EXPECT_TRUE(fresh.list().empty());
      if (keptAtStart) {
        EXPECT_EQ(fresh.keepDamagedFile().value_or(fs::path()), aside);
        EXPECT_TRUE(c.isIt(aside));
      } else {
        EXPECT_TRUE(c.isIt(peers)) << "loading moves nothing (the receiver only ever loads)";
      }
      ASSERT_TRUE(fresh.upsert(record(5, "new")));
      EXPECT_TRUE(c.isIt(aside)) << "kept aside whole";
      PeerStore reread(own.path());
      ASSERT_TRUE(reread.load());
      ASSERT_EQ(reread.list().size(), 1u);
      EXPECT_EQ(reread.list()[0].name, "new");
    }
  }

  // Where it cannot be moved (every copy name taken), no save replaces it.
  test::TempDir own;
  // A folder in the file's place and every copy name taken: the save must fail, and the folder
  // stays where it was.
  fs::create_directories(own / "peers.json" / "inside");
  test::writeText(own / "peers.json.corrupt", "older");
  for (int n = 2; n <= 999; ++n) test::writeText(own / ("peers.json.corrupt-" + std::to_string(n)), "older");
  PeerStore fresh(own.path());
  EXPECT_FALSE(fresh.load());
  Status saved = fresh.upsert(record(5, "new"));
  EXPECT_EQ(saved.error(), "could not move " + pathToUtf8(own / "peers.json") +
                               " aside: every name for a copy is taken, so it is not replaced");
  EXPECT_TRUE(fs::is_directory(own / "peers.json" / "inside"));
  EXPECT_TRUE(fresh.list().empty());
}

}  // namespace
}  // namespace zorvane::core
