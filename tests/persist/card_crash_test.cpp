// A process that dies while it writes a card file must leave the card file
// at its last committed version. Children write through the card calls and
// are killed with SIGKILL at chosen points.

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tests/persist/card_fixture.h"
#include "tests/persist/killed_child.h"

namespace {

// Set in a child that should stop just before a card file is replaced.
int stopBeforeReplaceSignal = -1;

}  // namespace

// Every rename of the process comes here, so a child can be stopped after the
// backup and before the temporary file replaces the card file.
extern "C" int rename(const char* from, const char* to) noexcept {
  if (stopBeforeReplaceSignal >= 0 && std::string_view(to).ends_with("/DATA")) {
    tellParent(stopBeforeReplaceSignal);
    for (;;) ::pause();
  }
  return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

using namespace ps2_stubs;
using testing::ElementsAre;

class CardCrashTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    writeFile(card / "SAVE" / "DATA", "committed");
  }

  std::vector<std::string> listedNames(const std::string& mask) {
    putString(kNameAddress, mask);
    constexpr uint32_t kTable = 0x40000;
    const int32_t count = mc(sceMcGetDir, {0, 0, kNameAddress, 0, 16, kTable});
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) names.emplace_back(reinterpret_cast<const char*>(rdram.get() + kTable + 64 * i + 32));
    return names;
  }

  // The dead child's temporary file.
  std::filesystem::path leftTemporary() const {
    const std::vector<std::string> names = temporariesIn(card / "SAVE");
    return names.size() == 1 ? card / "SAVE" / names.front() : std::filesystem::path();
  }

  // The next write commits beside the dead write's temporary file, which
  // stays hidden until the next start of the program removes it.
  void expectCommittedAndRecoverable() {
    EXPECT_EQ(readFile(card / "SAVE" / "DATA"), "committed");
    const std::filesystem::path left = leftTemporary();
    ASSERT_FALSE(left.empty()) << "the dead write's temporary file stays";
    EXPECT_THAT(listedNames("/SAVE/*"), ElementsAre(".", "..", "DATA")) << "and stays hidden";
    ASSERT_EQ(commit("/SAVE/DATA", "next"), 0);
    EXPECT_EQ(readFile(card / "SAVE" / "DATA"), "next");
    EXPECT_TRUE(std::filesystem::exists(left)) << "another process's temporary file is not touched";
    mcRemoveTemporariesOfEndedProcesses();
    EXPECT_THAT(namesIn(card / "SAVE"), ElementsAre("DATA"));
  }
};

TEST_F(CardCrashTest, KilledMidWriteKeepsTheCommittedFile) {
  killChildWhenReady([this](int parent) {
    const int32_t handle = open("/SAVE/DATA", 0x402);
    write(handle, "half of the new");
    tellParent(parent);
    write(handle, " contents");
    for (;;) ::pause();
  });
  EXPECT_TRUE(backupsOf("SAVE").empty());
  expectCommittedAndRecoverable();
}

TEST_F(CardCrashTest, KilledBetweenBackupAndReplaceKeepsTheCommittedFile) {
  killChildWhenReady([this](int parent) {
    const int32_t handle = open("/SAVE/DATA", 0x402);
    write(handle, "the new contents");
    stopBeforeReplaceSignal = parent;
    close(handle);
  });
  const std::vector<std::string> backups = backupsOf("SAVE");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(readFile(card / ".backups" / "SAVE" / backups[0]), "committed");
  EXPECT_EQ(readFile(leftTemporary()), "the new contents");
  expectCommittedAndRecoverable();
}

}  // namespace
