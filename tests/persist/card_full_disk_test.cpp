// A card write that the file system cannot hold, whether the disk is full or
// the process may not write that much, leaves the card file at its last
// committed version, byte for byte; once there is room, the next write
// commits.

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/persist/card_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

constexpr const char* kCommitted = "committed version";

class CardFullDiskTest : public CardTest {
 protected:
  fs::path data() const { return card / "SAVE" / "DATA"; }

  // One write that the file system refuses part way, by whatever cause the
  // test has set up: the write and the close answer -5, and the card file,
  // its folder and the backups are as they were. Opens that keep the card
  // file's contents fail already at their copy of it.
  void expectRefusedWriteKeepsTheCard(int32_t flags, bool aFewBytesFit) {
    SCOPED_TRACE("flags " + std::to_string(flags));
    const int32_t handle = open("/SAVE/DATA", flags);
    if (handle >= 1) {
      EXPECT_EQ(write(handle, "0123"), aFewBytesFit ? 4 : -5);
      EXPECT_EQ(write(handle, std::string(3000, 'x')), -5);
      EXPECT_EQ(write(handle, "z"), -5) << "a failed handle takes nothing more";
      EXPECT_EQ(close(handle), -5);
    } else {
      EXPECT_EQ(handle, -5) << "the copy of the card file does not fit either";
    }
    EXPECT_EQ(readFile(data()), kCommitted);
    EXPECT_THAT(namesIn(data().parent_path()), ElementsAre("DATA"));
    EXPECT_TRUE(backupsOf("SAVE").empty());
  }

  void expectNextWriteCommits() {
    ASSERT_EQ(commit("/SAVE/DATA", "the next version"), 0);
    EXPECT_EQ(readFile(data()), "the next version");
    const std::vector<std::string> backups = backupsOf("SAVE");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(readFile(card / ".backups" / "SAVE" / backups[0]), kCommitted);
  }
};

// A write limit of a few bytes (RLIMIT_FSIZE): beyond it write() gives
// EFBIG, and the signal that would end the process is ignored.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, saved_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

TEST_F(CardFullDiskTest, AWriteLimitOfAFewBytesKeepsTheCommittedFile) {
  writeFile(data(), kCommitted);
  for (const int32_t flags : {0x402, 0x2, 0x102}) {
    const FileSizeLimit limit(8);
    expectRefusedWriteKeepsTheCard(flags, true);
  }
  expectNextWriteCommits();
}

// The card folder on a file system of its own, 64 KiB of tmpfs mounted in a
// mount namespace of this process, so that the mount goes with it.
class FullFileSystemTest : public CardFullDiskTest {
 protected:
  void SetUp() override {
    CardFullDiskTest::SetUp();
    mountPoint = folder->path() / "small";
    fs::create_directories(mountPoint);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "no private tmpfs can be mounted here: " << std::strerror(errno);
    }
    mounted = true;
    card = mountPoint / "mc0";
    runtimeIoPaths().mcRoot = card;
    mc(ps2_stubs::sceMcInit);
  }

  // The card's files go first, then the small file system, then the folder
  // it was mounted on.
  void TearDown() override {
    mc(ps2_stubs::sceMcInit);
    if (mounted) {
      EXPECT_EQ(::umount(mountPoint.c_str()), 0);
    }
    CardFullDiskTest::TearDown();
  }

  // Writes a filler file until the file system has no room left.
  void fillFileSystem() {
    std::FILE* filler = std::fopen((mountPoint / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
    std::FILE* probe = std::fopen((mountPoint / "probe").c_str(), "wb");
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(std::fputc('p', probe) == EOF || std::fflush(probe) != 0) << "the file system is full";
    std::fclose(probe);
    fs::remove(mountPoint / "probe");
  }

  fs::path mountPoint;
  bool mounted = false;
};

TEST_F(FullFileSystemTest, AFullFileSystemKeepsTheCommittedFile) {
  writeFile(data(), kCommitted);
  fillFileSystem();
  for (const int32_t flags : {0x402, 0x2, 0x102}) expectRefusedWriteKeepsTheCard(flags, false);
  fs::remove(mountPoint / "filler");
  expectNextWriteCommits();
}

}  // namespace
