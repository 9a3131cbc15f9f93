/*
 * Checks how host paths are filled in, where user data goes and which guest-supplied names are let
 * through. The configured paths sit in one process-wide record, so HostPathsTest saves it before a
 * test and puts it back after. ContainedPathTest instead builds real folders and links on disk,
 * because the answer for a path depends on where its links lead and not only on its text.
 */
#include "common/host_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "tests/platform/account_entries.h"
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
  // The test makes none of these folders, so the path has to be tidied without having to exist:
  // "/./" goes and "sub/.." cancels out.
  paths.elfPath = "/games/x/./sub/../boot.elf";
  setRuntimeIoPaths(paths);
  const RuntimeIoPaths& stored = runtimeIoPaths();
  EXPECT_EQ(stored.elfPath, fs::path("/games/x/boot.elf"));
  EXPECT_EQ(stored.elfDirectory, fs::path("/games/x"));
  EXPECT_EQ(stored.hostRoot, fs::path("/games/x"));
  EXPECT_EQ(stored.cdRoot, fs::path("/games/x"));
  EXPECT_EQ(stored.mcRoot, fs::path("/games/x/mc0"));
  EXPECT_TRUE(stored.cdImage.empty());
  EXPECT_EQ(&runtimeIoPathsStorage(), &runtimeIoPaths());
}

TEST_F(HostPathsTest, RelativeAndUntidyPathsAreMadeAbsoluteAndNormal) {
  RuntimeIoPaths paths;
  paths.elfPath = "/games/x/boot.elf";
  paths.mcRoot = "cards//mine/";
  paths.hostRoot = "/a/b/../c/.";
  setRuntimeIoPaths(paths);
  EXPECT_EQ(runtimeIoPaths().mcRoot, (fs::current_path() / "cards/mine").lexically_normal());
  // lexically_normal alone would leave "/a/c/", which does not compare equal to "/a/c", so the
  // trailing slash has to go as well.
  EXPECT_EQ(runtimeIoPaths().hostRoot, fs::path("/a/c"));
  EXPECT_TRUE(normalizeHostPath("").empty());
}

TEST(UserDataDirectory, FollowsThePlatformFolder) {
  ScopedEnvironment environment{"LOCALAPPDATA", "XDG_DATA_HOME", "HOME"};
  environment.set("LOCALAPPDATA", "/data");
  EXPECT_EQ(userDataDirectory(), fs::path("/data/vorlane-recomp"));
  environment.unsetAll();
  EXPECT_EQ(userDataDirectory(), accountDataFolder()) << "without HOME, the account's home";
}

class UserDataDirectoryWithoutHome : public WithoutHomeTest<> {};

// Never the working folder: without a home nothing is kept.
TEST_F(UserDataDirectoryWithoutHome, IsNone) { EXPECT_EQ(userDataDirectory(), fs::path()); }

TEST(SanitizeGameId, KeepsOnlyFileNameSafeBytes) {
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
  // A dot turns into an underscore, while spaces, "!" and bytes from 0x80 up are dropped; if
  // nothing is left, as with "   !?", the fixed name stands in.
  for (const auto& row : cases) EXPECT_EQ(sanitizeGameId(row.input), row.expected) << row.input;
}

// A root with a folder of its own beside a folder outside it.
class ContainedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "inner");
    fs::create_directories(folder / "outside");
    std::ofstream(folder / "outside" / "secret") << "s";
  }
  TemporaryFolder folder;
  // Built from folder, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  const fs::path root = folder / "root";
};

