// A start over damaged stored files: for each of config.json, peers.json,
// profiles.json and identity.key cut short, emptied, filled with binary
// bytes, written by another format version, or replaced by a folder or a
// link to /dev/zero, what
// the start does, what the user is told, what logs/agent.jsonl says and
// which copies of the damaged file are kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/src/agent/agent_impl.h"
#include "tests/support/agent/agent_fakes.h"
#include "tests/support/temp_dir.h"
#include "zorvane/core/crypto.h"
#include "zorvane/core/file_io.h"
#include "zorvane/core/json.h"

namespace zorvane::core {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

struct LogLine {
  std::string level;
  std::string component;
  std::string message;
};

// The entries of the data folder's log file, as a user would read them.
std::vector<LogLine> logFile(const fs::path& dataDir) {
  std::vector<LogLine> lines;
  const std::string text = readFile(dataDir / "logs" / "agent.jsonl").value_or("");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (std::optional<json::Value> entry = json::parse(text.substr(start, end - start), nullptr)) {
      LogLine line;
      if (const json::Value* v = entry->find("level")) line.level = v->asString("");
      if (const json::Value* v = entry->find("comp")) line.component = v->asString("");
      if (const json::Value* v = entry->find("msg")) line.message = v->asString("");
      lines.push_back(std::move(line));
    }
    start = end + 1;
  }
  return lines;
}

bool logged(const fs::path& dataDir, const std::string& level, const std::string& message) {
  for (const LogLine& line : logFile(dataDir)) {
    if (line.level == level && line.component == "agent" && line.message == message) return true;
  }
  return false;
}

// The kept copies of file, by name.
std::vector<std::string> copiesOf(const fs::path& file) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(file.filename().string() + ".corrupt", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A data folder as a start leaves it, with one paired computer and one scene.
void prepareGoodFolder(const fs::path& dataDir) {
  test::FakeBundle bundle = test::makeFakeBundle();
  AgentCore agent(test::testAgentOptions(dataDir), std::move(bundle.platform));
  std::string error;
  ASSERT_TRUE(agent.start(&error)) << error;
  agent.stop();
  PublicKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i + 1);
  test::writeText(dataDir / "peers.json",
                  R"({"format": "zorvane-peers/1", "peers": [{"name": "Laptop", "public_key": ")" + hexEncode(key) +
                      R"("}]})");
  test::writeText(dataDir / "profiles.json",
                  R"({"format": "zorvane-profiles/1", "scenes": [{"id": "desk", "name": "Desk", "target": "local"}]})");
}

struct Outcome {
  bool started = false;
  std::string error;
  std::vector<std::string> notices;
  std::size_t peers = 0;
  std::size_t scenes = 0;
};

Outcome startOver(const fs::path& dataDir) {
  test::FakeBundle bundle = test::makeFakeBundle();
  AgentCore agent(test::testAgentOptions(dataDir), std::move(bundle.platform));
  Outcome out;
  out.started = agent.start(&out.error);
  const AgentSnapshot snap = agent.snapshot();
  out.notices = snap.startNotices;
  out.scenes = snap.scenes.size();
  if (out.started) out.peers = AgentCoreTestAccess::impl(agent).peerStore->list().size();
  agent.stop();
  return out;
}

enum class Damage { Truncated, Empty, Binary, OtherFormatVersion, Folder, EndlessLink };

const char* damageName(Damage d) {
  switch (d) {
    case Damage::Truncated: return "truncated";
    case Damage::Empty: return "empty";
    case Damage::Binary: return "binary";
    case Damage::OtherFormatVersion: return "other format version";
    case Damage::Folder: return "folder";
    case Damage::EndlessLink: return "link to /dev/zero";
  }
  return "?";
}

// Damage that leaves nothing this program can read: the file is moved aside.
bool unreadable(Damage d) { return d == Damage::Folder || d == Damage::EndlessLink; }

