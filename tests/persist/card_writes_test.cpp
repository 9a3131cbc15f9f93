/*
 * Drives card writes, renames and seeks through the card calls and checks the resulting files on
 * the host. Opening for write makes a temporary file beside the card file, writes go there, and
 * close puts it in the card file's place after copying the old contents to .backups. Whatever
 * fails on the way must leave the card file as it was and make close return -5. The tests also
 * cover the start-up sweep of abandoned temporary files, backup names and their limit, links that
 * lead out of the card, and the 8 MiB capacity.
 */
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "persist/card_store.h"
#include "persist/card_writes.h"
#include "tests/persist/card_fixture.h"
#include "tests/platform/ended_process.h"
#include "tests/platform/text_occurrences.h"

namespace {

namespace fs = std::filesystem;
using namespace ps2_stubs;
using testing::ElementsAre;
using testing::MatchesRegex;

class CardWritesTest : public CardTest {
 protected:
  fs::path data() const { return card / "SAVE" / "DATA"; }
  // Takes the store's mutex itself, so call it before a block that already holds that lock.
  void setLastStamp(uint64_t milliseconds) {
    std::lock_guard lock(mcStore().mutex);
    mcStore().lastBackupStampMs = milliseconds;
  }
};

TEST_F(CardWritesTest, CloseCommitsOnlyWhatChangesTheFile) {
  // No value in before means that the card file does not exist at the open. A backup is expected
  // when the contents change and the old file was not empty.
  struct Case {
    const char* label;
    std::optional<std::string> before;
    int32_t flags;
    std::string written;
    std::string after;
    size_t backups;
  };
  const Case cases[] = {
      {"open and close unchanged", "old", 0x2, "", "old", 0},
      {"read-write open and close", "old", 0x3, "", "old", 0},
      {"truncate without a write", "old", 0x402, "", "", 1},
      {"create a new file without a write", std::nullopt, 0x202, "", "", 0},
      {"write over the start", "0123456789", 0x2, "ab", "ab23456789", 1},
      {"append 10 + 5", "0123456789", 0x102, "abcde", "0123456789abcde", 1},
      {"readable append", "0123456789", 0x103, "abcde", "0123456789abcde", 1},
      {"a zero-size file is never backed up", "", 0x2, "abc", "abc", 0},
  };
  for (const Case& c : cases) {
    // Removes .backups too, so the backup count of a case starts at zero.
    fs::remove_all(card);
    if (c.before) writeFile(data(), *c.before);
    fs::create_directories(data().parent_path());
    const int32_t handle = open("/SAVE/DATA", c.flags);
    ASSERT_GE(handle, 1) << c.label;
    // The temporary file is there from the open on, before any write.
    EXPECT_TRUE(fs::exists(ownTemporaryOf(data()))) << c.label;
    if (!c.written.empty()) {
      EXPECT_EQ(write(handle, c.written), static_cast<int32_t>(c.written.size())) << c.label;
    }
    EXPECT_EQ(readFile(data()), c.before.value_or("")) << c.label << ": nothing reaches the card before close";
    EXPECT_EQ(close(handle), 0) << c.label;
    EXPECT_EQ(readFile(data()), c.after) << c.label;
    EXPECT_THAT(namesIn(data().parent_path()), ElementsAre("DATA")) << c.label;
    const std::vector<std::string> backups = backupsOf("SAVE");
    EXPECT_EQ(backups.size(), c.backups) << c.label;
    if (c.backups == 1) {
      EXPECT_EQ(readFile(card / ".backups" / "SAVE" / backups[0]), *c.before) << c.label;
    }
  }
}

// Reading and writing share one position: after four bytes are read, "xy" replaces "45".
TEST_F(CardWritesTest, ReadableWritesSeeTheFileAsItWas) {
  writeFile(data(), "0123456789");
  const int32_t handle = open("/SAVE/DATA", 0x3);
  EXPECT_EQ(read(handle, 4), "0123");
  EXPECT_EQ(write(handle, "xy"), 2);
  EXPECT_EQ(close(handle), 0);
  EXPECT_EQ(readFile(data()), "0123xy6789");
}

// The second close backs up what the first one committed, not what was there when its handle was
// opened, so the backups are v0 and then v1.
TEST_F(CardWritesTest, TwoWritersUseTheirOwnTemporaryFilesAndTheLastCloseWins) {
  writeFile(data(), "v0");
  const int32_t first = open("/SAVE/DATA", 0x402);
  const int32_t second = open("/SAVE/DATA", 0x402);
  EXPECT_THAT(namesIn(data().parent_path()), ElementsAre("DATA", ownTemporaryOf(data(), 0).filename().string(),
                                                        ownTemporaryOf(data(), 1).filename().string()));
  write(first, "v1");
  write(second, "v2");
  EXPECT_EQ(close(first), 0);
  EXPECT_EQ(readFile(data()), "v1");
  EXPECT_EQ(close(second), 0);
  EXPECT_EQ(readFile(data()), "v2");
  const std::vector<std::string> backups = backupsOf("SAVE");
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(readFile(card / ".backups" / "SAVE" / backups[0]), "v0");
  EXPECT_EQ(readFile(card / ".backups" / "SAVE" / backups[1]), "v1");
}

// Another process's temporary file beside the card file is neither reused
// nor removed, whatever its number; at start only those of ended processes
// go, in every folder of both cards.
TEST_F(CardWritesTest, OtherProcessesTemporaryFilesAreLeftAlone) {
  writeFile(data(), "old");
  // The parent process outlives this test, so its id serves as that of a running process.
  const std::string running = std::to_string(::getppid());
  const std::string ended = std::to_string(endedProcessId());
  const fs::path others = card / "SAVE" / ("DATA." + running + "-0.ps2tmp");
  const fs::path dead = card / "SAVE" / ("DATA." + ended + "-0.ps2tmp");
  const fs::path deadAtRoot = card / ("ROOT." + ended + "-3.ps2tmp");
  const fs::path deadOnCardTwo = mcCardRoot(1) / ("DATA." + ended + "-0.ps2tmp");
  for (const fs::path& file : {others, dead, deadAtRoot, deadOnCardTwo}) writeFile(file, "not mine");
  // A commit leaves even the ended process's file in place; removing such files is left to the
  // sweep below.
  ASSERT_EQ(commit("/SAVE/DATA", "new"), 0);
  EXPECT_EQ(readFile(data()), "new");
  EXPECT_EQ(readFile(others), "not mine");
  EXPECT_EQ(readFile(dead), "not mine");

  mcRemoveTemporariesOfEndedProcesses();
  EXPECT_THAT(namesIn(card / "SAVE"), ElementsAre("DATA", others.filename().string()));
  EXPECT_FALSE(fs::exists(deadAtRoot));
  EXPECT_FALSE(fs::exists(deadOnCardTwo));
}

// This process's own id counts as ended at start, as if an earlier process
// with the same id had left the file: only the write's hold keeps it.
TEST_F(CardWritesTest, AnOpenWriteKeepsItsTemporaryFileThroughTheStartUpSweep) {
  writeFile(data(), "old");
  const int32_t handle = open("/SAVE/DATA", 0x2);
  ASSERT_GE(handle, 1);
  ASSERT_EQ(write(handle, "new"), 3);
  mcRemoveTemporariesOfEndedProcesses();
  EXPECT_TRUE(fs::exists(ownTemporaryOf(data())));
  EXPECT_EQ(close(handle), 0);
  EXPECT_EQ(readFile(data()), "new");

  // The same name as before, but with no open write behind it, so this time the sweep takes it.
  writeFile(ownTemporaryOf(data()), "left by a killed write");
  mcRemoveTemporariesOfEndedProcesses();
  EXPECT_THAT(namesIn(data().parent_path()), ElementsAre("DATA")) << "a file no write holds goes";
}

// No game writes a file larger than the 8 MiB a card holds (this one sparse,
// as a 2 GiB one was): opening it to write on, truncating it and renaming
// onto it are refused, each with its line, and it is never copied.
TEST_F(CardWritesTest, AFileLargerThanACardIsRefusedAndNeverCopied) {
  writeFile(data(), "");
  // Growing an empty file this way leaves a hole that reads as zeros, so 8388609 bytes need no
  // such space on disk.
  fs::resize_file(data(), kMcCardCapacityBytes + 1);
  writeFile(card / "SAVE" / "OTHER", "other");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(open("/SAVE/DATA", 0x2), -5);
  EXPECT_EQ(commit("/SAVE/DATA", "new", 0x402), -5);
  putString(kNameAddress, "/SAVE/OTHER");
  putString(kSecondNameAddress, "DATA");
  EXPECT_EQ(mc(sceMcRename, {0, 0, kNameAddress, kSecondNameAddress}), -5);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  const std::string line =
      "[MC] Error: refused '" + data().string() + "': 8388609 bytes, more than the 8388608 a card holds\n";
  // One line for each of the three refused calls; the count of line ends then shows that nothing
  // else was printed.
  EXPECT_EQ(occurrences(lines, line), 3u) << lines;
  EXPECT_EQ(occurrences(lines, "\n"), 3u) << lines;
  EXPECT_EQ(fs::file_size(data()), kMcCardCapacityBytes + 1);
  EXPECT_EQ(readFile(card / "SAVE" / "OTHER"), "other");
  EXPECT_THAT(namesIn(data().parent_path()), ElementsAre("DATA", "OTHER"));
  EXPECT_FALSE(fs::exists(card / ".backups"));

  const int32_t reader = open("/SAVE/DATA", 0x1);
  ASSERT_GE(reader, 1) << "reading it is no copy";
  EXPECT_EQ(read(reader, 3), std::string(3, '\0'));
  EXPECT_EQ(close(reader), 0);

  // The limit is inclusive: exactly 8388608 bytes can be opened for write, copied and backed up.
  fs::resize_file(data(), kMcCardCapacityBytes);
  EXPECT_EQ(commit("/SAVE/DATA", "new", 0x2), 0) << "a file as large as a card is a card file";
  EXPECT_EQ(readFile(data()).substr(0, 3), "new");
  EXPECT_EQ(backupsOf("SAVE").size(), 1u);
}

// Six commits back up c0 to c5; with five kept, c0 goes. The digits in a name sort in time order,
// which makes front the oldest.
TEST_F(CardWritesTest, BackupsAreStampedAndTheNewestFiveStay) {
  writeFile(card / "DATA", "c0");
  for (int i = 1; i <= 6; ++i) ASSERT_EQ(commit("/DATA", "c" + std::to_string(i)), 0);
  const std::vector<std::string> backups = backupsOf();
  ASSERT_EQ(backups.size(), 5u);
  for (const std::string& name : backups) EXPECT_THAT(name, MatchesRegex("DATA\\.[0-9]{8}_[0-9]{6}_[0-9]{3}\\.bak"));
  EXPECT_EQ(readFile(card / ".backups" / backups.front()), "c1") << "the oldest, c0, went first";
  EXPECT_EQ(readFile(card / ".backups" / backups.back()), "c5");
  EXPECT_EQ(readFile(card / "DATA"), "c6");
}

TEST_F(CardWritesTest, BackupsWithinOneMillisecondAreStampedOneApart) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // An hour ahead, so the clock cannot catch up during the test and a new stamp has to be the last
  // one plus one.
  const uint64_t future = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() + 3600 * 1000;
  setLastStamp(future);
  writeFile(card / "DATA", "x");
  {
    // The test calls mcBackupFile directly, so it takes the store's lock that guards the stamp.
    std::lock_guard lock(mcStore().mutex);
    mcBackupFile(0, card / "DATA");
    mcBackupFile(0, card / "DATA");
    EXPECT_EQ(mcStore().lastBackupStampMs, future + 2);
  }
  const std::vector<std::string> backups = backupsOf();
  ASSERT_EQ(backups.size(), 2u);
  // A name ends in three digits and ".bak", seven characters in all, so "_042.bak" gives 42.
  const auto milliseconds = [](const std::string& name) { return std::stoi(name.substr(name.size() - 7, 3)); };
  // Adding 1000 covers the step from 999 to 000: 0 - 999 + 1000 is 1.
  EXPECT_EQ((milliseconds(backups[1]) - milliseconds(backups[0]) + 1000) % 1000, 1);
}

