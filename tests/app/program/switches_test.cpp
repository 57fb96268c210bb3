/*
 * Checks how start switches are read from an argument list and how a screenshot is written as a
 * binary PPM file. parseSwitches is fed argument lists row by row, and also an argc/argv pair
 * whose program name must be skipped. writeScreenshot is checked three ways: for the exact bytes
 * it writes with OpenGL's bottom-up rows flipped, for cutting an older, longer file down, and for
 * the error text and leftovers when a path or a size cannot be written.
 */
#include "app/src/program/switches.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/src/program/screenshot.h"
#include "tests/support/temp_dir.h"

namespace zorvane::app {
namespace {

// Each row holds the arguments after the program name and the three results expected. A switch
// counts once however often it is given. "--screenshot" takes the next argument as its path
// whatever that says, and is ignored when it comes last.
TEST(StartSwitches, ArgumentTable) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool background;
    bool light;
    std::optional<std::string> screenshot;
  };
  const Case cases[] = {
      {"none", {}, false, false, std::nullopt},
      {"background", {"--background"}, true, false, std::nullopt},
      {"light", {"--light"}, false, true, std::nullopt},
      {"screenshot with a path", {"--screenshot", "a.ppm"}, false, false, "a.ppm"},
      {"screenshot last is ignored", {"--light", "--screenshot"}, false, true, std::nullopt},
      {"the path is never a switch", {"--screenshot", "--light"}, false, false, "--light"},
      {"the path may be --background", {"--screenshot", "--background", "--light"}, false, true, "--background"},
      {"doubled switches count once", {"--background", "--background", "--light", "--light"}, true, true,
       std::nullopt},
      {"a second screenshot replaces the path", {"--screenshot", "a.ppm", "--screenshot", "b.ppm"}, false, false,
       "b.ppm"},
      {"a second screenshot at the end keeps the first path", {"--screenshot", "a.ppm", "--screenshot"}, false,
       false, "a.ppm"},
      {"case matters", {"--Light", "--BACKGROUND", "--Screenshot", "x"}, false, false, std::nullopt},
      {"whole argument only", {"--light=1", "--backgroundx", "-light"}, false, false, std::nullopt},
      {"unknown arguments ignored", {"foo", "--zv-ddc-worker", "--light"}, false, true, std::nullopt},
      {"empty path is a path", {"--screenshot", ""}, false, false, ""},
      {"all three", {"--background", "--screenshot", "s.ppm", "--light"}, true, true, "s.ppm"},
  };
  // The case name goes into each failure message, since a failed EXPECT in this loop does not
  // otherwise tell which row it came from.
  for (const Case& c : cases) {
    const StartSwitches s = parseSwitches(c.args);
    EXPECT_EQ(s.background, c.background) << c.name;
    EXPECT_EQ(s.light, c.light) << c.name;
    EXPECT_EQ(s.screenshotPath, c.screenshot) << c.name;
  }
}

TEST(StartSwitches, ArgvSkipsTheProgramName) {
  char program[] = "--light";  // argv[0] is never a switch, whatever it says
  char screenshot[] = "--screenshot";
  char path[] = "out.ppm";
  char* argv[] = {program, screenshot, path, nullptr};
  // An argc of 3 counts the program name, so only "--screenshot out.ppm" is read; the trailing
  // nullptr is argv's usual end.
  const StartSwitches s = parseSwitches(3, argv);
  EXPECT_FALSE(s.light);
  EXPECT_EQ(s.screenshotPath, "out.ppm");
}

TEST(Screenshot, WritesP6WithTheTopRowFirst) {
  test::TempDir dir;
  // 2 x 3 pixels as OpenGL reads them: the bottom row first.
  const std::vector<std::uint8_t> bottomUp = {
      1, 2, 3, 4, 5, 6,        // bottom row
      7, 8, 9, 10, 11, 12,     // middle
      13, 14, 15, 16, 17, 18,  // top row
  };
  ASSERT_TRUE(writeScreenshot(dir / "a.ppm", 2, 3, bottomUp));
  // Header "P6", width 2, height 3, maxval 255, then the rows reversed: top row 13..18 first,
  // bottom row 1..6 last, 18 bytes for 2 x 3 x 3.
  const std::string want = std::string("P6\n2 3\n255\n") +
                           std::string{13, 14, 15, 16, 17, 18, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(test::readText(dir / "a.ppm"), want);

  // An existing longer file is truncated.
  const std::vector<std::uint8_t> one = {200, 100, 50};
  ASSERT_TRUE(writeScreenshot(dir / "a.ppm", 1, 1, one));
  // char(200) avoids the narrowing error a plain 200 gives in a braced list where char is signed.
  const std::string small = std::string("P6\n1 1\n255\n") + std::string{char(200), 100, 50};
  EXPECT_EQ(test::readText(dir / "a.ppm"), small);
}

// What cannot be written is said with the system's reason, and nothing is
// left behind; an image that does not fit its size is never written.
TEST(Screenshot, SaysWhyWhatItCannotWrite) {
  test::TempDir dir;
  test::writeText(dir / "file", "a regular file");
  std::filesystem::create_directories(dir / "folder");
  // Twelve bytes fit a 2 x 2 image (2 x 2 x 3 = 12), so in the first four cases only the path can
  // fail. A 3 x 3 image needs 27 bytes, hence "too few bytes".
  const std::vector<std::uint8_t> pixels(12, 0);
  struct Case {
    const char* name;
    std::filesystem::path path;
    int width, height;
    std::string reason;
  };
  const Case cases[] = {
      {"missing folder", dir / "missing" / "a.ppm", 2, 2, "No such file or directory"},
      {"a folder", dir / "folder", 2, 2, "Is a directory"},
      {"under a regular file", dir / "file" / "a.ppm", 2, 2, "Not a directory"},
      {"empty path", "", 2, 2, "No such file or directory"},
      {"no width", dir / "b.ppm", 0, 4, "no image of 0 x 4"},
      {"too few bytes", dir / "c.ppm", 3, 3, "12 bytes are no image of 3 x 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Status written = writeScreenshot(c.path, c.width, c.height, pixels);
    // The message joins the path as given, so the empty path reads "could not write : No such file
    // or directory".
    EXPECT_EQ(written.error(), "could not write " + c.path.string() + ": " + c.reason);
  }
  // No failed write leaves anything behind: the missing parent is not created, the folder stays
  // empty, and the regular file keeps its text.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b.ppm"));
  EXPECT_FALSE(std::filesystem::exists(dir / "c.ppm"));
  EXPECT_EQ(test::readText(dir / "file"), "a regular file");
}

}  // namespace
}  // namespace zorvane::app
