/*
 * Checks ProfileStore, which holds a path and a vector of Scene values: load parses the JSON file
 * into scenes, and save writes them back with owner-only permissions and leaves no temporary file
 * behind. snapshot copies the state so that the static write can run apart from the store. A
 * failed load marks the snapshot to keep a damaged copy; the next save, or keepDamagedFile, copies
 * the file aside, or moves it when it cannot be copied, to a .corrupt name, and later damages get
 * names of their own. The tests pin the exact bytes written, lenient member parsing, and two
 * concurrent writers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/scene.h"

namespace zorvane::core {
namespace {

namespace fs = std::filesystem;

// A store with only its path set and no scenes.
ProfileStore storeAt(const fs::path& path) {
  ProfileStore store;
  store.path = path;
  return store;
}

// The defaults for name and target pass upsert's checks, so a test clears one only when it wants a
// refusal.
Scene scene(std::string id, std::string name = "N", std::string target = "local") {
  Scene s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.target = std::move(target);
  return s;
}

// The bytes are pinned exactly: two-space indent, fixed member order, a final line feed, and
// move_input written at its default of true. clipboard_sync is written only when set, which is why
// "home" has no such member.
TEST(ProfileStore, GoldenFileRoundTrip) {
  test::TempDir dir;
  ProfileStore store = storeAt(dir.path() / "profiles.json");
  Scene full = scene("desk", "Desk", "0123456789abcdef0123456789abcdef");
  full.monitors = {"aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb"};
  full.switch_monitors = false;
  full.audio_output = "Speakers";
  full.audio_input = "";
  full.clipboard_sync = true;
  full.stream_deck_key = "deck:*:14";
  // 0x11 is written out as the decimal 17.
  full.monitor_inputs = {{"aaaaaaaaaaaaaaaa", 0x11}, {"bbbbbbbbbbbbbbbb", 15}};
  store.scenes = {full, scene("home", "Home")};
  std::string error;
  ASSERT_TRUE(store.save(&error)) << error;

  const std::string golden = R"({
  "format": "zorvane-profiles/1",
  "scenes": [
    {
      "id": "desk",
      "name": "Desk",
      "target": "0123456789abcdef0123456789abcdef",
      "monitors": [
        "aaaaaaaaaaaaaaaa",
        "bbbbbbbbbbbbbbbb"
      ],
      "switch_monitors": false,
      "move_input": true,
      "audio_output": "Speakers",
      "audio_input": "",
      "clipboard_sync": true,
      "stream_deck_key": "deck:*:14",
      "monitor_inputs": [
        {
          "monitor": "aaaaaaaaaaaaaaaa",
          "input": 17
        },
        {
          "monitor": "bbbbbbbbbbbbbbbb",
          "input": 15
        }
      ]
    },
    {
      "id": "home",
      "name": "Home",
      "target": "local",
      "monitors": [],
      "switch_monitors": true,
      "move_input": true,
      "audio_output": "",
      "audio_input": "",
      "stream_deck_key": "",
      "monitor_inputs": []
    }
  ]
}
)";
  EXPECT_EQ(readFile(store.path).value_or(""), golden);
  struct stat st {};
  ASSERT_EQ(::stat(store.path.c_str(), &st), 0);
  // Only the owner may read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(temporaryFilesOf(store.path).empty());

  ProfileStore again = storeAt(store.path);
  ASSERT_TRUE(again.load(&error)) << error;
  ASSERT_EQ(again.scenes.size(), 2u);
  EXPECT_EQ(again.scenes[0].clipboard_sync, std::optional<bool>(true));
  // A missing clipboard_sync loads as an empty optional, so the save below reproduces the golden
  // bytes, still without the member.
  EXPECT_FALSE(again.scenes[1].clipboard_sync.has_value());
  EXPECT_EQ(again.scenes[0].monitor_inputs.size(), 2u);
  ASSERT_TRUE(again.save(&error));
  EXPECT_EQ(readFile(store.path).value_or(""), golden);
}

// Each case starts from a store that holds "stale". Success replaces the scenes and leaves the
// error alone; failure empties the scenes and sets the error. A missing file counts as success
// with no scenes.
TEST(ProfileStore, LoadTable) {
  struct Case {
    const char* what;
    const char* text;  // null: no file at all
    bool ok;
    std::vector<std::string> ids;
    std::string error = "profiles file is not valid";
  };
  // The refused format follows the prefix as JSON text: a string in quotes, a number bare.
  const std::string unknown = "profiles file has a format this version of Zorvane cannot read: ";
  // Only an absent format or "zorvane-profiles/1" loads. Parse errors give a 1-based line and
  // column; "{" fails at column 2, where a key was expected.
  const std::vector<Case> cases = {
      {"missing file", nullptr, true, {}},
      {"root is an array", "[]", false, {}},
      {"scenes is an object", R"({"scenes": {}})", false, {}},
      {"no scenes member", R"({"format": "zorvane-profiles/1"})", false, {}},
      {"not JSON", "{", false, {}, "profiles file is not valid: expected key at line 1, column 2"},
      {"not JSON further down", "{\"scenes\": [\n  {\"id\": \"a\",}\n]}", false, {},
       "profiles file is not valid: expected key at line 2, column 14"},
      {"the format this version writes", R"({"format": "zorvane-profiles/1", "scenes": [{"id": "a"}]})", true, {"a"}},
      {"no format: written by hand", R"({"scenes": [{"id": "a"}]})", true, {"a"}},
      {"a later version's format", R"({"format": "zorvane-profiles/2", "scenes": [{"id": "a"}]})", false, {},
       unknown + "\"zorvane-profiles/2\""},
      {"a format of another kind", R"({"format": 1, "scenes": []})", false, {}, unknown + "1"},
      {"another program's format", R"({"format": "other/9", "scenes": [{"id": "a"}]})", false, {},
       unknown + "\"other/9\""},
      {"no id or empty id dropped, non-objects skipped, duplicates kept",
       R"({"scenes": [{"name": "x"}, {"id": ""}, 5, {"id": "a"}, {"id": 7}, {"id": "a", "name": "2"}]})", true,
       {"a", "a"}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    ProfileStore store = storeAt(dir.path() / "profiles.json");
    store.scenes = {scene("stale")};
    if (c.text != nullptr) {
      ASSERT_TRUE(writeFileAtomic(store.path, c.text, true));
    }
    // Preset so that a successful load can be seen to leave the error unchanged.
    std::string error = "untouched";
    EXPECT_EQ(store.load(&error), c.ok) << c.what;
    EXPECT_EQ(error, c.ok ? "untouched" : c.error) << c.what;
    // Refused for its format or its text alike: copied aside before any save.
    EXPECT_EQ(store.snapshot().keepCorruptCopy, !c.ok) << c.what;
    std::vector<std::string> ids;
    for (const Scene& s : store.scenes) ids.push_back(s.id);
    EXPECT_EQ(ids, c.ids) << c.what;
  }
}

// Members of the wrong kind fall back rather than fail the load: a numeric target gives "", 0
// leaves switch_monitors at true, the string "yes" leaves clipboard_sync unset, and non-strings in
// monitors are skipped.
TEST(ProfileStore, MemberKindsAndInputs) {
  test::TempDir dir;
  ProfileStore store = storeAt(dir.path() / "profiles.json");
  ASSERT_TRUE(writeFileAtomic(store.path, R"({"scenes": [{
      "id": "a", "target": 5, "switch_monitors": 0, "move_input": false, "clipboard_sync": "yes",
      "monitors": ["m1", 2, "m2"],
      "monitor_inputs": [{"monitor": "m", "input": 15.9}, {"monitor": "m", "input": 65551},
                         {"monitor": "m", "input": "17"}, {"input": 3}, {"monitor": "m", "input": -1},
                         {"monitor": "m", "input": 1e300}, "junk"]}]})",
                              true));
  ASSERT_TRUE(store.load(nullptr));
  ASSERT_EQ(store.scenes.size(), 1u);
  const Scene& s = store.scenes[0];
  EXPECT_EQ(s.name, "") << "a scene without a name still loads";
  EXPECT_EQ(s.target, "");
  EXPECT_TRUE(s.switch_monitors) << "a number is not a bool";
  EXPECT_FALSE(s.move_input);
  EXPECT_FALSE(s.clipboard_sync.has_value());
  EXPECT_EQ(s.monitors, (std::vector<std::string>{"m1", "m2"}));
  std::vector<uint16_t> inputs;
  for (const SceneMonitorInput& mi : s.monitor_inputs) inputs.push_back(mi.input);
  // Of seven entries, four stay; the string "17", the entry without a monitor and "junk" are
  // dropped. 15.9 gives 15, 65551 gives 0x000F and -1 gives 0xFFFF, as if taken modulo 65536,
  // while 1e300 gives 0.
  EXPECT_EQ(inputs, (std::vector<uint16_t>{15, 0x000F, 0xFFFF, 0})) << "15.9, 0x1000F, -1, 1e300";
}

// upsert replaces the scene with the same id in place, or else appends. A refused upsert sets the
// error and leaves the scenes unchanged.
TEST(ProfileStore, UpsertRemoveFind) {
  ProfileStore store;
  std::string error;
  ASSERT_TRUE(store.upsert(scene("a", "A"), &error));
  ASSERT_TRUE(store.upsert(scene("b", "B"), &error));
  ASSERT_TRUE(store.upsert(scene("a", "A2"), &error));
  ASSERT_EQ(store.scenes.size(), 2u);
  EXPECT_EQ(store.scenes[0].name, "A2") << "replaced in place";

  const std::vector<std::pair<Scene, std::string>> refused = {
      {scene("", "X"), "a scene needs an id and a name"},
      {scene("x", ""), "a scene needs an id and a name"},
      {scene("x", "X", ""), "a scene needs a target computer"},
  };
  for (const auto& [s, text] : refused) {
    EXPECT_FALSE(store.upsert(s, &error));
    EXPECT_EQ(error, text);
  }
  EXPECT_EQ(store.scenes.size(), 2u);

  ASSERT_NE(store.find("b"), nullptr);
  EXPECT_EQ(store.find("B"), nullptr) << "ids compare byte for byte";
  // The duplicate id is pushed directly, past upsert, to show that remove takes every match.
  store.scenes.push_back(scene("b", "again"));
  EXPECT_TRUE(store.remove("b"));
  EXPECT_EQ(store.scenes.size(), 1u) << "every scene with the id goes";
  EXPECT_FALSE(store.remove("missing"));
}

// The file is still there after a failed load, and only the first save copies it aside.
TEST(ProfileStore, UnreadableFileIsCopiedAsideBeforeItIsReplacedAndEachDamageKeepsItsOwnCopy) {
  test::TempDir dir;
  ProfileStore store = storeAt(dir.path() / "profiles.json");
  const std::string broken = R"({"scenes": [{"id": "keep me"} )";
  ASSERT_TRUE(writeFileAtomic(store.path, broken, true));
  std::string error;
  EXPECT_FALSE(store.load(&error));
  // The column points at the position after the last scene where a comma or closing bracket was
  // expected.
  EXPECT_EQ(error, "profiles file is not valid: expected , or ] at line 1, column 31");
  EXPECT_FALSE(fs::exists(dir.path() / "profiles.json.corrupt")) << "loading writes nothing";
  ASSERT_TRUE(store.upsert(scene("new", "New"), nullptr));
  ASSERT_TRUE(store.save(nullptr));
  EXPECT_EQ(readFile(dir.path() / "profiles.json.corrupt").value_or(""), broken);
  // Later saves leave the copy alone.
  ASSERT_TRUE(writeFileAtomic(dir.path() / "profiles.json.corrupt", "kept", true));
  ASSERT_TRUE(store.save(nullptr));
  EXPECT_EQ(readFile(dir.path() / "profiles.json.corrupt").value_or(""), "kept");

  // A second damage: a copy of its own, the first one untouched.
  ASSERT_TRUE(writeFileAtomic(store.path, "[]", true));
  EXPECT_FALSE(store.load(nullptr));
  // .corrupt is already taken, so the next free name, .corrupt-2, is used.
  EXPECT_EQ(store.keepDamagedFile().value_or(fs::path()), dir.path() / "profiles.json.corrupt-2");
  // After the copy is kept, a second call returns nothing.
  EXPECT_FALSE(store.keepDamagedFile()) << "kept once";
  EXPECT_EQ(readFile(dir.path() / "profiles.json.corrupt-2").value_or(""), "[]");
  EXPECT_EQ(readFile(dir.path() / "profiles.json.corrupt").value_or(""), "kept");
}

// With a directory at the path, the replacement fails; the scenes in memory stay as they were.
TEST(ProfileStore, FailedSaveSaysWhereAndKeepsTheStore) {
  test::TempDir dir;
  // A folder where the file should be: the replacement cannot succeed.
  fs::create_directories(dir.path() / "profiles.json" / "sub");
  ProfileStore store = storeAt(dir.path() / "profiles.json");
  ASSERT_TRUE(store.upsert(scene("a", "A"), nullptr));
  std::string error;
  EXPECT_FALSE(store.save(&error));
  // The message is the UTF-8 path followed by the system's error text.
  EXPECT_EQ(error, "could not write " + pathToUtf8(store.path) + ": Is a directory");
  EXPECT_EQ(store.scenes.size(), 1u);
}

// A scenes file that cannot be read at all is not written over: the first
// save (or keepDamagedFile at start) moves it aside, as it cannot be copied.
TEST(ProfileStore, AFileThatCannotBeReadIsMovedAsideBeforeTheFirstSave) {
  // A directory at the path can be neither read nor copied, so it is moved whole to .corrupt,
  // either by keepDamagedFile or by the first save, and then the new file takes its place.
  for (bool keptAtStart : {true, false}) {
    SCOPED_TRACE(keptAtStart ? "kept at start" : "kept by the first save");
    test::TempDir dir;
    ProfileStore store = storeAt(dir.path() / "profiles.json");
    fs::create_directories(store.path / "inside");
    test::writeText(store.path / "inside" / "scenes", "mine");
    std::string error;
    EXPECT_FALSE(store.load(&error));
    EXPECT_EQ(error, "profiles file cannot be read: Is a directory");
    EXPECT_TRUE(store.scenes.empty());
    const fs::path aside = dir.path() / "profiles.json.corrupt";
    if (keptAtStart) {
      EXPECT_EQ(store.keepDamagedFile().value_or(fs::path()), aside);
    }
    ASSERT_TRUE(store.upsert(scene("new", "New"), nullptr));
    ASSERT_TRUE(store.save(&error)) << error;
    // The moved directory keeps its contents.
    EXPECT_EQ(test::readText(aside / "inside" / "scenes"), "mine");
    ProfileStore loaded = storeAt(store.path);
    ASSERT_TRUE(loaded.load(nullptr));
    ASSERT_EQ(loaded.scenes.size(), 1u);
  }
}

// The snapshot holds its own copy of the path and the scenes, so writing it after the store is
// cleared still saves scene "a".
TEST(ProfileStore, SnapshotWritesOutsideTheOwnersLock) {
  test::TempDir dir;
  ProfileStore store = storeAt(dir.path() / "profiles.json");
  ASSERT_TRUE(store.upsert(scene("a", "A"), nullptr));
  const ProfileStore::Snapshot copy = store.snapshot();
  store.scenes.clear();  // the store moves on while the copy is written
  ASSERT_TRUE(ProfileStore::write(copy, nullptr));
  ProfileStore loaded = storeAt(store.path);
  ASSERT_TRUE(loaded.load(nullptr));
  ASSERT_EQ(loaded.scenes.size(), 1u);
  EXPECT_EQ(loaded.scenes[0].id, "a");
}

// Two programs on one data folder (the test agent has no single-instance
// lock) each save their own scenes, over and over. Every save must succeed
// and put a whole file in place; a reader between the saves never sees a
// torn one. With one shared temporary name, one writer truncated the other's
// file while it was being moved, and moves found their file gone.
TEST(ProfileStoreTwoWritersThreads, EverySaveSucceedsAndLeavesAWholeFile) {
  test::TempDir dir;
  const fs::path path = dir.path() / "profiles.json";
  constexpr int kSaves = 150;
  std::atomic<int> failedSaves{0};
  std::atomic<bool> writing{true};
  // Each writer keeps its own store, so its i-th save writes its i+1 scenes so far, all under one
  // path.
  auto writer = [&](const std::string& who) {
    ProfileStore store = storeAt(path);
    for (int i = 0; i < kSaves; ++i) {
      ASSERT_TRUE(store.upsert(scene(who + std::to_string(i), std::string(200, 'n')), nullptr));
      if (!store.save(nullptr)) ++failedSaves;
    }
  };
  std::atomic<int> tornReads{0};
  std::thread reader([&] {
    while (writing.load()) {
      ProfileStore seen = storeAt(path);
      // Any failed load between saves counts as a torn read; a file not yet written loads as a
      // success.
      if (!seen.load(nullptr)) ++tornReads;
    }
  });
  std::thread a(writer, "a");
  std::thread b(writer, "b");
  a.join();
  b.join();
  writing.store(false);
  reader.join();

  EXPECT_EQ(failedSaves.load(), 0);
  EXPECT_EQ(tornReads.load(), 0);
  ProfileStore last = storeAt(path);
  ASSERT_TRUE(last.load(nullptr));
  // The last move wins: all of one writer's scenes, none lost half way.
  ASSERT_EQ(last.scenes.size(), static_cast<std::size_t>(kSaves));
  // The winner is taken from the first id's first letter, 'a' or 'b', and all 150 ids must then be
  // that writer's, in order.
  const std::string winner = last.scenes.front().id.substr(0, 1);
  for (int i = 0; i < kSaves; ++i) EXPECT_EQ(last.scenes[static_cast<std::size_t>(i)].id, winner + std::to_string(i));
  EXPECT_TRUE(temporaryFilesOf(path).empty());
  // Only profiles.json may be left in the folder: no temporary files and no damaged copies.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "profiles.json") << "no damaged copy: nothing was ever torn";
  }
}

}  // namespace
}  // namespace zorvane::core