TEST_F(ContainedPathTest, AnswersTheHostPathBelowTheRootOrRefuses) {
  fs::create_directories(root / "Data");
  std::ofstream(root / "Data" / "File.BIN") << "x";
  // One link leads out of the root and the other stays within it, so the rows can show that links
  // as such are not refused.
  fs::create_directory_symlink(folder / "outside", root / "escape");
  fs::create_directory_symlink(root / "inner", root / "alias");
  const std::string longPath(4096, 'a');

  const PathLetterCase exact = PathLetterCase::exact;
  const PathLetterCase ignored = PathLetterCase::ignored;
  const struct {
    std::string relative;
    PathLetterCase letterCase;
    std::optional<fs::path> expected;  // nothing: refused
  } cases[] = {
      {"inner/file.bin", exact, root / "inner/file.bin"},
      {"inner//file.bin", exact, root / "inner/file.bin"},
      {"alias/file.bin", exact, root / "alias/file.bin"},
      {"new/deeper/file", exact, root / "new/deeper/file"},
      {"inner/../x", exact, root / "x"},
      {"", exact, root},
      {"../outside/x", exact, std::nullopt},
      {"inner/../../x", exact, std::nullopt},
      {"/etc/passwd", exact, std::nullopt},
      {"c:/windows", exact, std::nullopt},
      {"escape/x", exact, std::nullopt},
      {"ESCAPE/x", ignored, std::nullopt},
      {"DATA/file.bin", exact, root / "DATA/file.bin"},
      {"DATA/file.bin", ignored, root / "Data/File.BIN"},
      {"data/NEW/file", ignored, root / "Data/NEW/file"},
      {longPath, exact, std::nullopt},
  };
  ::testing::internal::CaptureStderr();
  // Links are followed to judge a path, yet the answer keeps the link's name, as "alias/file.bin"
  // shows. In "inner/../../x" the first ".." cancels inner and the second climbs out. With letter
  // case ignored, "data/NEW/file" takes the spelling Data from disk and keeps NEW, which matches
  // nothing there, while "ESCAPE/x" is refused because it matches the link escape.
  for (const auto& row : cases) {
    EXPECT_EQ(containedHostPath(root, row.relative, row.letterCase), row.expected) << row.relative.substr(0, 40);
  }
  const std::string messages = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("[io] refused guest path '../outside/x' outside "), std::string::npos) << messages;
}

// A root or path that cannot be followed is told apart from one that leads
// out, so that a caller can name the one cause once.
TEST_F(ContainedPathTest, TellsWhereAFollowedPathLeads) {
  fs::create_symlink(folder / "outside" / "secret", root / "out");
  // Both loops point at themselves, so following them can never end: one lies below the root, the
  // other is itself used as a root.
  fs::create_symlink("loop", root / "loop");
  fs::create_symlink("loop_root", folder / "loop_root");
  const struct {
    fs::path root;
    fs::path path;
    LinkedPlace place;
    std::string reason;
  } cases[] = {
      {root, root / "inner" / "new", LinkedPlace::insideRoot, ""},
      {root, root / "out", LinkedPlace::outsideRoot, ""},
      {root, root / "loop", LinkedPlace::pathUnresolved, "Too many levels of symbolic links"},
      {root, root / "loop" / "below", LinkedPlace::pathUnresolved, "Too many levels of symbolic links"},
      {folder / "loop_root", folder / "loop_root" / "x", LinkedPlace::rootUnresolved,
       "Too many levels of symbolic links"},
  };
  // In the last row the root and the path both run into the loop, and the root is the one that has
  // to be named.
  for (const auto& row : cases) {
    const FollowedPath followed = followLinksBelow(row.root, row.path);
    EXPECT_EQ(followed.place, row.place) << row.path;
    EXPECT_EQ(followed.reason, row.reason) << row.path;
  }
}

TEST_F(ContainedPathTest, HostFilesFoundByListingFollowTheirLinks) {
  fs::create_symlink(folder / "outside" / "secret", root / "link");
  EXPECT_TRUE(staysInsideRoot(root, root / "inner"));
  EXPECT_FALSE(staysInsideRoot(root, root / "link"));
  EXPECT_FALSE(staysInsideRoot(root, folder / "outside" / "secret"));
}

}  // namespace
