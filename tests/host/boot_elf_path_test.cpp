/*
 * Checks how the ELF to boot is chosen and how the program's own folder is worked out. The fixture
 * builds a working folder and a separate executable folder inside one temporary tree; each test
 * places files there and compares the path findBootElf returns. An explicit argument comes first,
 * then the working folder, the executable folder and its ancestors, and last a fallback path whose
 * file need not exist.
 */
#include "host/boot_elf_path.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

// A working folder and an executable folder five levels deep in one tree.
class BootElfPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    working = folder / "work";
    // Counting up from bin, t5 is one level and folder itself is the sixth, the furthest ancestor
    // the search still reaches.
    executable = folder / "t1/t2/t3/t4/t5/bin";
    fs::create_directories(working);
    fs::create_directories(executable);
    search.workingFolder = working;
    search.executableFolder = executable;
  }

  static fs::path place(const fs::path& file) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is closed by the end of this statement, before any
    // search looks for it.
    std::ofstream(file) << "elf";
    return file;
  }

  TemporaryFolder folder;
  fs::path working;
  fs::path executable;
  BootElfSearch search;
};

TEST_F(BootElfPathTest, AnArgumentIsReturnedUnchangedWithoutSearching) {
  place(working / kDefaultBootElf);
  search.argument = "missing/../thing.elf";
  EXPECT_EQ(findBootElf(search), fs::path("missing/../thing.elf"));
}

TEST_F(BootElfPathTest, CandidatesAreTriedInOrder) {
  const fs::path inWorking = working / kDefaultBootElf;
  const fs::path besideExecutableTree = executable / kDefaultBootElf;
  const fs::path besideExecutable = executable / "KOVA.04E";
  const fs::path inAncestor = folder / "t1/t2/t3/t4/t5" / kDefaultBootElf;

  // Nothing is removed between steps, so each new file competes with the earlier ones. The
  // ancestor's file changes nothing because KOVA.04E beside the executable outranks it.
  place(besideExecutable);
  EXPECT_EQ(findBootElf(search), besideExecutable);
  place(inAncestor);
  EXPECT_EQ(findBootElf(search), besideExecutable);
  place(besideExecutableTree);
  EXPECT_EQ(findBootElf(search), besideExecutableTree);
  place(inWorking);
  EXPECT_EQ(findBootElf(search), inWorking);
}

TEST_F(BootElfPathTest, AncestorsAreSearchedUpToSixLevels) {
  const fs::path sixUp = folder / kDefaultBootElf;
  place(sixUp);
  EXPECT_EQ(findBootElf(search), sixUp);

  // One folder deeper, the same file is seven levels up and no longer found.
  search.executableFolder = executable / "seven";
  fs::create_directories(search.executableFolder);
  EXPECT_EQ(findBootElf(search), (working / kDefaultBootElf).lexically_normal());
}

TEST_F(BootElfPathTest, AFolderIsNotACandidateAndTheFallbackIsNormalised) {
  fs::create_directories(working / kDefaultBootElf);
  // Were a folder accepted here, this path would be returned instead of the fallback.
  fs::create_directories(executable / "KOVA.04E");
  search.workingFolder = working / "sub" / "..";
  EXPECT_EQ(findBootElf(search), working / kDefaultBootElf);
}

TEST(ExecutableDirectory, ComesFromTheSystemThenArgv0ThenTheWorkingFolder) {
  const fs::path folder = executableDirectory(nullptr);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(folder.is_absolute());
  EXPECT_EQ(executableDirectoryFrom("/opt/game/run", "ignored/prog"), fs::path("/opt/game"));
  // A relative argv[0] is resolved against the current folder, normalised and stripped of its file
  // name.
  EXPECT_EQ(executableDirectoryFrom({}, "tools/bin/../bin/prog"), fs::current_path() / "tools/bin");
  EXPECT_EQ(executableDirectoryFrom({}, ""), fs::current_path());
  EXPECT_EQ(executableDirectoryFrom({}, nullptr), fs::current_path());
}

TEST(BootElfTrace, NamesTheChosenSource) {
  ScopedEnvironment environment{"VORLANE_PROFILE", "VORLANE_VERBOSE_LOGS"};
  environment.unset("VORLANE_PROFILE");
  environment.set("VORLANE_VERBOSE_LOGS", "1");
  BootElfSearch search;
  search.argument = "x.elf";
  ::testing::internal::CaptureStdout();
  findBootElf(search);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Using argv boot path\n");
}

}  // namespace
