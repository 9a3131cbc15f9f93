/*
 * Loads card store records with mcLoadState and checks the store, the card file and its temporary
 * files afterwards. Some records come from mcSaveState; the rest are built by Record, whose
 * bytes() writes the layout through StateWriter, so a test can change one field and leave the
 * others valid. The fixture's card file holds 200 bytes, each equal to its own offset, so a single
 * byte read back tells the position of a handle. A successful load continues the recorded handles
 * on the files on disk; a refused one must change neither the store nor the caller's offset.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/state_writer.h"
#include "tests/persist/card_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace ps2_stubs;

// The defaults describe a plain read handle on port 0. The last three members matter for a write
// alone and are left out of a version 1 record.
struct RecordFile {
  uint32_t handle = 1;
  int32_t port = 0;
  int32_t mode = 1;
  std::string hostPath;
  int64_t position = 0;
  bool atomicWrite = false;
  bool commitOnClose = false;
  std::string tempPath;
};

RecordFile reader(uint32_t handle, const std::string& hostPath, int64_t position = 0) {
  RecordFile file;
  file.handle = handle;
  file.hostPath = hostPath;
  file.position = position;
  return file;
}

// Position is where the next write lands: with 3, writing "xyz" fills bytes 3 to 5 of the restored
// file.
RecordFile writer(uint32_t handle, const std::string& hostPath, int64_t position, const std::string& tempPath) {
  RecordFile file = reader(handle, hostPath, position);
  file.mode = 2;
  file.atomicWrite = true;
  file.commitOnClose = true;
  file.tempPath = tempPath;
  return file;
}

// A store record written field by field, so that each field can be made bad.
struct Record {
  uint32_t version = 2;
  int32_t nextFd = 5;
  // An integer rather than a bool, so that a record can carry 2, which is no valid flag.
  uint8_t pendingByte = 1;
  std::string currentDir = "/SAVE";
  std::vector<RecordFile> files;
  // Added to the written count without any entry behind it: with one file, 1 makes a record that
  // ends an entry early and 32 announces 33 files.
  uint32_t extraFiles = 0;

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    StateWriter writer(out);
    writer.writeValue(version);
    writer.writeValue(nextFd);
    // This 6 and the 42 and 7 below come back as lastCmd, lastResult and cvCursor in the snapshot.
    writer.writeValue(int32_t{6});
    writer.writeValue(pendingByte);
    writer.writeValue(int32_t{42});
    writer.writeValue(int32_t{7});
    // Two pairs of folder and flag follow, port 0 first; the false of the second is what leaves
    // port 1 unformatted.
    writer.writeText(currentDir);
    writer.writeBool(true);
    writer.writeText("/");
    writer.writeBool(false);
    writer.writeCount(files.size() + extraFiles);
    for (const RecordFile& file : files) {
      writer.writeValue(file.handle);
      writer.writeValue(file.port);
      writer.writeValue(file.mode);
      writer.writeText(file.hostPath);
      writer.writeValue(file.position);
      // A version 1 entry ends at its position, so the next one must start right here.
      if (version < 2) continue;
      writer.writeBool(file.atomicWrite);
      writer.writeBool(file.commitOnClose);
      writer.writeText(file.tempPath);
    }
    return out;
  }
};

class CardStoreRecordTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    std::string contents;
    // 200 stays below 256, so no byte value occurs twice and a wrong position cannot read the
    // right byte.
    for (int i = 0; i < 200; ++i) contents.push_back(static_cast<char>(i));
    writeFile(card / "SAVE" / "DATA", contents);
  }
  std::string data() const { return (card / "SAVE" / "DATA").string(); }

  bool load(const std::vector<uint8_t>& record, size_t& offset) {
    return mcLoadState(record.data(), record.size(), offset);
  }
  std::vector<uint8_t> saved() const {
    std::vector<uint8_t> out;
    mcSaveState(out);
    return out;
  }
};

// The record is taken at position 100 and the live handle then moves on to 150, so reading byte
// 100 after the load proves that the position came from the record.
TEST_F(CardStoreRecordTest, ARestoredReaderContinuesAtItsPosition) {
  const int32_t handle = open("/SAVE/DATA", 1);
  ASSERT_EQ(read(handle, 100).size(), 100u);
  const std::vector<uint8_t> record = saved();
  ASSERT_EQ(read(handle, 50).size(), 50u);
  mc(sceMcInit);
  size_t offset = 0;
  ASSERT_TRUE(load(record, offset));
  EXPECT_EQ(offset, record.size());
  EXPECT_EQ(read(handle, 1), std::string(1, static_cast<char>(100)));
  EXPECT_EQ(mcStatusSnapshot().openFiles.size(), 1u);
}

TEST_F(CardStoreRecordTest, VersionOneLoadsItsFilesWithoutTemporaryFiles) {
  Record record;
  record.version = 1;
  record.nextFd = 0;
  record.files = {reader(3, data(), 10)};
  size_t offset = 0;
  ASSERT_TRUE(load(record.bytes(), offset));
  const McStatusSnapshot snapshot = mcStatusSnapshot();
  EXPECT_EQ(snapshot.nextFd, 1) << "a saved handle counter below 1 restarts at 1";
  EXPECT_EQ(snapshot.lastCmd, 6);
  EXPECT_EQ(snapshot.lastResult, 42);
  EXPECT_EQ(snapshot.cvCursor, 7);
  EXPECT_EQ(snapshot.ports[0].currentDir, "/SAVE");
  EXPECT_FALSE(snapshot.ports[1].formatted);
  ASSERT_EQ(snapshot.openFiles.size(), 1u);
  EXPECT_EQ(snapshot.openFiles[0].handle, 3);
  EXPECT_EQ(read(3, 1), std::string(1, static_cast<char>(10)));
  EXPECT_FALSE(mcIsWriteActive());
}

TEST_F(CardStoreRecordTest, BadRecordsLeaveTheStoreUnchanged) {
  const std::string outsideFile = (folder->path() / "elsewhere").string();
  writeFile(outsideFile, "x");
  // Makes card/LINK lead back to the folder above. The path SAVE/DATA/../../LINK/elsewhere then
  // looks as if it stays in the card, yet ends at outsideFile, so comparing path text alone would
  // let it through.
  fs::create_directory_symlink(folder->path(), card / "LINK");
  struct Case {
    const char* label;
    Record record;
  };
  // Starts from a record with one valid reader, so that the change made by a case is the reason
  // for its refusal.
  const auto with = [&](auto change) {
    Record record;
    record.files = {reader(9, data())};
    change(record);
    return record;
  };
  const Case cases[] = {
      {"version 3", with([](Record& r) { r.version = 3; })},
      {"a 1025-byte folder", with([](Record& r) { r.currentDir = "/" + std::string(1024, 'a'); })},
      {"33 files", with([](Record& r) { r.extraFiles = 32; })},
      {"a flag byte of 2", with([](Record& r) { r.pendingByte = 2; })},
      {"a path outside the card", with([&](Record& r) { r.files[0].hostPath = outsideFile; })},
      {"a path through a link out of the card", with([&](Record& r) { r.files[0].hostPath = data() + "/../../LINK/elsewhere"; })},
      {"a temporary file outside the card",
       with([&](Record& r) { r.files[0] = writer(9, data(), 0, outsideFile); })},
      {"port 2", with([](Record& r) { r.files[0].port = 2; })},
      {"one handle twice", with([&](Record& r) { r.files.push_back(r.files[0]); })},
      {"a negative position", with([](Record& r) { r.files[0].position = -1; })},
      {"a missing file", with([&](Record& r) { r.files[0].hostPath = data() + "X"; })},
      {"a short record", with([](Record& r) { r.extraFiles = 1; })},
  };
  // An open handle at position 20 gives the store something to lose; comparing complete saved
  // records shows a partly applied load as well.
  const int32_t handle = open("/SAVE/DATA", 1);
  read(handle, 20);
  const std::vector<uint8_t> before = saved();
  for (const Case& c : cases) {
    size_t offset = 0;
    EXPECT_FALSE(load(c.record.bytes(), offset)) << c.label;
    EXPECT_EQ(offset, 0u) << c.label;
    EXPECT_EQ(saved(), before) << c.label;
  }
  EXPECT_EQ(readFile(outsideFile), "x");
}

// The record names a temporary file that does not exist. The write gets one under this process's
// own name, filled from the card file, and the recorded name is not created.
TEST_F(CardStoreRecordTest, ARestoredWriteGoesOnInATemporaryFileOfItsOwn) {
  const std::string temporary = data() + ".ps2tmp";
  Record record;
  record.files = {writer(4, data(), 3, temporary)};
  size_t offset = 0;
  ASSERT_TRUE(load(record.bytes(), offset));
  EXPECT_EQ(fs::file_size(ownTemporaryOf(data())), 200u) << "a missing temporary file starts as a copy of the card file";
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(mcIsWriteActive());
  mcRemoveTemporariesOfEndedProcesses();
  EXPECT_TRUE(fs::exists(ownTemporaryOf(data()))) << "the restored write holds its temporary file";
  EXPECT_EQ(write(4, "xyz"), 3);
  EXPECT_EQ(fs::file_size(data()), 200u) << "loading commits nothing";
  EXPECT_EQ(close(4), 0);
  const std::string committed = readFile(data());
  // The length is given because the text begins with a zero byte, which would otherwise end it at
  // once.
  EXPECT_EQ(committed.substr(0, 6), std::string("\x00\x01\x02xyz", 6));
  EXPECT_EQ(committed.size(), 200u);
}

// The saved temporary file may be another process's, still being written:
// the restored write reads it and nothing more.
TEST_F(CardStoreRecordTest, ARestoredWriteCopiesTheSavedTemporaryFileAndLeavesIt) {
  const std::string saved = (card / "SAVE" / ("DATA." + std::to_string(::getppid()) + "-0.ps2tmp")).string();
  writeFile(saved, "0123456789");
  Record record;
  // Position 4 in the ten saved digits: "ab" replaces "45", giving "0123ab6789" on the card.
  record.files = {writer(4, data(), 4, saved)};
  size_t offset = 0;
  ASSERT_TRUE(load(record.bytes(), offset));
  EXPECT_EQ(write(4, "ab"), 2);
  EXPECT_EQ(close(4), 0);
  EXPECT_EQ(readFile(data()), "0123ab6789");
  EXPECT_EQ(readFile(saved), "0123456789");
}

// A load drops an open write that its record does not hold, along with the temporary file, and
// keeps one that it does.
TEST_F(CardStoreRecordTest, LoadingDropsOpenWritesItDoesNotContinue) {
  const int32_t handle = open("/SAVE/DATA", 2);
  write(handle, "dropped");
  const fs::path live = ownTemporaryOf(data());
  ASSERT_TRUE(fs::exists(live));
  const std::vector<uint8_t> continuing = saved();

  Record other;
  other.files = {reader(1, data())};
  size_t offset = 0;
  ASSERT_TRUE(load(other.bytes(), offset));
  EXPECT_FALSE(fs::exists(live));
  EXPECT_EQ(fs::file_size(data()), 200u);

  mc(sceMcInit);
  // The handle must be the earlier one, since the continuing record refers to the write by that
  // number.
  ASSERT_EQ(open("/SAVE/DATA", 2), handle);
  write(handle, "kept");
  offset = 0;
  ASSERT_TRUE(load(continuing, offset)) << "the same write, continued";
  EXPECT_EQ(temporariesIn(card / "SAVE").size(), 1u) << "the continued write's copy alone";
  EXPECT_EQ(close(handle), 0);
  EXPECT_TRUE(temporariesIn(card / "SAVE").empty());
  // The record was saved after "dropped", but it holds the path of the temporary file and not its
  // contents, so the bytes now on disk are the ones committed.
  EXPECT_EQ(readFile(data()).substr(0, 4), "kept");
}

}  // namespace
