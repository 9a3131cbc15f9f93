/*
 * Saves the state of the emulated disc drive to bytes, loads it back, and feeds the loader
 * hand-built records at and beyond its limits. The drive, the file index, the stream and the movie
 * feed are process-wide objects reached through accessor functions, so the fixture clears them
 * around each test. The record function writes the byte layout the loader expects, independently
 * of cdSaveState. A refused load must leave both the state and the caller's offset as they were.
 */
#include "cdvd/calls/disc_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdvd/calls/disc_stream.h"
#include "cdvd/disc_drive.h"
#include "common/host_paths.h"

namespace {

// The tests create no /disc folder: the host paths in a record are judged against cdRoot as paths,
// and a file need not exist to be loaded.
class DiscStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAll();
    saved = runtimeIoPathsStorage();
    runtimeIoPathsStorage().cdRoot = "/disc";
  }
  void TearDown() override {
    resetAll();
    runtimeIoPathsStorage() = saved;
  }
  // The accessors return references, so each assignment replaces the shared object itself.
  static void resetAll() {
    cdDiscIndex() = CdDiscIndex{};
    cdDriveState() = CdDriveState{};
    cdStreamState() = CdStreamState{};
    cdPssFeed() = CdPssFeed{};
  }
  RuntimeIoPaths saved;
};