TEST_F(CardWritesTest, RenamesOntoAFileAFolderAndACaseVariant) {
  writeFile(card / "OLD", "old");
  writeFile(card / "TARGET", "target");
  fs::create_directories(card / "FOLDER");
  putString(kNameAddress, "/OLD");

  // A folder is refused as a target, while the file TARGET further down is replaced after a
  // backup.
  putString(kSecondNameAddress, "FOLDER");
  EXPECT_EQ(mc(sceMcRename, {0, 0, kNameAddress, kSecondNameAddress}), -5);
  putString(kSecondNameAddress, "old");
  EXPECT_EQ(mc(sceMcRename, {0, 0, kNameAddress, kSecondNameAddress}), 0) << "a case variant renames in place";
  EXPECT_EQ(readFile(card / "old"), "old");
  EXPECT_TRUE(backupsOf().empty());

  putString(kNameAddress, "/old");
  putString(kSecondNameAddress, "TARGET");
  EXPECT_EQ(mc(sceMcRename, {0, 0, kNameAddress, kSecondNameAddress}), 0);
  EXPECT_EQ(readFile(card / "TARGET"), "old");
  EXPECT_FALSE(fs::exists(card / "old"));
  const std::vector<std::string> backups = backupsOf();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(readFile(card / ".backups" / backups[0]), "target");

  putString(kNameAddress, "/TARGET");
  putString(kSecondNameAddress, "/NOPE/X");
  EXPECT_EQ(mc(sceMcRename, {0, 0, kNameAddress, kSecondNameAddress}), -4) << "the target's folder is missing";
  putString(kSecondNameAddress, "TARGET");
  // Renaming a file onto itself succeeds.
  EXPECT_EQ(mc(sceMcRename, {0, 0, kNameAddress, kSecondNameAddress}), 0) << "onto itself";
}