// What each damage writes in place of each file.
std::string damagedText(const std::string& file, Damage d, const std::string& good) {
  switch (d) {
    case Damage::Truncated: return good.substr(0, good.size() / 2);
    case Damage::Empty: return "";
    // 40 bytes: no key length either.
    case Damage::Binary: return std::string("\x00\xff\x13\x9c{\x01\x02zv\xfe\x80", 11) + std::string(29, '\x7f');
    case Damage::OtherFormatVersion:
      if (file == "config.json") return R"({"format": "zorvane-config/9", "display_name": "Desk", "port": 0})";
      if (file == "peers.json") {
        std::string text = good;
        text.replace(text.find("zorvane-peers/1"), 15, "zorvane-peers/9");
        return text;
      }
      if (file == "profiles.json") {
        std::string text = good;
        text.replace(text.find("zorvane-profiles/1"), 18, "zorvane-profiles/9");
        return text;
      }
      // identity.key has no format tag: the key written as 64 hex digits, as
      // another program might keep it.
      return hexEncode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(good.data()), good.size()));
    case Damage::Folder:
    case Damage::EndlessLink: return "";
  }
  return "";
}

struct Expect {
  bool starts;
  // With the damaged file's path and where its copy must be (for a store
  // that is copied aside); empty when the start says nothing.
  std::function<std::string(const fs::path& file, const fs::path& copy)> text;
  bool copyKept;
  std::size_t peers;
  std::size_t scenes;
};

std::string configText(const fs::path& file, const std::string& why) {
  return "config is not valid JSON: " + why + " (" + pathToUtf8(file) +
         "). Correct the file, or remove it to start with the default settings.";
}

// why: the system's reason when the file could not be read at all.
std::string identityText(const fs::path& file, const std::string& why = "") {
  return "identity key unreadable (protector file-0600): " + pathToUtf8(file) + (why.empty() ? "" : ": " + why) +
         ". To start with a new identity, stop Zorvane, remove identity.key and start Zorvane again; "
         "every paired computer must then pair again.";
}

std::string unknownConfigText(const fs::path& file, const std::string& format) {
  return "config has a format this version of Zorvane cannot read: " + format + " (" + pathToUtf8(file) +
         "). Use the version of Zorvane that wrote it, or remove the file to start with the default settings.";
}

std::string keptText(const std::string& what, const fs::path& file, const std::string& startedWith,
                     const fs::path& copy, bool moved = false) {
  return what + " (" + pathToUtf8(file) + "): Zorvane started with " + startedWith + ". The file was " +
         (moved ? "moved" : "copied") + " to " + pathToUtf8(copy) + ".";
}

// Why a file that is there could not be read, as the notice says it.
std::string unreadableWhy(Damage d) { return d == Damage::Folder ? "Is a directory" : "it is larger than 16 MB"; }

// Where the reader of a text cut short stops: at its end, as an editor
// counts lines and columns (the files are ASCII).
std::string endOf(const fs::path& file) {
  const std::string text = test::readText(file);
  const std::size_t lastBreak = text.rfind('\n');
  const std::size_t column = lastBreak == std::string::npos ? text.size() + 1 : text.size() - lastBreak;
  return "line " + std::to_string(std::count(text.begin(), text.end(), '\n') + 1) + ", column " +
         std::to_string(column);
}

// What a refused store's notice says was wrong with it, with where a text
// that is not JSON stops being JSON.
std::string storeWhat(bool peers, Damage d, const fs::path& file) {
  if (d == Damage::OtherFormatVersion) {
    return peers ? R"(peers.json has a format this version of Zorvane cannot read: "zorvane-peers/9")"
                 : R"(profiles file has a format this version of Zorvane cannot read: "zorvane-profiles/9")";
  }
  const std::string what = peers ? "peers.json is corrupt" : "profiles file is not valid";
  if (d == Damage::Binary) return what + ": unexpected character at line 1, column 1";
  if (d == Damage::Empty) return what + ": unexpected end at line 1, column 1";
  // Cut half way through the pretty file: after a key, or inside a string.
  return what + ": " + (peers ? "expected :" : "unterminated string") + " at " + endOf(file);
}

