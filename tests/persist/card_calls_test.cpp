/*
 * Runs the memory card calls against a card folder on the host, and checks both the answer the
 * guest gets and what is left on disk. Names and outputs pass through guest memory; after a call
 * the tests compare files, temporaries, backups, the captured stderr and mcStatusSnapshot(). A
 * write gathers in a temporary file that takes the card file's place when the handle is closed, so
 * the order of open, write and close decides what a check may expect. buildCard() gives a test, or
 * one case of a table, a known layout to start from.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

#include "persist/card_writes.h"
#include "tests/persist/card_fixture.h"
#include "tests/platform/file_nodes.h"
#include "tests/platform/unreadable_files.h"

namespace {

namespace fs = std::filesystem;
using namespace ps2_stubs;

constexpr int32_t kAnyHandle = 1000;  // a result of 1 or more

class CardCallsTest : public CardTest {
 protected:
  // /SAVE/DATA holds ten bytes, /EMPTY is an empty folder, /FULL holds one
  // file, and /OUT is a link to a folder outside the card.
  void buildCard() {
    // Init comes before the folder is emptied and runs again with each rebuild, so a table case
    // does not simply carry on from the calls of the last one.
    mc(sceMcInit);
    fs::remove_all(card);
    writeFile(card / "SAVE" / "DATA", "0123456789");
    fs::create_directories(card / "EMPTY");
    writeFile(card / "FULL" / "f", "x");
    writeFile(outside() / "secret", "keep");
    // The remove_all() above deletes this link without following it, so a rebuild does not empty
    // the folder outside.
    fs::create_directory_symlink(outside(), card / "OUT");
  }
  fs::path outside() const { return folder->path() / "outside"; }

  // Hands back 1 when a finished command was waiting and -1 when none was; the command number and
  // its result go to the two guest addresses.
  int32_t sync(uint32_t commandAddress = kOutputAddress, uint32_t resultAddress = kOutputAddress + 4) {
    ctx = R5900Context{};
    ctx.r[5].u64[0] = commandAddress;
    ctx.r[6].u64[0] = resultAddress;
    sceMcSync(rdram.get(), &ctx, nullptr);
    EXPECT_EQ(ctx.r[2].u64[1], 0u);
    return static_cast<int32_t>(ctx.r[2].s64[0]);
  }

  // Answers the folder the call wrote to guest memory, which after a failed change is the one
  // still current; the call's own result goes out through the pointer.
  std::string chdir(const std::string& target, int32_t port = 0, int32_t* result = nullptr) {
    putString(kNameAddress, target);
    const int32_t outcome = mc(sceMcChdir, {port, 0, kNameAddress, kOutputAddress});
    if (result != nullptr) *result = outcome;
    return reinterpret_cast<const char*>(rdram.get() + kOutputAddress);
  }
};

TEST_F(CardCallsTest, SyncHandsOverTheLastCommandOnce) {
  buildCard();
  EXPECT_EQ(sync(), -1) << "nothing is pending after sceMcInit";
  // The -1 has to fill the whole 64-bit register, not just its lower word.
  EXPECT_EQ(ctx.r[2].u64[0], ~uint64_t{0});
  const int32_t handle = open("/SAVE/DATA", 1);
  ASSERT_GE(handle, 1);
  EXPECT_EQ(sync(), 1);
  EXPECT_EQ(wordAt(kOutputAddress), 2u);
  EXPECT_EQ(static_cast<int32_t>(wordAt(kOutputAddress + 4)), handle);
  EXPECT_EQ(sync(), -1);
  EXPECT_EQ(mc(sceMcGetEntSpace), 1024);
  EXPECT_EQ(sync(0, 0), 1) << "outputs at address 0 are skipped";
}

TEST_F(CardCallsTest, NamedCallsAnswerTheirResults) {
  struct Case {
    const char* label;
    McCall call;
    const char* name;
    int32_t flags;
    int32_t expected;
    int32_t port = 0;
    int32_t slot = 0;
  };
  // In the flags 1 reads, 2 writes and 0x200 creates, so 0x202 can open a new file for writing.
  // The answers tell apart a missing entry or card (-4), a refusal (-5) and a folder that is not
  // empty (-6). /OUT/secret does exist on the host, so its -5 comes from leaving the card. The
  // root answers -5 to open and rename, but -4 to delete.
  const Case cases[] = {
      {"open existing for reading", sceMcOpen, "/SAVE/DATA", 1, kAnyHandle},
      {"open relative to the root", sceMcOpen, "SAVE/DATA", 1, kAnyHandle},
      {"open missing without create", sceMcOpen, "/SAVE/NEW", 2, -4},
      {"open missing with create", sceMcOpen, "/SAVE/NEW", 0x202, kAnyHandle},
      {"open in a missing folder", sceMcOpen, "/NOPE/NEW", 0x202, -4},
      {"open on port 2", sceMcOpen, "/SAVE/DATA", 1, -4, 2},
      {"open on slot 1", sceMcOpen, "/SAVE/DATA", 1, -4, 0, 1},
      {"open the card root", sceMcOpen, "/", 1, -5},
      {"open a folder", sceMcOpen, "/EMPTY", 1, -5},
      {"open through a link out of the card", sceMcOpen, "/OUT/secret", 1, -5},
      {"mkdir an existing folder", sceMcMkdir, "/EMPTY", 0, 0},
      {"mkdir a new folder", sceMcMkdir, "/NEWDIR", 0, 0},
      {"mkdir over a file", sceMcMkdir, "/SAVE/DATA", 0, -5},
      {"mkdir with a missing parent", sceMcMkdir, "/NOPE/DIR", 0, -4},
      {"mkdir through a link out of the card", sceMcMkdir, "/OUT/DIR", 0, -5},
      {"delete a folder holding a file", sceMcDelete, "/FULL", 0, -6},
      {"delete an empty folder", sceMcDelete, "/EMPTY", 0, 0},
      {"delete a file", sceMcDelete, "/SAVE/DATA", 0, 0},
      {"delete the root", sceMcDelete, "/", 0, -4},
      {"delete a missing entry", sceMcDelete, "/NOPE", 0, -4},
      {"delete through a link out of the card", sceMcDelete, "/OUT/secret", 0, -5},
      {"rename the root", sceMcRename, "/", 0, -5},
      {"rename a missing entry", sceMcRename, "/NOPE", 0, -4},
  };
  for (const Case& c : cases) {
    // Cases change the card: without a new one, a file or folder deleted by one case would be
    // missing for those after it.
    buildCard();
    putString(kNameAddress, c.name);
    putString(kSecondNameAddress, "OTHER");
    // For a rename the fourth argument is the address of the new name; the other calls get their
    // flags there.
    const int32_t result = mc(c.call, {c.port, c.slot, kNameAddress, c.call == sceMcRename ? kSecondNameAddress : c.flags});
    if (c.expected == kAnyHandle) {
      EXPECT_GE(result, 1) << c.label;
    } else {
      EXPECT_EQ(result, c.expected) << c.label;
    }
    EXPECT_EQ(readFile(outside() / "secret"), "keep") << c.label;
  }
  buildCard();
  ASSERT_EQ(named(sceMcMkdir, "/NEWDIR"), 0);
  EXPECT_TRUE(fs::is_directory(card / "NEWDIR"));
  const int32_t created = open("/SAVE/NEW", 0x202);
  EXPECT_FALSE(fs::exists(card / "SAVE" / "NEW")) << "a new file appears when it is closed";
  // Closing without a write still puts the file in place, with size 0.
  EXPECT_EQ(close(created), 0);
  EXPECT_EQ(fs::file_size(card / "SAVE" / "NEW"), 0u);
}

TEST_F(CardCallsTest, UnformattedPortAnswersMinusTwo) {
  buildCard();
  ASSERT_EQ(mc(sceMcUnformat, {0, 0}), 0);
  EXPECT_EQ(open("/SAVE/DATA", 1), -2);
  EXPECT_EQ(named(sceMcMkdir, "/A"), -2);
  // The outputs are filled in although the call fails: the type word is still 2, while the free
  // space and the formatted word are 0.
  EXPECT_EQ(mc(sceMcGetInfo, {0, 0, kOutputAddress, kOutputAddress + 4, kOutputAddress + 8}), -2);
  EXPECT_EQ(wordAt(kOutputAddress), 2u);
  EXPECT_EQ(wordAt(kOutputAddress + 4), 0u);
  EXPECT_EQ(wordAt(kOutputAddress + 8), 0u);
  EXPECT_GE(open("/X", 0x202, 1), 1) << "port 1 stays formatted";
}

TEST_F(CardCallsTest, GetInfoReportsAFormattedCard) {
  EXPECT_EQ(mc(sceMcGetInfo, {1, 0, kOutputAddress, kOutputAddress + 4, kOutputAddress + 8}), 0);
  EXPECT_EQ(wordAt(kOutputAddress), 2u);
  EXPECT_EQ(wordAt(kOutputAddress + 4), 8192u);
  EXPECT_EQ(wordAt(kOutputAddress + 8), 1u);
  // Port 2 has no card, so the type word becomes 0; the other two outputs are left out with
  // address 0.
  EXPECT_EQ(mc(sceMcGetInfo, {2, 0, kOutputAddress, 0, 0}), -4);
  EXPECT_EQ(wordAt(kOutputAddress), 0u);
}

TEST_F(CardCallsTest, TheThirtyThirdOpenFindsNoHandleAndLeavesNoTemporaryFile) {
  // Made on the host, so it takes no handle; the last check uses it to show that opening for
  // reading draws on the same 32.
  writeFile(card / "EXISTING", "e");
  for (int i = 0; i < 32; ++i) ASSERT_GE(open("/F" + std::to_string(i), 0x202), 1);
  EXPECT_EQ(open("/LAST", 0x202), -7);
  EXPECT_EQ(temporariesIn(card).size(), 32u) << "only the 32 open writes have one";
  EXPECT_EQ(mcStatusSnapshot().openFiles.size(), 32u);
  EXPECT_EQ(open("/EXISTING", 1), -7);
}

TEST_F(CardCallsTest, ReadAndSeekEdges) {
  buildCard();
  EXPECT_EQ(mc(sceMcRead, {77, kBufferAddress, 0}), 0) << "size 0 answers 0 whatever the handle";
  EXPECT_EQ(mc(sceMcRead, {77, kBufferAddress, 16}), -4);
  const int32_t handle = open("/SAVE/DATA", 1);
  EXPECT_EQ(read(handle, 4), "0123");
  EXPECT_EQ(mc(sceMcSeek, {handle, 2, 7}), 2) << "an unknown origin counts from the start";
  // From position 2, 3 more is 5; 1 back from the end of the ten bytes is 9, which leaves a single
  // byte to read.
  EXPECT_EQ(mc(sceMcSeek, {handle, 3, 1}), 5);
  EXPECT_EQ(mc(sceMcSeek, {handle, -1, 2}), 9);
  EXPECT_EQ(read(handle, 16), "9");
  EXPECT_EQ(read(handle, 16), "") << "at the end of the file";
  EXPECT_EQ(mc(sceMcSeek, {handle, -20, 0}), -5);
  EXPECT_EQ(mc(sceMcSeek, {77, 0, 0}), -4);
  EXPECT_EQ(mc(sceMcSeek, {handle, 0, 0}), 0);
  // The size counts as well as the start: the 4 bytes before the end cannot take 8. The seek to 0
  // just before lets the next read show that the position did not move.
  EXPECT_EQ(mc(sceMcRead, {handle, kMainRamSize - 4, 8}), -5) << "a buffer past the end of main RAM";
  EXPECT_EQ(mc(sceMcRead, {handle, 0x70003FFC, 8}), -5) << "a buffer past the end of the scratchpad";
  EXPECT_EQ(read(handle, 2), "01") << "a refused read copies and consumes nothing";
  EXPECT_EQ(mc(sceMcWrite, {handle, kMainRamSize - 4, 8}), -5);
  EXPECT_EQ(close(handle), 0);
  EXPECT_EQ(close(handle), -4);
  EXPECT_EQ(mc(sceMcFlush, {handle}), -4);
}

// Whatever the guest asks for, nothing waits on the node (a FIFO would wait
// for a writer), nothing replaces it, and it is named once.
TEST_F(CardCallsTest, ANodeThatIsNoFileIsRefusedInEveryModeAndNamedOnce) {
  buildCard();
  for (const FileNode node : kFileNodes) {
    const std::string name = std::string("/SAVE/") + fileNodeName(node);
    const fs::path host = card / "SAVE" / fileNodeName(node);
    std::string why;
    // A host or user may be unable to make some kind of node, so a kind that fails is reported and
    // passed over.
    if (!makeFileNode(host, node, false, why)) {
      std::cout << "no " << fileNodeKind(node) << " here: " << why << "\n";
      continue;
    }
    SCOPED_TRACE(fileNodeKind(node));
    const fs::file_type type = fileNodeType(host);
    ::testing::internal::CaptureStderr();
    for (const int32_t flags : {0x1, 0x2, 0x3, 0x202 | 0x400, 0x102}) EXPECT_EQ(open(name, flags), -5) << flags;
    // Five refused opens must leave exactly one line, so the whole captured text is compared.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[MC] Error: cannot open '" + host.string() + "': it is " +
                                                            fileNodeKind(node) + ", not a regular file\n");
    EXPECT_EQ(fileNodeType(host), type);
    EXPECT_TRUE(mcStatusSnapshot().openFiles.empty());
  }
  EXPECT_EQ(readFile(card / "SAVE" / "DATA"), "0123456789");
  EXPECT_TRUE(temporariesIn(card / "SAVE").empty());
  EXPECT_FALSE(fs::exists(card / ".backups"));
}

// A card file that is there and cannot be read holds a save the program
// never saw: every open of it, a delete, a rename onto it are refused, it is
// named once, and the card's other files go on working.
TEST_F(CardCallsTest, AFileThatCannotBeReadIsKeptNamedOnceAndTheRestOfTheCardWorks) {
  for (const UnreadableFile& unreadable : kUnreadableFiles) {
    buildCard();
    const fs::path host = card / "SAVE" / "KEPT";
    if (!unreadable.make(host)) continue;
    SCOPED_TRACE(unreadable.kind);
    // Taken before the calls and compared after them, because the content itself cannot be read to
    // check it.
    const std::string before = unreadableFileState(host);
    ::testing::internal::CaptureStderr();
    for (const int32_t flags : {0x1, 0x2, 0x3, 0x202 | 0x400, 0x102}) EXPECT_EQ(open("/SAVE/KEPT", flags), -5) << flags;
    EXPECT_EQ(named(sceMcDelete, "/SAVE/KEPT"), -5);
    putString(kSecondNameAddress, "KEPT");
    putString(kNameAddress, "/SAVE/DATA");
    // The new name is a bare one and lands in the folder of the old, so this rename aims at
    // /SAVE/KEPT. It is the seventh refusal, after five opens and a delete, and still there is one
    // message.
    EXPECT_EQ(mc(sceMcRename, {0, 0, kNameAddress, kSecondNameAddress}), -5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[MC] Error: cannot read '" + host.string() + "': " +
                                                            unreadable.reason + "; the card keeps it as it is\n");
    EXPECT_EQ(unreadableFileState(host), before);
    EXPECT_EQ(readFile(card / "SAVE" / "DATA"), "0123456789");
    EXPECT_EQ(commit("/SAVE/DATA", "new"), 0) << "the other files are written as ever";
    EXPECT_EQ(readFile(card / "SAVE" / "DATA"), "new");
    EXPECT_TRUE(temporariesIn(card / "SAVE").empty());
    EXPECT_TRUE(mcStatusSnapshot().openFiles.empty());
  }
}

// What the card file became while a write of it was open is looked at again
// before the write replaces it.
TEST_F(CardCallsTest, AFileThatCannotBeReadByTheTimeAWriteClosesIsKept) {
  for (const UnreadableFile& unreadable : kUnreadableFiles) {
    buildCard();
    // The new content waits in a temporary file, so the card file can be swapped for an unreadable
    // one while the handle is open.
    const int32_t handle = open("/SAVE/DATA", 0x202 | 0x400);
    ASSERT_GE(handle, 1);
    ASSERT_EQ(write(handle, "new"), 3);
    const fs::path host = card / "SAVE" / "DATA";
    fs::remove(host);
    if (!unreadable.make(host)) {
      close(handle);
      continue;
    }
    SCOPED_TRACE(unreadable.kind);
    const std::string before = unreadableFileState(host);
    ::testing::internal::CaptureStderr();
    // The close is refused as a whole: the written bytes are given up with their temporary file,
    // the unreadable file keeps its place, and no backup folder appears.
    EXPECT_EQ(close(handle), -5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[MC] Error: cannot read '" + host.string() + "': " +
                                                            unreadable.reason + "; the card keeps it as it is\n");
    EXPECT_EQ(unreadableFileState(host), before);
    EXPECT_TRUE(temporariesIn(card / "SAVE").empty());
    EXPECT_FALSE(fs::exists(card / ".backups"));
  }
}

// The card folder itself named at the start (a link loop, here) is not
// named again by each call; a link loop inside a usable card is named once.
TEST_F(CardCallsTest, APathThatCannotBeFollowedIsNamedOnlyWhenTheCardFolderIsUsable) {
  buildCard();
  // The link names itself, so following it ends in the system's link loop error.
  fs::create_symlink("LOOP", card / "SAVE" / "LOOP");
  const fs::path loopFolder = folder->path() / "loop_card";
  fs::create_symlink("loop_card", loopFolder);
  ::testing::internal::CaptureStderr();
  for (const int32_t flags : {0x1, 0x202 | 0x400}) EXPECT_EQ(open("/SAVE/LOOP", flags), -5) << flags;
  EXPECT_EQ(named(sceMcDelete, "/SAVE/LOOP"), -5);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[MC] Error: cannot read '" + (card / "SAVE" / "LOOP").string() +
                "': Too many levels of symbolic links; the card keeps it as it is\n");
  // Moves the card root to a link loop without a new init. The calls still answer -5, but write
  // nothing to stderr.
  runtimeIoPaths().mcRoot = loopFolder;
  ::testing::internal::CaptureStderr();
  for (const int32_t flags : {0x1, 0x202 | 0x400}) EXPECT_EQ(open("/SAVE/DATA", flags), -5) << flags;
  EXPECT_EQ(named(sceMcMkdir, "/SAVE"), -5);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fs::is_symlink(loopFolder));
  runtimeIoPaths().mcRoot = card;
}

TEST_F(CardCallsTest, WriteOpensMakeTheStoreWriteActive) {
  buildCard();
  const int32_t reader = open("/SAVE/DATA", 1);
  EXPECT_FALSE(mcIsWriteActive());
  const int32_t writer = open("/SAVE/DATA", 2);
  EXPECT_TRUE(mcIsWriteActive()) << "before anything is written";
  EXPECT_EQ(mc(sceMcFlush, {writer}), 0);
  EXPECT_EQ(close(writer), 0);
  // The reader is still open here, so an open for reading does not count as write activity.
  EXPECT_FALSE(mcIsWriteActive());
  EXPECT_EQ(close(reader), 0);
}

TEST_F(CardCallsTest, ChdirWritesTheFolderItEndsIn) {
  buildCard();
  int32_t result = 0;
  EXPECT_EQ(chdir("NOPE", 0, &result), "/");
  EXPECT_EQ(result, -4);
  EXPECT_EQ(chdir("SAVE", 0, &result), "/SAVE");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(chdir("NOPE", 0, &result), "/SAVE") << "a failed change keeps the folder";
  EXPECT_EQ(result, -4);
  // /OUT leads to a folder that exists, but outside the card, so the answer is -5 and not -4.
  EXPECT_EQ(chdir("/OUT", 0, &result), "/SAVE");
  EXPECT_EQ(result, -5);
  EXPECT_GE(open("DATA", 1), 1) << "relative names start in the new folder";
  EXPECT_EQ(chdir("..", 0, &result), "/");
  EXPECT_EQ(chdir("SAVE", 3, &result), "/");
  EXPECT_EQ(result, -4);
  EXPECT_EQ(mc(sceMcChdir, {0, 0, 0, kOutputAddress}), 0) << "no new folder keeps the current one";
  EXPECT_EQ(mcStatusSnapshot().ports[0].currentDir, "/");
}

TEST_F(CardCallsTest, FormatAndUnformatEmptyTheCardBackupsIncluded) {
  buildCard();
  // Replacing the old content leaves a backup, so that the format below has one to clear.
  ASSERT_EQ(commit("/SAVE/DATA", "new"), 0);
  ASSERT_EQ(backupsOf("SAVE").size(), 1u);
  // Left open on purpose: the format must drop the handle and its temporary file, and set the
  // current folder back to the root.
  const int32_t pending = open("/SAVE/DATA", 2);
  ASSERT_EQ(write(pending, "lost"), 4);
  ASSERT_TRUE(fs::exists(ownTemporaryOf(card / "SAVE" / "DATA")));
  chdir("SAVE");

  EXPECT_EQ(mc(sceMcFormat, {0, 0}), 0);
  EXPECT_TRUE(fs::is_directory(card));
  EXPECT_TRUE(namesIn(card).empty());
  EXPECT_TRUE(mcStatusSnapshot().openFiles.empty());
  EXPECT_EQ(mcStatusSnapshot().ports[0].currentDir, "/");
  EXPECT_EQ(readFile(outside() / "secret"), "keep") << "links are removed, not followed";

  writeFile(card / "A", "a");
  EXPECT_EQ(mc(sceMcUnformat, {0, 0}), 0);
  EXPECT_TRUE(namesIn(card).empty());
  EXPECT_FALSE(mcStatusSnapshot().ports[0].formatted);
  EXPECT_EQ(mc(sceMcFormat, {0, 1}), -4);
  EXPECT_EQ(mc(sceMcFormat, {0, 0}), 0);
  EXPECT_TRUE(mcStatusSnapshot().ports[0].formatted);
}

TEST_F(CardCallsTest, FormatRefusesFoldersThatAreNoCardOfTheirOwn) {
  const fs::path elsewhere = folder->path() / "elsewhere";
  writeFile(elsewhere / "keep", "k");
  ScopedEnvironment environment{"HOME"};
  // The working folder belongs to the whole process, so it is kept here and set back before the
  // last format empties the folder it was moved into.
  const fs::path working = fs::current_path();

  fs::create_directory_symlink(elsewhere, folder->path() / "link");
  runtimeIoPaths().mcRoot = folder->path() / "link";
  EXPECT_EQ(mc(sceMcFormat, {0, 0}), -5) << "a card folder that is a link";

  runtimeIoPaths().mcRoot = elsewhere;
  // This home folder is never created; its path under the card root is enough for the refusal.
  environment.set("HOME", (elsewhere / "home").string());
  EXPECT_EQ(mc(sceMcFormat, {0, 0}), -5) << "a card folder that holds the home folder";
  environment.set("HOME", elsewhere.string());
  EXPECT_EQ(mc(sceMcUnformat, {0, 0}), -5) << "the home folder itself";
  // With HOME gone, the next refusal can no longer come from the home folder and has to come from
  // the working folder.
  environment.unset("HOME");

  fs::create_directories(elsewhere / "work");
  fs::current_path(elsewhere / "work");
  EXPECT_EQ(mc(sceMcFormat, {0, 0}), -5) << "a card folder that holds the working folder";
  fs::current_path(working);

  EXPECT_EQ(readFile(elsewhere / "keep"), "k");
  // The refused unformat changed neither the file nor the port's state.
  EXPECT_TRUE(mcStatusSnapshot().ports[0].formatted);
  EXPECT_FALSE(mcIsClearableCardFolder("/"));
  EXPECT_EQ(mc(sceMcFormat, {0, 0}), 0) << "the same folder once nothing it holds matters";
  EXPECT_TRUE(namesIn(elsewhere).empty());
}

TEST_F(CardCallsTest, SetFileInfoRenamesOnlyWithItsRenameFlag) {
  buildCard();
  constexpr uint32_t kEntry = 0x3000;
  putString(kEntry + 32, "NEW");
  putString(kNameAddress, "/SAVE/DATA");
  // 0x0F sets the four flag bits below the rename flag 0x10, and the name 32 bytes into the record
  // is left unused.
  EXPECT_EQ(mc(sceMcSetFileInfo, {0, 0, kNameAddress, kEntry, 0x0F}), 0);
  EXPECT_TRUE(fs::exists(card / "SAVE" / "DATA"));
  // With the rename flag set, a record address of 0 is refused, and so is the name with a colon
  // below.
  EXPECT_EQ(mc(sceMcSetFileInfo, {0, 0, kNameAddress, 0, 0x10}), -5);
  putString(kEntry + 32, "A:B");
  EXPECT_EQ(mc(sceMcSetFileInfo, {0, 0, kNameAddress, kEntry, 0x10}), -5);
  putString(kEntry + 32, "NEW");
  EXPECT_EQ(mc(sceMcSetFileInfo, {0, 0, kNameAddress, kEntry, 0x10}), 0);
  EXPECT_EQ(readFile(card / "SAVE" / "NEW"), "0123456789");
  EXPECT_EQ(mc(sceMcSetFileInfo, {0, 0, kNameAddress, kEntry, 0x10}), -4) << "the old name is gone";
}

}  // namespace
