/*
 * Checks where the runtime puts its numbered save slots and which leftover temporary files are
 * cleared away. The path comes from three things: the folder in the environment variable, the name
 * of the loaded image or else of the boot file, and the slot number. The fixture supplies a loaded
 * image, and each test sets the variable before it asks for a path.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/host_paths.h"
#include "persist/machine/machine_state.h"
#include "runtime/ps2_runtime.h"
#include "tests/platform/ended_process.h"
#include "tests/platform/scoped_environment.h"

namespace {

class SaveStateSlots : public ::testing::Test {
 protected:
  void SetUp() override { runtime.loadedImages = {LoadedImage{"GAME.ELF", 0x100000, 0x1000, 1}}; }

  ScopedEnvironment environment{"VORLANE_SAVESTATE_DIR"};
  PS2Runtime runtime;
};

// Slot 0 becomes 1 and 150 becomes 99, while 3 stays. The dot in GAME.ELF turns into an underscore
// in the folder name.
TEST_F(SaveStateSlots, SlotNumbersAreClampedIntoTheGamesFolder) {
  environment.set("VORLANE_SAVESTATE_DIR", "/states");
  const struct {
    int32_t slot;
    const char* path;
  } cases[] = {{0, "/states/GAME_ELF/slot1.ps2state"},
               {3, "/states/GAME_ELF/slot3.ps2state"},
               {150, "/states/GAME_ELF/slot99.ps2state"}};
  for (const auto& c : cases) EXPECT_EQ(runtime.saveStateSlotPath(c.slot), c.path) << c.slot;
}

TEST_F(SaveStateSlots, AnEmptyFolderVariableMeansTheDefaultFolder) {
  environment.set("VORLANE_SAVESTATE_DIR", "");
  EXPECT_EQ(runtime.saveStateSlotPath(2), userDataDirectory() / "savestates" / "GAME_ELF" / "slot2.ps2state");
}

TEST_F(SaveStateSlots, WithoutALoadedImageTheBootFileNamesTheGame) {
  environment.set("VORLANE_SAVESTATE_DIR", "/states");
  // A copy, since runtimeIoPaths() hands out a reference to shared state. It is put back at the
  // end, and the check is an EXPECT so that a failure still gets there.
  const RuntimeIoPaths saved = runtimeIoPaths();
  runtimeIoPaths().elfPath = "/games/KOVA.04E";
  runtime.loadedImages.clear();
  EXPECT_EQ(runtime.saveStateSlotPath(1), "/states/KOVA_04E/slot1.ps2state");
  runtimeIoPaths() = saved;
}

// What killed saves of ended processes left goes, in the folder and in each
// game's folder; a running process's save and other files stay.
TEST_F(SaveStateSlots, LeftoversOfEndedProcessesAreRemovedAtStart) {
  TemporaryFolder folder;
  environment.set("VORLANE_SAVESTATE_DIR", folder.path().string());
  const std::string ended = std::to_string(endedProcessId());
  // The parent's id stands for another process that is still running.
  const std::string running = std::to_string(::getppid());
  const std::filesystem::path game = folder / "GAME_ELF";
  std::filesystem::create_directories(game);
  for (const std::filesystem::path& file :
       {game / "slot1.ps2state", game / ("slot1.ps2state." + ended + "-0.tmp"),
        game / ("slot2.ps2state." + running + "-0.tmp"), game / ("notes.txt." + ended + "-0.tmp"),
        folder / ("slot3.ps2state." + ended + "-4.tmp")}) {
    std::ofstream(file) << "x";
  }
  removeSaveStateTemporariesOfEndedProcesses();
  // The slot3 temporary in the top folder is gone. In the game folder only the slot1 temporary
  // goes: the notes file has an ended id too, but it is not named after a slot.
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"GAME_ELF"});
  EXPECT_EQ(folderEntries(game), (std::vector<std::string>{"notes.txt." + ended + "-0.tmp", "slot1.ps2state",
                                                           "slot2.ps2state." + running + "-0.tmp"}));
}

}  // namespace