Expect expected(const std::string& file, Damage d) {
  if (file == "config.json") {
    if (unreadable(d)) {
      return {true,
              [d](const fs::path& f, const fs::path& copy) {
                return keptText("config.json cannot be read: " + unreadableWhy(d), f, "the default settings", copy,
                                true);
              },
              true, 1, 1};
    }
    // Read as they are, the settings would lose what the other version
    // added at the next save: they stop the start, as damaged ones do.
    if (d == Damage::OtherFormatVersion) {
      return {false, [](const fs::path& f, const fs::path&) { return unknownConfigText(f, R"("zorvane-config/9")"); },
              false, 0, 0};
    }
    // Cut half way through the pretty file: inside a string.
    const std::string why = d == Damage::Binary ? "" : d == Damage::Truncated ? "unterminated string" : "unexpected end";
    return {false,
            [why](const fs::path& f, const fs::path&) {
              return why.empty() ? std::string() : configText(f, why + " at " + endOf(f));
            },
            false, 0, 0};
  }
  if (file == "identity.key") {
    const std::string why = unreadable(d) ? unreadableWhy(d) : "";
    return {false, [why](const fs::path& f, const fs::path&) { return identityText(f, why); }, false, 0, 0};
  }
  const bool peers = file == "peers.json";
  if (unreadable(d)) {
    return {true,
            [peers, d](const fs::path& f, const fs::path& copy) {
              return keptText((peers ? "peers.json" : "profiles file") + std::string(" cannot be read: ") +
                                  unreadableWhy(d),
                              f, peers ? "no paired computers" : "no scenes", copy, true);
            },
            true, peers ? 0u : 1u, peers ? 1u : 0u};
  }
  return {true,
          [peers, d](const fs::path& f, const fs::path& copy) {
            return keptText(storeWhat(peers, d, f), f, peers ? "no paired computers" : "no scenes", copy);
          },
          true, peers ? 0u : 1u, peers ? 1u : 0u};
}

// Puts the damage in place of the file; returns the bytes written.
std::string damage(const fs::path& file, Damage d, const std::string& good) {
  const std::string damaged = damagedText(file.filename().string(), d, good);
  fs::remove_all(file);
  if (d == Damage::Folder) {
    fs::create_directories(file / "inside");
  } else if (d == Damage::EndlessLink) {
    fs::create_symlink("/dev/zero", file);
  } else {
    test::writeText(file, damaged);
  }
  return damaged;
}

std::size_t countLogged(const fs::path& dataDir, const std::string& level, const std::string& message) {
  const std::vector<LogLine> lines = logFile(dataDir);
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const LogLine& line) {
    return line.level == level && line.component == "agent" && line.message == message;
  }));
}

// One start over data whose file holds damage d: the outcome, what the
// window (a notice, or the error screen) and the log say, that the damaged
// file itself is unchanged, and that its copy is at copy with its bytes.
void checkStart(const fs::path& data, const std::string& name, Damage d, const std::string& damaged,
                const fs::path& copy) {
  const fs::path file = data / name;
  const Expect want = expected(name, d);
  const std::size_t linesBefore = logFile(data).size();
  const Outcome got = startOver(data);
  EXPECT_EQ(got.started, want.starts) << got.error;
  const std::string text = want.text ? want.text(file, copy) : std::string();
  if (want.starts) {
    if (text.empty()) {
      EXPECT_TRUE(got.notices.empty()) << got.notices.front();
    } else {
      EXPECT_EQ(got.notices, std::vector<std::string>{text});
      EXPECT_TRUE(logged(data, "warn", text)) << "no warn line: " << text;
    }
    EXPECT_EQ(got.peers, want.peers);
    EXPECT_EQ(got.scenes, want.scenes);
  } else {
    if (!text.empty()) {
      EXPECT_EQ(got.error, text);
    } else {
      // Binary bytes: the parser's own reason, then the file and the way out.
      EXPECT_EQ(got.error.rfind("config is not valid JSON: ", 0), 0u) << got.error;
      EXPECT_NE(got.error.find("(" + pathToUtf8(file) + "). Correct the file"), std::string::npos) << got.error;
    }
    // This start's own line: the log of an earlier start may hold the same.
    const std::vector<LogLine> lines = logFile(data);
    ASSERT_GT(lines.size(), linesBefore);
    bool found = false;
    for (std::size_t i = linesBefore; i < lines.size(); ++i) {
      found = found || (lines[i].level == "error" && lines[i].component == "agent" &&
                        lines[i].message == "agent not started: " + got.error);
    }
    EXPECT_TRUE(found) << "no error line: " << got.error;
  }

  // The damaged file itself is never changed by the start: it stays, or
  // one that cannot be read is moved aside whole.
  const fs::path damagedNow = want.starts && unreadable(d) ? copy : file;
  if (d == Damage::Folder) {
    EXPECT_TRUE(fs::is_directory(damagedNow / "inside"));
  } else if (d == Damage::EndlessLink) {
    EXPECT_EQ(fs::read_symlink(damagedNow), "/dev/zero");
  } else {
    EXPECT_EQ(test::readText(file), damaged);
  }
  if (want.copyKept && !unreadable(d)) {
    EXPECT_EQ(test::readText(copy), damaged);
  }
}