// Both places a commit writes to are links out of the card: the temporary name leads to victim and
// .backups to its folder. Following the first would overwrite victim, following the second would
// add a file beside it. The commit itself still succeeds.
TEST_F(CardWritesTest, LinksInTheCardCarryNothingOut) {
  const fs::path outside = folder->path() / "outside";
  writeFile(outside / "victim", "keep");
  writeFile(card / "DATA", "old");
  fs::create_symlink(outside / "victim", ownTemporaryOf(card / "DATA"));
  fs::create_directory_symlink(outside, card / ".backups");
  ASSERT_EQ(commit("/DATA", "new"), 0);
  EXPECT_EQ(readFile(card / "DATA"), "new");
  EXPECT_EQ(readFile(outside / "victim"), "keep");
  EXPECT_THAT(namesIn(outside), ElementsAre("victim")) << "no backup went through the link";
}

TEST_F(CardWritesTest, AFailedCommitKeepsTheCardFileAndDropsTheWrite) {
  writeFile(data(), "committed");
  const int32_t handle = open("/SAVE/DATA", 0x2);
  ASSERT_EQ(write(handle, "torn"), 4);
  const fs::path temporary = ownTemporaryOf(data());
  // Puts a folder where the commit expects its temporary file, since a folder cannot be renamed
  // onto a regular file. The entry inside keeps a plain remove from clearing it away.
  fs::remove(temporary);
  fs::create_directory(temporary);
  fs::create_directory(temporary / "x");
  EXPECT_EQ(close(handle), -5);
  EXPECT_EQ(readFile(data()), "committed");
}

