/*
 * Tests how guest file names become disc sectors and how those sectors are read, with files in a
 * host folder, with an ISO9660 image, or with both. IsoImage writes a small image by hand,
 * including records a directory walk must survive, and DiscTest supplies a temporary disc folder,
 * RAM and registers for the calls. Names are resolved first and registered in a shared index under
 * an LBN, real or made up; reads then go by LBN alone. That index lives as long as the process, so
 * each test starts from an empty one, and a test that changes images has to clear it or save under
 * a new name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cdvd/calls/cd_stubs.h"
#include "cdvd/disc_drive.h"
#include "common/host_paths.h"
#include "kernel/r5900_context.h"
#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

TEST(DiscPaths, NormaliseGuestSpellings) {
  struct Case {
    const char* input;
    const char* normal;
  };
  // The device prefix, outer spaces and a single numeric version go, and backslashes turn into
  // slashes. Case is kept, and a suffix that is not one plain number after one semicolon stays in
  // the name.
  const Case cases[] = {
      {"cdrom0:\\DATA\\FILE.BIN;1", "DATA/FILE.BIN"},
      {"CDROM:/data/file.bin", "data/file.bin"},
      {"  data/file.bin  ", "data/file.bin"},
      {"data/FILE.BIN;A", "data/FILE.BIN;A"},
      {"file.bin;", "file.bin;"},
      {"file.bin;1;2", "file.bin;1;2"},
      {"cdrom0:", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeCdPath(c.input), c.normal) << c.input;
  // The loose key lowers the case and shortens numbers in the file name, so 001 matches 1 and 000
  // becomes 0. Folder names keep their zeros: D007 stays d007.
  EXPECT_EQ(cdLoosePathKeyFromRelative("Data/File001.Bin"), "data/file1.bin");
  EXPECT_EQ(cdLoosePathKeyFromRelative("DATA/FILE1.BIN;1"), "data/file1.bin");
  EXPECT_EQ(cdLoosePathKeyFromRelative("D007/A000;1"), "d007/a0");
  EXPECT_THROW(cdLoosePathKeyFromRelative("cdrom0:"), std::invalid_argument);
}

// A tiny ISO9660 image: DATA/FILE.BIN (3000 bytes at 21), README.TXT (5 bytes
// at 20), a DATA/LOOP folder that points back at the root, an oversized folder
// and a record that runs past its directory; 23 sectors and a partial one.
class IsoImage {
 public:
  IsoImage() : bytes(23 * kCdSectorSize + 100, 0) {
    // The volume descriptor sits in sector 16 and carries the root directory's record at offset
    // 156.
    uint8_t* pvd = sector(16);
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    writeRecord(pvd + 156, 18, kCdSectorSize, 2, std::string(1, '\0'));
    // Each write returns its record's length, so the pointer moves along and the records lie back
    // to back. The names 0 and 1 are ISO9660's entries for the directory itself and its parent.
    uint8_t* root = sector(18);
    root += writeRecord(root, 18, kCdSectorSize, 2, std::string(1, '\0'));
    root += writeRecord(root, 18, kCdSectorSize, 2, std::string(1, '\1'));
    root += writeRecord(root, 19, kCdSectorSize, 2, "DATA");
    root += writeRecord(root, 20, 5, 0, "README.TXT;1");
    // A directory of 5 MiB starting at sector 22, in an image that has only 23 whole sectors.
    root += writeRecord(root, 22, 0x500000, 2, "HUGE");
    uint8_t* data = sector(19);
    data += writeRecord(data, 19, kCdSectorSize, 2, std::string(1, '\0'));
    data += writeRecord(data, 18, kCdSectorSize, 2, std::string(1, '\1'));
    data += writeRecord(data, 21, 3000, 0, "FILE.BIN;1");
    data += writeRecord(data, 18, kCdSectorSize, 2, "LOOP");
    // Its extent lies beyond the image, but the name is still expected in the index.
    data += writeRecord(data, 30, 10, 0, "FAR.BIN;1");
    // Its length runs past the directory's end: the walk stops there.
    data = sector(19) + kCdSectorSize - 40;
    writeRecord(data, 22, 1, 0, "CUT.BIN;1");
    // Raises the length from 42 to 60 at 40 bytes before the sector's end, which is 20 bytes too
    // far.
    data[0] = 60;
    // Has to come after the cut record, whose 42 bytes spill two into the start of this sector.
    std::memcpy(sector(20), "hello", 5);
    for (int i = 0; i < 3000; ++i) sector(21)[i] = static_cast<uint8_t>(i * 7);
  }
  uint8_t* sector(uint32_t lbn) { return bytes.data() + size_t{lbn} * kCdSectorSize; }
  void save(const fs::path& path) const {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> bytes;

  static size_t writeRecord(uint8_t* at, uint32_t extent, uint32_t size, uint8_t flags, const std::string& name) {
    // A record is 33 bytes and the name, padded to an even length: "FILE.BIN;1" gives 33 + 10 + 1
    // = 44, and a one-byte name gives 34 with no padding.
    const size_t length = 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0);
    at[0] = static_cast<uint8_t>(length);
    // ISO9660 stores these numbers in both byte orders. Only the little-endian copies are written
    // here, so the reader must not depend on the others.
    for (int i = 0; i < 4; ++i) {
      at[2 + i] = static_cast<uint8_t>(extent >> (8 * i));
      at[10 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    at[25] = flags;
    at[32] = static_cast<uint8_t>(name.size());
    std::memcpy(at + 33, name.data(), name.size());
    return length;
  }
};

// The folder "cd" is the disc; whatever lies beside it in the temporary folder is outside and must
// stay out of reach.
class DiscTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = temporary.path();
    fs::create_directories(base / "cd" / "Data");
    saved = runtimeIoPathsStorage();
    runtimeIoPathsStorage().cdRoot = base / "cd";
    runtimeIoPathsStorage().cdImage.clear();
    cdDiscIndex() = CdDiscIndex{};
    cdDriveState() = CdDriveState{};
    ram.assign(0x2000000, 0);
  }
  void TearDown() override {
    runtimeIoPathsStorage() = saved;
    cdDiscIndex() = CdDiscIndex{};
    cdDriveState() = CdDriveState{};
  }
  // Creates no folders, so a relative path can use only Data or one the test has made itself.
  void writeHost(const std::string& relative, size_t size, uint8_t fill = 0x5A) {
    std::ofstream(base / "cd" / relative, std::ios::binary) << std::string(size, static_cast<char>(fill));
  }
  void useImage() {
    IsoImage().save(base / "disc.iso");
    runtimeIoPathsStorage().cdImage = base / "disc.iso";
  }
  int64_t call(void (*fn)(uint8_t*, R5900Context*, PS2Runtime*), uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
    ctx.r[4].u64[0] = a0;
    ctx.r[5].u64[0] = a1;
    ctx.r[6].u64[0] = a2;
    fn(ram.data(), &ctx, nullptr);
    return ctx.r[2].s64[0];
  }
  // Puts the name with its terminating zero at 0x800, away from the default result record at
  // 0x1000.
  int64_t search(const std::string& name, uint32_t record = 0x1000) {
    std::memcpy(ram.data() + 0x800, name.c_str(), name.size() + 1);
    return call(ps2_stubs::sceCdSearchFile, record, 0x800);
  }
  uint32_t word(uint32_t address) {
    uint32_t value = 0;
    std::memcpy(&value, ram.data() + address, 4);
    return value;
  }

  TemporaryFolder temporary;
  fs::path base;
  RuntimeIoPaths saved;
  std::vector<uint8_t> ram;
  R5900Context ctx;
};

TEST_F(DiscTest, PseudoLbnsFollowTheOrderOfFirstSearch) {
  writeHost("Data/File001.Bin", 5000);
  writeHost("empty.bin", 0);
  CdRegisteredFile first, second, again;
  ASSERT_TRUE(cdResolveFile("cdrom0:\\DATA\\FILE1.BIN;1", first));
  EXPECT_EQ(first.baseLbn, 0x100000u);
  // 5000 bytes round up to 3 sectors. The next file starts at 0x100004, so one sector is left free
  // between them, and the empty file still takes up one.
  EXPECT_EQ(first.sectors, 3u);
  EXPECT_EQ(first.sizeBytes, 5000u);
  ASSERT_TRUE(cdResolveFile("EMPTY.BIN", second));
  EXPECT_EQ(second.baseLbn, 0x100004u);
  EXPECT_EQ(second.sectors, 1u);
  fs::remove(base / "cd" / "empty.bin");
  // The host file is gone, but the name was registered by the first search and keeps its LBN.
  ASSERT_TRUE(cdResolveFile("empty.bin", again));
  EXPECT_EQ(again.baseLbn, second.baseLbn);
  EXPECT_FALSE(cdResolveFile("missing.bin", again));
  EXPECT_EQ(cdDriveState().lastError, -1);
}

TEST_F(DiscTest, DiscNamesStayInsideTheDiscFolder) {
  fs::create_directories(base / "outside");
  std::ofstream(base / "outside" / "secret.bin") << "s";
  // The links sit inside the disc folder and point out of it, so checking the spelling of a path
  // is not enough; where it leads must be checked too.
  fs::create_symlink(base / "outside" / "secret.bin", base / "cd" / "link.bin");
  fs::create_directory_symlink(base / "outside", base / "cd" / "dirlink");
  CdRegisteredFile file;
  for (const char* name : {"../outside/secret.bin", "cdrom0:\\..\\outside\\secret.bin", "Data/../../outside/secret.bin",
                           "link.bin", "dirlink/secret.bin", "SECRET.BIN"}) {
    EXPECT_FALSE(cdResolveFile(name, file)) << name;
  }
}

TEST_F(DiscTest, ImageSuppliesExtentsAndSizes) {
  useImage();
  // The host copy has 10 bytes while the image says 3000 at sector 21. The search must find the
  // host file but report the image's numbers.
  writeHost("Data/file.bin", 10);
  ASSERT_EQ(search("cdrom0:\\DATA\\FILE.BIN;1"), 1);
  EXPECT_EQ(word(0x1000), 21u);
  EXPECT_EQ(word(0x1004), 3000u);
  EXPECT_STREQ(reinterpret_cast<const char*>(ram.data() + 0x1008), "FILE.BIN");
  EXPECT_EQ(cdDriveState().currentLbn, 21u);

  // In the image only: no search, but reads by LBN still work.
  EXPECT_EQ(search("README.TXT"), 0);
  EXPECT_EQ(call(ps2_stubs::sceCdRead, 20, 1, 0x4000), 1);
  EXPECT_EQ(std::memcmp(ram.data() + 0x4000, "hello", 5), 0);

  const CdDiscIndex& index = cdDiscIndex();
  EXPECT_EQ(index.isoPathIndex.count("data/file.bin"), 1u);
  EXPECT_EQ(index.isoPathIndex.count("data/loop/readme.txt"), 0u);
  EXPECT_EQ(index.isoPathIndex.count("data/far.bin"), 1u);
  EXPECT_EQ(index.isoPathIndex.count("data/cut.bin"), 0u);
  // What remains is readme.txt, data/file.bin and data/far.bin: the loop back to the root and the
  // oversized folder add nothing.
  EXPECT_EQ(index.isoPathIndex.size(), 3u);
}

TEST_F(DiscTest, DamagedImagesLeaveTheIndexEmpty) {
  struct Case {
    const char* name;
    void (*damage)(IsoImage&);
  };
  // Byte 158 is the low byte of the root's extent (156 + 2), so 0xF0 moves the root to sector 240.
  // The short image ends 10 bytes into the descriptor.
  const Case cases[] = {
      {"no descriptor", [](IsoImage& image) { image.sector(16)[0] = 2; }},
      {"root past the end", [](IsoImage& image) { image.sector(16)[158] = 0xF0; }},
      {"short image", [](IsoImage& image) { image.bytes.resize(16 * kCdSectorSize + 10); }},
  };
  for (const Case& c : cases) {
    IsoImage image;
    c.damage(image);
    image.save(base / "bad.iso");
    // Every case saves to the same path, so the index must not carry over from the one before.
    cdDiscIndex() = CdDiscIndex{};
    EXPECT_FALSE(cdIsoLookup(base / "bad.iso", "DATA/FILE.BIN")) << c.name;
    EXPECT_TRUE(cdDiscIndex().isoPathIndex.empty()) << c.name;
  }
}

// Root records end at 190; a 33-byte record holds no room for its 1-byte name.
TEST_F(DiscTest, RecordsWhoseNameLiesOutsideThemAreRefused) {
  IsoImage image;
  // The root's five records take 34 + 34 + 38 + 46 + 38 = 190 bytes.
  uint8_t* at = image.sector(18) + 190;
  const auto nameless = [](uint8_t* record) {
    // Claims a one-byte name in a record that ends right where the name would begin.
    record[0] = 33;
    record[32] = 1;
    return size_t{33};
  };
  at += nameless(at);
  at += IsoImage::writeRecord(at, 20, 5, 0, "ZZ.BIN;1");
  // The last record ends where the directory ends: its name would lie past it.
  at += nameless(at);
  const uint32_t rootSize = static_cast<uint32_t>(at - image.sector(18));
  // Sets the size field of the root record (156 + 10) to 190 + 33 + 42 + 33 = 298, so the
  // directory ends exactly with the last record.
  std::memcpy(image.sector(16) + 166, &rootSize, 4);
  image.save(base / "names.iso");

  ASSERT_TRUE(cdIsoLookup(base / "names.iso", "ZZ.BIN"));
  const CdDiscIndex& index = cdDiscIndex();
  // A reader that took the name from beyond the record would get the next record's length byte,
  // 42, as a one-character name.
  EXPECT_EQ(index.isoPathIndex.count(std::string(1, static_cast<char>(33 + 8 + 1))), 0u);
  EXPECT_EQ(index.isoPathIndex.count("readme.txt"), 1u);
  EXPECT_EQ(index.isoPathIndex.size(), 4u);
}

// A 4 MiB root whose every sector names a file and a 4 MiB directory one
// sector further on: each of those would see nearly the whole root again.
TEST_F(DiscTest, DirectoriesThatOverlapOneAlreadyWalkedAreSkipped) {
  constexpr uint32_t kRootLbn = 18;
  constexpr uint32_t kRootSectors = 2048;
  constexpr uint32_t kDirectorySize = kRootSectors * kCdSectorSize;
  IsoImage image;
  // The last directory starts at sector 2066 and ends with the image, so none can be refused for
  // running past the end; only the overlap remains as a reason.
  image.bytes.assign(size_t{kRootLbn + 2 * kRootSectors} * kCdSectorSize, 0);
  uint8_t* pvd = image.sector(16);
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  IsoImage::writeRecord(pvd + 156, kRootLbn, kDirectorySize, 2, std::string(1, '\0'));
  for (uint32_t i = 0; i < kRootSectors; ++i) {
    uint8_t* at = image.sector(kRootLbn + i);
    // After the two records the sector is zero, so the walk has to go on at the next sector to
    // find all 2048 names.
    at += IsoImage::writeRecord(at, kRootLbn + 1 + i, kDirectorySize, 2, "D" + std::to_string(i));
    IsoImage::writeRecord(at, 20, 5, 0, "F" + std::to_string(i) + ";1");
  }
  image.save(base / "overlap.iso");

  ASSERT_TRUE(cdIsoLookup(base / "overlap.iso", "F7"));
  const CdDiscIndex& index = cdDiscIndex();
  EXPECT_EQ(index.isoPathIndex.size(), kRootSectors);
  // Directory D0 starts at the root's second sector, so walking it would list F1 a second time
  // under d0.
  EXPECT_EQ(index.isoPathIndex.count("d0/f1"), 0u);
}

TEST_F(DiscTest, ReadsByLbn) {
  useImage();
  writeHost("tail.bin", 100, 0x11);
  CdRegisteredFile tail;
  ASSERT_TRUE(cdResolveFile("tail.bin", tail));

  // Count 0 succeeds without reading.
  EXPECT_EQ(call(ps2_stubs::sceCdRead, 7, 0, 0x4000), 1);
  // Even an empty read sets the position, here to 7 + 0.
  EXPECT_EQ(cdDriveState().currentLbn, 7u);

  // Past a registered file's end the bytes are zero.
  std::memset(ram.data() + 0x4000, 0xFF, 2 * kCdSectorSize);
  EXPECT_EQ(call(ps2_stubs::sceCdRead, tail.baseLbn, 2, 0x4000), 1);
  EXPECT_EQ(ram[0x4000 + 99], 0x11);
  EXPECT_EQ(ram[0x4000 + 100], 0);
  EXPECT_EQ(ram[0x4000 + 2 * kCdSectorSize - 1], 0);

  // Near the end of main RAM only the bytes up to its end are written.
  EXPECT_EQ(call(ps2_stubs::sceCdRead, 21, 2, 0x81FFFF00), 1);
  EXPECT_EQ(ram[0x1FFFF00 + 1], 7);

  // The trailing partial sector is outside the image.
  std::memset(ram.data() + 0x8000, 0xFF, 16);
  // Sectors 22 and 23 are asked for and only 22 is whole. The read fails as a unit and clears the
  // buffer instead of delivering the first sector.
  EXPECT_EQ(call(ps2_stubs::sceCdRead, 22, 2, 0x8000), 0);
  EXPECT_EQ(ram[0x8000], 0);
  EXPECT_EQ(call(ps2_stubs::sceCdGetError, 0), -1);
  // The error is sign-extended over the full 64-bit register.
  EXPECT_EQ(ctx.r[2].u64[0], ~uint64_t{0});
  EXPECT_EQ(call(ps2_stubs::sceCdRead, 22, 1, 0x8000), 1);
}

TEST_F(DiscTest, UnknownLbnRetriesOtherArgumentOrders) {
  useImage();
  // Buffer, count and LBN swapped: (a0 buffer, a1 count, a2 LBN).
  EXPECT_EQ(call(ps2_stubs::sceCdRead, 0x4000, 1, 20), 1);
  EXPECT_EQ(std::memcmp(ram.data() + 0x4000, "hello", 5), 0);
  EXPECT_EQ(cdDriveState().currentLbn, 21u);
  EXPECT_EQ(call(ps2_stubs::sceCdRead, 0x7000000, 0x9000000, 0x8000000), 0);
}

TEST_F(DiscTest, KnownLbnThatFailsIsNotRetried) {
  writeHost("gone.bin", 4096, 0x22);
  CdRegisteredFile gone;
  ASSERT_TRUE(cdResolveFile("gone.bin", gone));
  // The LBN stays registered while its file is gone, so the failure lies in reading and not in the
  // order of the arguments. The buffer is cleared and the position does not move.
  fs::remove(base / "cd" / "gone.bin");
  std::memset(ram.data() + 0x4000, 0xFF, kCdSectorSize);
  EXPECT_EQ(call(ps2_stubs::sceCdRead, gone.baseLbn, 1, 0x4000), 0);
  EXPECT_EQ(ram[0x4000], 0);
  EXPECT_EQ(cdDriveState().currentLbn, 0u);
}

TEST_F(DiscTest, DriveCalls) {
  EXPECT_EQ(call(ps2_stubs::sceCdStatus, 0), 0);
  EXPECT_EQ(call(ps2_stubs::sceCdInit, 0), 1);
  EXPECT_EQ(call(ps2_stubs::sceCdStatus, 0), 6);
  EXPECT_EQ(call(ps2_stubs::sceCdDiskReady, 0), 2);
  EXPECT_EQ(call(ps2_stubs::sceCdMmode, 2), 1);
  EXPECT_EQ(cdDriveState().mediaMode, 2u);
  EXPECT_EQ(search(""), 0);
  EXPECT_EQ(search("cdrom0:"), 0);
  EXPECT_EQ(cdDriveState().lastError, -1);
  writeHost("a.bin", 1);
  // A record address past the end of main RAM is refused.
  EXPECT_EQ(search("a.bin", 0x01FFFFF0), 0);
  EXPECT_EQ(search("a.bin"), 1);
}

TEST(GuestStrings, SanitisedForLog) {
  // The tab is kept, while the control byte, DEL and the byte above ASCII each become a dot.
  EXPECT_EQ(sanitizeForLog(std::string("a\tb\x01\x7F\xC3", 6)), "a\tb...");
}

}  // namespace