TEST(AgentDamagedFileThreads, EachDamageGivesItsOutcomeTextLogLineAndCopy) {
  const std::vector<std::string> files = {"config.json", "peers.json", "profiles.json", "identity.key"};
  const std::vector<Damage> damages = {Damage::Truncated, Damage::Empty,  Damage::Binary, Damage::OtherFormatVersion,
                                       Damage::Folder,    Damage::EndlessLink};
  for (const std::string& name : files) {
    for (Damage d : damages) {
      SCOPED_TRACE(name + ", " + damageName(d));
      TempDir dir;
      const fs::path data = dir / "Zorvane";
      prepareGoodFolder(data);
      const fs::path file = data / name;
      const std::string damaged = damage(file, d, test::readText(file));
      fs::path copy = file;
      copy += ".corrupt";
      checkStart(data, name, d, damaged, copy);
      if (expected(name, d).copyKept) {
        EXPECT_EQ(copiesOf(file), std::vector<std::string>{name + ".corrupt"});
      } else {
        EXPECT_TRUE(copiesOf(file).empty());
      }
    }
  }
}

// The same damage found again adds no copy; a second, different damage gets
// a copy of its own and the first copy stays as it was. Where the start
// stops instead, every start says so again and nothing is copied.
TEST(AgentDamagedFileThreads, ASecondDamageIsToldAgainAndKeepsItsOwnCopy) {
  for (const std::string name : {"config.json", "peers.json", "profiles.json", "identity.key"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const fs::path data = dir / "Zorvane";
    prepareGoodFolder(data);
    const fs::path file = data / name;
    const std::string good = test::readText(file);
    fs::path first = file;
    first += ".corrupt";
    fs::path second = file;
    second += ".corrupt-2";
    const bool copied = expected(name, Damage::Truncated).copyKept;

    const std::string firstDamage = damage(file, Damage::Truncated, good);
    {
      SCOPED_TRACE("first damage");
      checkStart(data, name, Damage::Truncated, firstDamage, first);
    }
    {
      SCOPED_TRACE("the same damage at the next start");
      checkStart(data, name, Damage::Truncated, firstDamage, first);
    }
    const std::string secondDamage = damage(file, Damage::OtherFormatVersion, good);
    {
      SCOPED_TRACE("second damage");
      checkStart(data, name, Damage::OtherFormatVersion, secondDamage, second);
    }
    if (copied) {
      EXPECT_EQ(copiesOf(file), (std::vector<std::string>{name + ".corrupt", name + ".corrupt-2"}));
      EXPECT_EQ(test::readText(first), firstDamage);
      EXPECT_EQ(test::readText(second), secondDamage);
    } else {
      EXPECT_TRUE(copiesOf(file).empty());
      std::string error = identityText(file);
      if (name == "config.json") error = unknownConfigText(file, R"("zorvane-config/9")");
      EXPECT_EQ(countLogged(data, "error", "agent not started: " + error), name == "config.json" ? 1u : 3u);
    }
  }
}

TEST(AgentDamagedFileThreads, BothStoresDamagedGiveTwoNotices) {
  TempDir dir;
  const fs::path data = dir / "Zorvane";
  prepareGoodFolder(data);
  test::writeText(data / "peers.json", "[");
  test::writeText(data / "profiles.json", "[");
  const Outcome got = startOver(data);
  ASSERT_TRUE(got.started) << got.error;
  ASSERT_EQ(got.notices.size(), 2u);
  EXPECT_EQ(got.notices[0].rfind("peers.json is corrupt: unexpected end at line 1, column 2 (", 0), 0u)
      << got.notices[0];
  EXPECT_EQ(got.notices[1].rfind("profiles file is not valid: unexpected end at line 1, column 2 (", 0), 0u)
      << got.notices[1];
}

}  // namespace
}  // namespace zorvane::core