// A card holds 8 MiB: a write that would end past it is answered as a full
// card, which fails the handle as a full disk does, so the card file keeps
// the contents it had before the open.
TEST_F(CardWritesTest, WritesThatWouldGrowAFilePastACardAreRefusedAtThatWrite) {
  struct Row {
    const char* what;
    int32_t flags;
    int fittingWrites;  // of 1 MiB each
  };
  // From the start, eight writes of 1 MiB fill the card exactly. Appending begins after the 9
  // bytes of "committed", so seven fit, ending at 7340041, and an eighth would end at 8388617,
  // past 8388608.
  const Row rows[] = {
      {"written from the start", 0x2, 8},
      {"appended after what it holds", 0x102, 7},
  };
  const std::string mebibyte(1 << 20, 'w');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    writeFile(data(), "committed");
    const int32_t handle = open("/SAVE/DATA", row.flags);
    ASSERT_GE(handle, 1);
    for (int i = 0; i < row.fittingWrites; ++i) ASSERT_EQ(write(handle, mebibyte), 1 << 20) << i;
    EXPECT_EQ(write(handle, mebibyte), -5) << "past what a card holds";
    // One byte would fit in the appended file, but the refused write has already failed the
    // handle.
    EXPECT_EQ(write(handle, "z"), -5) << "the handle takes nothing more";
    EXPECT_EQ(close(handle), -5);
    EXPECT_EQ(readFile(data()), "committed");
    EXPECT_THAT(temporariesIn(data().parent_path()), ElementsAre());
  }
}

