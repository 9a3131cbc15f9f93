// A FIFO that takes a card file's place between the checks of a card call
// and its open: the test's own open swaps it in at the open itself, so no
// timing decides when, and refuses any open that would wait on it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <string>

#include "persist/card_writes.h"
#include "tests/persist/card_fixture.h"

namespace {

// Set by the test, read by open on the same thread.
std::string swapInAt;
int opensBeforeTheSwap = 0;
std::string swappedPath;
int waitingOpens = 0;

bool isFifo(const char* path) {
  struct stat status {};
  return ::stat(path, &status) == 0 && S_ISFIFO(status.st_mode);
}

}  // namespace

// Every open of the process comes here. The open of swapInAt after
// opensBeforeTheSwap others of it finds a FIFO there instead of the file; an
// open of it that would wait for a writer is counted and fails instead of
// hanging the test.
extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  va_end(arguments);
  if (!swapInAt.empty() && swapInAt == path && opensBeforeTheSwap-- == 0) {
    swappedPath = swapInAt;
    swapInAt.clear();
    ::unlink(path);
    ::mkfifo(path, 0644);
  }
  if (!swappedPath.empty() && swappedPath == path && (flags & O_NONBLOCK) == 0 && isFifo(path)) {
    ++waitingOpens;
    errno = EINTR;
    return -1;
  }
  return ::openat(AT_FDCWD, path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

class CardSwapTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    writeFile(data(), "committed");
    swapInAt.clear();
    swappedPath.clear();
    waitingOpens = 0;
  }
  fs::path data() const { return card / "SAVE" / "DATA"; }
  // The first open of the card file from now on is 0.
  void swapFifoInAtOpen(int number) {
    swapInAt = data().string();
    opensBeforeTheSwap = number;
  }

  void expectFifoLeftAlone() {
    EXPECT_EQ(waitingOpens, 0) << "an open waited on the FIFO";
    EXPECT_EQ(fs::symlink_status(data()).type(), fs::file_type::fifo);
    EXPECT_THAT(namesIn(data().parent_path()), ElementsAre("DATA")) << "no temporary file is left";
  }
};

// The commit reads the card file through before anything replaces it: a
// file it cannot read is kept.
TEST_F(CardSwapTest, AFifoSwappedInWhileTheCommitReadsTheCardFileIsKeptAndNamedInOneLine) {
  const int32_t handle = open("/SAVE/DATA", 0x202 | 0x400);
  ASSERT_GE(handle, 1);
  ASSERT_EQ(write(handle, "new"), 3);
  swapFifoInAtOpen(0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(close(handle), -5);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(swappedPath.empty()) << "the commit opened the card file";
  expectFifoLeftAlone();
  EXPECT_EQ(lines, "[MC] Error: cannot open '" + data().string() + "': it is a FIFO, not a regular file\n");
  EXPECT_THAT(backupsOf("SAVE"), ElementsAre());
}

TEST_F(CardSwapTest, AFifoSwappedInWhileTheCardFileIsBackedUpIsNeitherWaitedOnNorReplaced) {
  const int32_t handle = open("/SAVE/DATA", 0x202 | 0x400);
  ASSERT_GE(handle, 1);
  ASSERT_EQ(write(handle, "new"), 3);
  swapFifoInAtOpen(1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(close(handle), -5);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(swappedPath.empty()) << "the backup opened the card file";
  expectFifoLeftAlone();
  EXPECT_THAT(lines, HasSubstr("[MC] Warning: failed to back up '" + data().string() + "' to '"));
  EXPECT_THAT(lines, HasSubstr("': it is a FIFO, not a regular file\n"));
  EXPECT_THAT(lines, HasSubstr("[MC] Error: atomic replace failed for '" + data().string() + "'\n"));
  EXPECT_THAT(backupsOf("SAVE"), ElementsAre()) << "the refused copy is removed";
}

TEST_F(CardSwapTest, AFifoSwappedInWhileAWriteCopiesTheCardFileIsRefusedInOneLine) {
  // After the open's look at the card file, which reads it through.
  swapFifoInAtOpen(1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(open("/SAVE/DATA", 0x2), -5);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(swappedPath.empty()) << "the write's copy opened the card file";
  expectFifoLeftAlone();
  EXPECT_EQ(lines, "[MC] Error: cannot open '" + data().string() + "': it is a FIFO, not a regular file\n");
}

}  // namespace
