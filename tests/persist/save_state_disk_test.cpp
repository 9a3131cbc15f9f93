// Save states written where the disk refuses them: into a full tmpfs and into
// a read-only one, mounted in a mount namespace of the test's own. The write
// names the step that failed and leaves the slot's old file as it was; the
// real program reports it and runs on.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "persist/save_state.h"
#include "tests/persist/state_program_run.h"
#include "tests/platform/private_mounts.h"
#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kTmpfsBytes = 256 * 1024;

std::string randomText(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(generator());
  return text;
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

enum class Refusal { full, readOnly };

class SaveStateDisk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { namespaceReady_ = enterPrivateMountNamespace(namespaceWhy_); }

  void SetUp() override {
    if (!namespaceReady_) GTEST_SKIP() << "no mount namespace here: " << namespaceWhy_;
  }

  // A tmpfs holding the slot's old file, then filled or made read-only.
  std::unique_ptr<ScopedTmpfs> refusingFolder(Refusal refusal) {
    auto disk = std::make_unique<ScopedTmpfs>(folder.path() / "disk", kTmpfsBytes);
    EXPECT_TRUE(disk->mounted()) << disk->why();
    writeText(slotPath(), oldFile);
    const bool refusing = refusal == Refusal::full ? disk->fill() : disk->makeReadOnly();
    EXPECT_TRUE(refusing) << disk->why();
    return disk;
  }

  fs::path slotPath() const { return folder.path() / "disk" / "slot1.ps2state"; }

  static std::string expectedError(Refusal refusal) {
    return refusal == Refusal::full ? "failed while writing save state file"
                                    : "failed to open temporary save state file for writing";
  }

  // Beyond what any free space of the full disk could take.
  static SaveStateFile largeState() {
    SaveStateFile file;
    const std::string bytes = randomText(2 * kTmpfsBytes, 2);
    file.setChunk(saveStateTag("MEM0"), 1, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return file;
  }

  static inline bool namespaceReady_ = false;
  static inline std::string namespaceWhy_;
  TemporaryFolder folder;
  const std::string oldFile = randomText(1000, 1);
};

TEST_F(SaveStateDisk, TheWriteNamesTheFailedStepAndKeepsTheOldFile) {
  for (const Refusal refusal : {Refusal::full, Refusal::readOnly}) {
    SCOPED_TRACE(refusal == Refusal::full ? "full" : "read-only");
    const std::unique_ptr<ScopedTmpfs> disk = refusingFolder(refusal);
    std::string error;
    EXPECT_FALSE(writeSaveStateFile(slotPath(), largeState(), &error));
    EXPECT_EQ(error, expectedError(refusal));
    EXPECT_EQ(stateRunFileText(slotPath()), oldFile);
    const std::vector<std::string> expected =
        refusal == Refusal::full ? std::vector<std::string>{"filler", "slot1.ps2state"}
                                 : std::vector<std::string>{"slot1.ps2state"};
    EXPECT_EQ(namesIn(disk->folder()), expected) << "no temporary file is left";
  }
}

// The automated save asked for at blank 30 fails (a card write may hold it
// back for a while); the run still reaches its end, far later.
TEST_F(SaveStateDisk, TheProgramReportsTheFailedStepAndRunsOn) {
  for (const Refusal refusal : {Refusal::full, Refusal::readOnly}) {
    SCOPED_TRACE(refusal == Refusal::full ? "full" : "read-only");
    const std::unique_ptr<ScopedTmpfs> disk = refusingFolder(refusal);
    const std::string output = runStateProgram(folder.path(), refusal == Refusal::full ? "full" : "read_only",
                                               {{"VORLANE_AUTOTEST_SAVESTATE_VSYNC", "30"},
                                                {"VORLANE_SAVESTATE_TEST_PATH", slotPath().string()},
                                                {"VORLANE_MAX_VSYNCS", "3000"}});
    EXPECT_NE(output.find("[savestate] save failed (" + slotPath().string() + "): " + expectedError(refusal) + "\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("[autotest] Reached VORLANE_MAX_VSYNCS=3000, stopping cleanly."), std::string::npos)
        << output;
    EXPECT_EQ(stateRunFileText(slotPath()), oldFile);
  }
}

}  // namespace
