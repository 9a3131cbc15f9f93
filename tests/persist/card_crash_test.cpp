// A process that dies while it writes a card file must leave the card file
// at its last committed version. Children write through the card calls and
// are killed with SIGKILL at chosen points.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tests/persist/card_fixture.h"

namespace {

// Set in a child that should stop just before a card file is replaced.
int stopBeforeReplaceSignal = -1;

void tellParent(int descriptor) {
  const char ready = 'r';
  if (::write(descriptor, &ready, 1) != 1) std::_Exit(2);
}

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

  // Runs body in a child, which calls tellParent with the descriptor it is
  // given once it is where it should die; then kills it with SIGKILL.
  template <typename Body>
  void killChildWhenReady(Body body) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ends[0]);
      body(ends[1]);
      std::_Exit(3);
    }
    ::close(ends[1]);
    char ready = 0;
    const ssize_t got = ::read(ends[0], &ready, 1);
    ::close(ends[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, 1) << "the child ended before it reached the point";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }

  std::vector<std::string> listedNames(const std::string& mask) {
    putString(kNameAddress, mask);
    constexpr uint32_t kTable = 0x40000;
    const int32_t count = mc(sceMcGetDir, {0, 0, kNameAddress, 0, 16, kTable});
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) names.emplace_back(reinterpret_cast<const char*>(rdram.get() + kTable + 64 * i + 32));
    return names;
  }

  void expectCommittedAndRecoverable() {
    EXPECT_EQ(readFile(card / "SAVE" / "DATA"), "committed");
    EXPECT_TRUE(std::filesystem::exists(card / "SAVE" / "DATA.ps2tmp")) << "the dead write's temporary file stays";
    EXPECT_THAT(listedNames("/SAVE/*"), ElementsAre(".", "..", "DATA")) << "and stays hidden";
    ASSERT_EQ(commit("/SAVE/DATA", "next"), 0);
    EXPECT_EQ(readFile(card / "SAVE" / "DATA"), "next");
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
  EXPECT_EQ(readFile(card / "SAVE" / "DATA.ps2tmp"), "the new contents");
  expectCommittedAndRecoverable();
}

}  // namespace
