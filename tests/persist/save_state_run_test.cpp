// The automated save and load of the real program: a run saved part way and
// loaded in a fresh process ends with the same guest memory, GS memory,
// frame dump and card file as the run that went straight through.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "persist/save_state.h"
#include "runtime/ps2_memory.h"
#include "tests/platform/scoped_environment.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The counting stretch of the program lasts 4000 vertical blanks; the save
// part way lands inside it, and the end lies well after it. Each automated
// save happens at its own vertical blank, where the guest waits for it.
constexpr uint64_t kSaveVsync = 100;
constexpr uint64_t kSaveRunEnd = 3000;
constexpr uint64_t kEndVsync = 6000;
constexpr uint64_t kRunEnd = 6500;

std::string fileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

class SaveStateRun : public ::testing::Test {
 protected:
  // Runs the program with these variables on top of the environment; its
  // standard error goes to a file of the run's own.
  std::string run(const std::string& name, const std::map<std::string, std::string>& variables) {
    std::map<std::string, std::string> merged = {{"VORLANE_HEADLESS", "1"},
                                                 {"VORLANE_TURBO", "1"},
                                                 {"VORLANE_GS_BACKEND", "cpu"},
                                                 {"VORLANE_MC0_DIR", (folder.path() / (name + "_mc")).string()}};
    merged.insert(variables.begin(), variables.end());
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (!merged.count(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [key, value] : merged) entries.push_back(key + "=" + value);
    std::vector<char*> environment;
    for (std::string& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);

    const fs::path errors = folder.path() / (name + ".stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = PROGRAM;
    std::string elf = PROGRAM_ELF;
    char* arguments[] = {program.data(), elf.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string output = fileText(errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ":\n" << output;
    return output;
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
    return frames.empty() ? std::string() : fileText(frames.front());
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
  const std::string card = fileText(folder.path() / "straight_mc" / "RUN" / "PROGRESS");
  EXPECT_EQ(card.size(), 64u);
  EXPECT_TRUE(card == fileText(folder.path() / "loaded_mc" / "RUN" / "PROGRESS"));
}

}  // namespace