TEST_F(CardWritesTest, ASeekPastACardIsRefusedAndThePositionStays) {
  writeFile(data(), "committed");
  const int32_t handle = open("/SAVE/DATA", 0x2);
  ASSERT_GE(handle, 1);
  EXPECT_EQ(mc(sceMcSeek, {handle, 3, 0}), 3);
  // The last argument chooses the base: 0 the start, 1 the current position, 2 the end. From 3 or
  // from the end at 9, adding the full capacity goes past the limit.
  EXPECT_EQ(mc(sceMcSeek, {handle, static_cast<int64_t>(kMcCardCapacityBytes) + 100, 0}), -5);
  EXPECT_EQ(mc(sceMcSeek, {handle, static_cast<int64_t>(kMcCardCapacityBytes), 1}), -5) << "from where it is";
  EXPECT_EQ(mc(sceMcSeek, {handle, static_cast<int64_t>(kMcCardCapacityBytes), 2}), -5) << "from the end";
  EXPECT_EQ(write(handle, "MMI"), 3) << "the refused seeks left the position at 3";
  EXPECT_EQ(close(handle), 0);
  EXPECT_EQ(readFile(data()), "comMMIted");

  const int32_t atTheEnd = open("/SAVE/DATA", 0x2);
  ASSERT_GE(atTheEnd, 1);
  // The seek may go far beyond the 9 bytes in the file, up to the capacity itself; it is the
  // 16-byte write from there that fails the handle and its close.
  EXPECT_EQ(mc(sceMcSeek, {atTheEnd, static_cast<int64_t>(kMcCardCapacityBytes), 0}),
            static_cast<int32_t>(kMcCardCapacityBytes))
      << "the end of a full card is a position";
  EXPECT_EQ(write(atTheEnd, std::string(16, 'x')), -5);
  EXPECT_EQ(close(atTheEnd), -5);
  EXPECT_EQ(readFile(data()), "comMMIted");
}

}  // namespace
