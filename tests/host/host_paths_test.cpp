/*
 * Checks how host paths are stored, made normal and kept inside a root folder, where user data
 * goes and how a game id becomes a file name. The stored paths are one process-wide record reached
 * by reference, so the fixture copies it before each test and puts it back afterwards.
 */
#include "host/host_paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

class HostPathsTest : public ::testing::Test {
 protected:
  void SetUp() override { saved = runtimeIoPaths(); }
  void TearDown() override { runtimeIoPaths() = saved; }
  RuntimeIoPaths saved;
};

TEST_F(HostPathsTest, OnlyAnElfPathFillsTheRootsFromItsFolder) {
  RuntimeIoPaths paths;
  paths.elfPath = "/games/x/./sub/../boot.elf";
  setRuntimeIoPaths(paths);
  const RuntimeIoPaths& stored = runtimeIoPaths();
  EXPECT_EQ(stored.elfPath, fs::path("/games/x/boot.elf"));
  EXPECT_EQ(stored.elfDirectory, fs::path("/games/x"));
  EXPECT_EQ(stored.hostRoot, fs::path("/games/x"));
  EXPECT_EQ(stored.cdRoot, fs::path("/games/x"));
  EXPECT_EQ(stored.mcRoot, fs::path("/games/x/mc0"));
  EXPECT_TRUE(stored.cdImage.empty());
  // Compares addresses: both accessors must lead to the same record, not to equal copies.
  EXPECT_EQ(&runtimeIoPathsStorage(), &runtimeIoPaths());
}

TEST_F(HostPathsTest, RelativeAndUntidyPathsAreMadeAbsoluteAndNormal) {
  RuntimeIoPaths paths;
  paths.elfPath = "/games/x/boot.elf";
  paths.mcRoot = "cards//mine/";
  paths.hostRoot = "/a/b/../c/.";
  setRuntimeIoPaths(paths);
  // A relative root starts at the working directory, and the doubled and the trailing slash both
  // go.
  EXPECT_EQ(runtimeIoPaths().mcRoot, (fs::current_path() / "cards/mine").lexically_normal());
  EXPECT_EQ(runtimeIoPaths().hostRoot, fs::path("/a/c"));
  EXPECT_TRUE(normalizeHostPath("").empty());
}

TEST(UserDataDirectory, FollowsThePlatformFolderOrFallsBackToDot) {
  ScopedEnvironment environment{"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"};
  environment.set("LOCALAPPDATA", "/data");
  EXPECT_EQ(userDataDirectory(), fs::path("/data/vorlane-recomp"));
  environment.unsetAll();
  EXPECT_EQ(userDataDirectory(), fs::path("."));
}

TEST(SanitizeGameId, KeepsOnlyFileNameSafeBytes) {
  // In the first row the dot turns into "_", "-" and "_" stay, and the space and "!" are dropped.
  // When nothing is left, a fixed name keeps the result from being empty.
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"A.B-C_D e!", "A_B-C_De"},
      {"   !?", "ps2game"},
      {"", "ps2game"},
      {"x\x80\xff"
       "y",
       "xy"},
  };
  for (const auto& row : cases) EXPECT_EQ(sanitizeGameId(row.input), row.expected) << row.input;
}

TEST(ContainedHostPath, RefusesPathsThatLeaveTheRoot) {
  TemporaryFolder folder;
  const fs::path root = folder / "root";
  fs::create_directories(root / "inner");
  fs::create_directories(folder / "outside");
  // The two links separate a path's text from where it leads: "escape" looks contained but ends
  // outside and is refused, while "alias" ends in "inner" and is accepted.
  fs::create_directory_symlink(folder / "outside", root / "escape");
  fs::create_directory_symlink(root / "inner", root / "alias");

  // An accepted path need not exist, and an empty one is accepted too. "inner/../../x" goes one
  // folder down and two up, so it ends outside the root.
  const struct {
    const char* guestPath;
    bool accepted;
  } cases[] = {
      {"inner/file.bin", true}, {"alias/file.bin", true}, {"new/deeper/file", true}, {"", true},
      {"../outside/x", false},  {"inner/../../x", false}, {"/etc/passwd", false},    {"escape/x", false},
  };
  for (const auto& row : cases) {
    const auto result = containedHostPath(root, row.guestPath);
    EXPECT_EQ(result.has_value(), row.accepted) << row.guestPath;
  }
  EXPECT_EQ(*containedHostPath(root, "inner//file.bin"), root / "inner/file.bin");
}

}  // namespace
