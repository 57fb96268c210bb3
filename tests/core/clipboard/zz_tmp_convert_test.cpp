/*
 * Tools run as tests, each skipped unless its environment variables are set. They convert schedule
 * files from the format oldDecode reads to the one clipScheduleToBytes writes, compare old and new
 * files, run files through runClipWorld, and write a seeded schedule to a file. OldSource pulls
 * one byte at a time from a callback that returns false once the bytes run out.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include "tests/support/clipboard/clip_schedule.h"
#include "tests/support/clipboard/clip_world.h"
#include "zorvane/core/clipboard_sync.h"
namespace zorvane::testing {
namespace {
#include "/work/scratch/old_decode.inc"
}
// Rewrites each file in ZZ_CORPUS with the new encoding. Before writing, it checks that decoding
// the new bytes, with both numeric arguments doubled, describes the same schedule. It then prints
// the step count and the first violation, or ok.
TEST(ZzConvert, Corpus) {
  const char* dir = std::getenv("ZZ_CORPUS");
  if (!dir) GTEST_SKIP();
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    OldSource src([&](uint8_t& b) { if (at >= bytes.size()) return false; b = bytes[at++]; return true; });
    ClipSchedule s = oldDecode(src, 200, 60 * kClipSecondMs);
    s.name = entry.path().filename().string();
    const std::vector<uint8_t> out = clipScheduleToBytes(s);
    ClipSchedule back = clipScheduleFromBytes(out, 400, 120 * kClipSecondMs);
    back.name = s.name;
    EXPECT_EQ(describe(back), describe(s)) << s.name;
    // The file is truncated and overwritten in place, so its old bytes are gone once this runs.
    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    const ClipOutcome o = runClipWorld(back);
    std::printf("%s: %zu steps, %s\n", s.name.c_str(), s.steps.size(), o.violations.empty() ? "ok" : o.violations.front().c_str());
  }
}
}  // namespace zorvane::testing
namespace zorvane::testing {
// Decodes each old file and the file of the same name in ZZ_NEW. Both names are set to "x" so
// describe compares only the schedules.
TEST(ZzConvert, Compare) {
  const char* oldDir = std::getenv("ZZ_OLD");
  const char* newDir = std::getenv("ZZ_NEW");
  if (!oldDir || !newDir) GTEST_SKIP();
  for (const auto& entry : std::filesystem::directory_iterator(oldDir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    OldSource src([&](uint8_t& b) { if (at >= bytes.size()) return false; b = bytes[at++]; return true; });
    ClipSchedule s = oldDecode(src, 200, 60 * kClipSecondMs);
    std::ifstream in2(std::filesystem::path(newDir) / entry.path().filename(), std::ios::binary);
    std::vector<uint8_t> nb((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
    ClipSchedule n = clipScheduleFromBytes(nb, 200, 60 * kClipSecondMs);
    s.name = n.name = "x";
    EXPECT_EQ(describe(s), describe(n)) << entry.path().filename();
  }
}
}
namespace zorvane::testing {
// Runs each file in ZZ_RUN and prints ok or its first violation.
TEST(ZzConvert, RunCorpus) {
  const char* dir = std::getenv("ZZ_RUN");
  if (!dir) GTEST_SKIP();
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ClipOutcome o = runClipWorld(clipScheduleFromBytes(bytes, 200, 60 * kClipSecondMs));
    std::printf("%s: %s\n", entry.path().filename().c_str(), o.violations.empty() ? "ok" : o.violations.front().c_str());
  }
}
}
namespace zorvane::testing {
// Writes the schedule built by clipScheduleFromSeed, from decimal ZZ_WSEED with 30000 as the
// second argument, to ZZ_WPATH.
TEST(ZzConvert, WriteSeed) {
  const char* seed = std::getenv("ZZ_WSEED");
  const char* path = std::getenv("ZZ_WPATH");
  if (!seed || !path) GTEST_SKIP();
  const std::vector<uint8_t> out = clipScheduleToBytes(clipScheduleFromSeed(std::strtoull(seed, nullptr, 10), 30000));
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}
}