// Lowest byte first: 0x100010 becomes 10 00 10 00.
void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A record header with `count` files of the given key and path lengths (or
// host path), followed by a stream part that is zero but for the rate.
std::vector<uint8_t> record(uint32_t count, size_t keyLength = 1, size_t pathLength = 1, uint8_t flag = 1,
                            const std::string& path = "", uint32_t rate = 2700) {
  std::vector<uint8_t> out;
  put32(out, 1);
  out.push_back(flag);
  for (int i = 0; i < 5; ++i) put32(out, 0);
  put32(out, count);
  for (uint32_t i = 0; i < count; ++i) {
    // The index in front keeps the keys distinct. Padding applies only to lengths above 8, so
    // keyLength 4096 gives "0" and 4095 letters, while the default of 1 gives just the number, up
    // to five digits for 65535.
    const std::string key = std::to_string(i) + std::string(keyLength > 8 ? keyLength - std::to_string(i).size() : 0, 'k');
    put32(out, static_cast<uint32_t>(key.size()));
    out.insert(out.end(), key.begin(), key.end());
    // A given path replaces the filler, and pathLength then has no effect.
    const std::string hostPath = path.empty() ? std::string(pathLength, 'p') : path;
    put32(out, static_cast<uint32_t>(hostPath.size()));
    out.insert(out.end(), hostPath.begin(), hostPath.end());
    for (int j = 0; j < 3; ++j) put32(out, i);
  }
  out.insert(out.end(), 15, 0);
  put32(out, rate);
  out.insert(out.end(), 32, 0);
  return out;
}

TEST_F(DiscStateTest, SaveAndLoadRestoreTheDriveExactly) {
  CdDriveState& drive = cdDriveState();
  drive.initialized = true;
  drive.lastError = -1;
  drive.mediaMode = 2;
  drive.currentLbn = 0x100010;
  drive.imageSizeValid = true;
  drive.imageSize = 4096;
  cdDiscIndex().nextPseudoLbn = 0x100020;
  cdDiscIndex().registeredFiles["data/a.bin"] = {L"/disc/data/a.bin", 5000, 0x100000, 3};
  cdDiscIndex().registeredFiles["b.pss"] = {L"/disc/b.pss", 100, 0x100004, 1};
  CdStreamState& stream = cdStreamState();
  stream.active = true;
  stream.streamEndLbn = 0x100005;
  stream.producedSectors = 45;
  stream.consumedSectors = 32;
  stream.tickRemainder = 2700;
  stream.lastTick = 99;
  // The byte already in the buffer shows that saving appends; the load therefore starts at offset
  // 1 and must end exactly at the buffer's size.
  std::vector<uint8_t> saved{0xEE};
  cdSaveState(saved);
  const CdStatusSnapshot before = cdGetStatusSnapshot();

  // Clears everything the load has to bring back, so no value can pass just because it was still
  // there.
  cdDiscIndex() = CdDiscIndex{};
  cdDriveState() = CdDriveState{};
  cdStreamState() = CdStreamState{};
  cdPssFeed().active = true;
  size_t offset = 1;
  ASSERT_TRUE(cdLoadState(saved.data(), saved.size(), offset));
  EXPECT_FALSE(cdPssFeed().active) << "a load ends the movie feed";
  EXPECT_EQ(offset, saved.size());
  const CdStatusSnapshot after = cdGetStatusSnapshot();
  EXPECT_EQ(after.currentLbn, before.currentLbn);
  EXPECT_EQ(after.lastError, -1);
  EXPECT_EQ(after.streamEndLbn, 0x100005u);
  EXPECT_EQ(after.nextPseudoLbn, 0x100020u);
  ASSERT_EQ(after.registeredFiles.size(), 2u);
  // "b.pss" would come first by key; the order seen here agrees with the base LBNs, 0x100000
  // before 0x100004.
  EXPECT_EQ(after.registeredFiles[0].key, "data/a.bin");
  EXPECT_EQ(after.registeredFiles[1].baseLbn, 0x100004u);
  EXPECT_EQ(after.registeredFiles[1].hostPath, L"/disc/b.pss");
  // The image size was valid when saved, yet it is not valid after a load.
  EXPECT_FALSE(after.imageSizeValid);
  EXPECT_EQ(cdStreamState().producedSectors, 45u);
  EXPECT_EQ(cdStreamState().tickRemainder, 2700u);
  EXPECT_EQ(cdStreamState().lastTick, 99u);
  EXPECT_TRUE(cdStreamState().active);
}

TEST_F(DiscStateTest, BoundsOfTheRecord) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool loads;
  };
  // The limits are inclusive: 65536 files and keys of 4096 bytes still load. The filler host path
  // "p" is relative and accepted, whereas a path that leaves the disc folder once its ".." parts
  // are resolved is refused, as is one that resolves to the folder itself.
  const Case cases[] = {
      {"no files", record(0), true},
      {"65536 files", record(0x10000), true},
      {"65537 files", record(0x10001), false},
      {"key of 4096", record(1, 4096), true},
      {"key of 4097", record(1, 4097), false},
      {"path of 4097", record(1, 1, 4097), false},
      {"flag of 2", record(0, 1, 1, 2), false},
      {"rate 0: a parked read would never end", record(0, 1, 1, 1, "", 0), false},
      {"path inside the disc folder", record(1, 1, 1, 1, "/disc/data/x.bin"), true},
      {"path outside the disc folder", record(1, 1, 1, 1, "/etc/passwd"), false},
      {"path climbing out", record(1, 1, 1, 1, "data/../../etc/passwd"), false},
      {"path naming the disc folder", record(1, 1, 1, 1, "/disc/data/.."), false},
      {"path that is no text", record(1, 1, 1, 1, "/disc/\xff\xfe"), false},
  };
  for (const Case& c : cases) {
    // Set anew for every case, because a load that succeeds replaces both; a refused one must
    // leave them in place.
    cdDiscIndex().registeredFiles["keep"] = {L"/keep", 1, 7, 1};
    cdDriveState().currentLbn = 1234;
    size_t offset = 0;
    EXPECT_EQ(cdLoadState(c.data.data(), c.data.size(), offset), c.loads) << c.name;
    if (c.loads) {
      EXPECT_EQ(offset, c.data.size()) << c.name;
      EXPECT_EQ(cdDriveState().currentLbn, 0u) << c.name;
    } else {
      EXPECT_EQ(offset, 0u) << c.name;
      EXPECT_EQ(cdDriveState().currentLbn, 1234u) << c.name;
      EXPECT_EQ(cdDiscIndex().registeredFiles.count("keep"), 1u) << c.name;
    }
  }
  // This record is 124 bytes long: 29 up to the count, 22 for each of the two files and 51 for the
  // stream part. Every prefix tried, from 0 to 119 bytes, must be refused.
  const std::vector<uint8_t> whole = record(2);
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    size_t offset = 0;
    EXPECT_FALSE(cdLoadState(whole.data(), cut, offset)) << cut;
  }
  // The offset lies past the size, where an unsigned size minus offset would wrap to a huge
  // remainder.
  size_t beyond = 5;
  EXPECT_FALSE(cdLoadState(whole.data(), 4, beyond));
}

}  // namespace
