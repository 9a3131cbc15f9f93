// The automated save and load of the real program: a run saved part way and
// loaded in a fresh process ends with the same guest memory, GS memory,
// frame dump and card file as the run that went straight through.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "persist/save_state.h"
#include "runtime/ps2_memory.h"
#include "tests/persist/state_program_run.h"
#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

// The counting stretch of the program lasts 4000 vertical blanks; the save
// part way lands inside it, and the end lies well after it. Each automated
// save happens at its own vertical blank, where the guest waits for it.
constexpr uint64_t kSaveVsync = 100;
constexpr uint64_t kSaveRunEnd = 3000;
constexpr uint64_t kEndVsync = 6000;
constexpr uint64_t kRunEnd = 6500;

class SaveStateRun : public ::testing::Test {
 protected:
  std::string run(const std::string& name, const std::map<std::string, std::string>& variables) {
    return runStateProgram(folder.path(), name, variables);
  }

  std::map<std::string, std::string> endOfRun(const std::string& name) {
    return {{"VORLANE_AUTOTEST_SAVESTATE_VSYNC", std::to_string(kEndVsync)},
            {"VORLANE_MAX_VSYNCS", std::to_string(kRunEnd)},
            {"VORLANE_SCREENSHOT_DIR", (folder.path() / (name + "_frames")).string()},
            {"VORLANE_SCREENSHOT_VSYNC_EVERY", std::to_string(kEndVsync)}};
  }

  // Guest RAM and GS memory of a state file, through the memory's own loader.
  std::vector<uint8_t> memoryOf(const fs::path& path) {
    SaveStateFile file;
    std::string error;
    EXPECT_TRUE(readSaveStateFile(path, file, &error)) << path << ": " << error;
    const SaveStateChunk* chunk = file.findChunk(saveStateTag("MEM0"));
    if (chunk == nullptr) return {};
    PS2Memory memory;
    EXPECT_TRUE(memory.initialize());
    size_t offset = 0;
    EXPECT_TRUE(memory.loadState(chunk->data.data(), chunk->data.size(), offset));
    std::vector<uint8_t> bytes(memory.rdram(), memory.rdram() + 0x2000000);
    bytes.insert(bytes.end(), memory.gsLocalMemory(), memory.gsLocalMemory() + 0x400000);
    return bytes;
  }

  std::string firstFrame(const std::string& name) {
    std::vector<fs::path> frames;
    for (const auto& entry : fs::directory_iterator(folder.path() / (name + "_frames"))) frames.push_back(entry.path());
    std::sort(frames.begin(), frames.end());
    return frames.empty() ? std::string() : stateRunFileText(frames.front());
  }

  static uint64_t savedVsync(const std::string& output) {
    std::smatch match;
    if (!std::regex_search(output, match, std::regex("\\[savestate\\] saved [^\n]* vsync=([0-9]+)"))) return 0;
    return std::stoull(match[1]);
  }

  TemporaryFolder folder;
};

TEST_F(SaveStateRun, ALoadedRunEndsAsTheUnbrokenOne) {
  std::map<std::string, std::string> straight = endOfRun("straight");
  straight["VORLANE_SAVESTATE_TEST_PATH"] = (folder.path() / "straight_end.ps2state").string();
  const std::string straightOutput = run("straight", straight);
  ASSERT_EQ(savedVsync(straightOutput), kEndVsync) << straightOutput;

  const fs::path partWay = folder.path() / "part_way.ps2state";
  const std::string savingOutput = run("saving", {{"VORLANE_AUTOTEST_SAVESTATE_VSYNC", std::to_string(kSaveVsync)},
                                                  {"VORLANE_SAVESTATE_TEST_PATH", partWay.string()},
                                                  {"VORLANE_MAX_VSYNCS", std::to_string(kSaveRunEnd)}});
  ASSERT_EQ(savedVsync(savingOutput), kSaveVsync) << savingOutput;

  const fs::path loadedEnd = folder.path() / "loaded_end.ps2state";
  fs::copy_file(partWay, loadedEnd);
  std::map<std::string, std::string> loaded = endOfRun("loaded");
  loaded["VORLANE_AUTOTEST_LOADSTATE_VSYNC"] = "1";
  loaded["VORLANE_SAVESTATE_TEST_PATH"] = loadedEnd.string();
  const std::string loadedOutput = run("loaded", loaded);
  ASSERT_NE(loadedOutput.find("[savestate] loaded "), std::string::npos) << loadedOutput;
  ASSERT_EQ(savedVsync(loadedOutput), kEndVsync) << loadedOutput;

  EXPECT_TRUE(memoryOf(folder.path() / "straight_end.ps2state") == memoryOf(loadedEnd));
  const std::string frame = firstFrame("straight");
  EXPECT_FALSE(frame.empty());
  EXPECT_TRUE(frame == firstFrame("loaded"));
  const std::string card = stateRunFileText(folder.path() / "straight_mc" / "RUN" / "PROGRESS");
  EXPECT_EQ(card.size(), 64u);
  EXPECT_TRUE(card == stateRunFileText(folder.path() / "loaded_mc" / "RUN" / "PROGRESS"));
}

}  // namespace
