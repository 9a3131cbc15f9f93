/*
 * Tests the cdvdman module at two levels. CdvdmanTest calls its exports directly and reads the
 * results from IOP memory, over a disc folder or an xorriso image made from it;
 * CdvdmanCallbackTest sends the calls through import stubs in a whole emulator, whose clock then
 * decides when a queued callback runs. A read leaves an error code and, if a callback is set, a
 * pending call behind it, so many checks depend on the call made just before.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fake_iop_host.h"
#include "iop/iop_cdvdman.h"
#include "iop/iop_emulator_impl.h"
#include "iop/iso9660_layout.h"
#include "iso_tools.h"
#include "library_call.h"
#include "r3000_words.h"
#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

using namespace zuno::iop;

constexpr uint32_t kRecord = 0x1000;
constexpr uint32_t kName = 0x1100;
constexpr uint32_t kBuffer = 0x10000;
constexpr uint32_t kParameter = 0x1200;
constexpr uint16_t kInit = 4;
constexpr uint16_t kRead = 6;
constexpr uint16_t kSeek = 7;
constexpr uint16_t kGetError = 8;
constexpr uint16_t kSearchFile = 10;
constexpr uint16_t kCallback = 37;
constexpr uint16_t kSystemControl = 50;
// Twenty characters, so the record's 16-byte name field cuts it after the P.
constexpr const char* kLongName = "ABCDEFGHIJKLMNOP.IRX";

// A disc folder in upper case, as an image made from it names its files.
class CdvdmanTest : public ::testing::Test {
 protected:
  // Only the folder path is set, so the module works from the folder until a test calls useImage.
  CdvdmanTest() {
    fs::create_directories(disc / "MODULES");
    writeFile("SYSTEM.CNF", 40);
    writeFile(std::string("MODULES/") + kLongName, 5000);
    host.paths[IopHostPathKind::cdRoot] = disc.string();
  }

  void writeFile(const std::string& relative, size_t size) {
    std::ofstream file(disc / relative, std::ios::binary);
    for (size_t i = 0; i < size; ++i) file.put(static_cast<char>(i * 5 + 1));
  }
  // The image holds the folder as it is at this moment; files written later exist in the folder
  // alone.
  void useImage() {
    ASSERT_TRUE(makeIsoImage(disc, image));
    host.paths[IopHostPathKind::cdImage] = image.string();
  }
  uint32_t call(IopCdvdman& module, uint16_t exportNumber, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
    IopCpuState cpu = libraryCall(a0, a1, a2);
    EXPECT_TRUE(module.handleExport(exportNumber, cpu)) << exportNumber;
    return cpu.gpr[kV0];
  }
  // Clears the record first, so that fields left by an earlier search cannot pass for new ones.
  uint32_t search(const std::string& name) {
    memory.writeBlock(kName, name.c_str(), name.size() + 1);
    memory.zeroBlock(kRecord, 32);
    return call(cdvdman, kSearchFile, kRecord, kName);
  }

  // Members are built in this order: threads takes memory, and cdvdman takes host, memory and
  // threads, so they must stay ahead of it.
  TemporaryFolder folder;
  const fs::path disc = folder / "disc";
  const fs::path image = folder / "disc.iso";
  FakeIopHost host;
  IopMemory memory;
  IopThreadManager threads{memory};
  IopCdvdman cdvdman{host, memory, threads};
};

TEST_F(CdvdmanTest, SearchesOnAnImageAndOnItsFolderWriteTheFileRecord) {
  for (const bool withImage : {false, true}) {
    SCOPED_TRACE(withImage ? "image" : "folder");
    if (withImage) useImage();
    std::map<std::string, IsoReportedFile> reported = withImage ? reportIsoFiles(image) : std::map<std::string, IsoReportedFile>{};
    // Gives the expected extent: from xorriso's report in the image pass, from the module's own
    // virtual disc nodes in the folder pass. A name that no node carries gives zeros.
    const auto extentOf = [&](const std::string& path, const std::string& isoName) -> std::pair<uint32_t, uint32_t> {
      if (withImage) return {reported.at(path).lba, static_cast<uint32_t>(reported.at(path).size)};
      for (const VirtualDiscNode& node : cdvdman.virtualDisc().nodes()) {
        if (node.isoName == isoName) return {node.lsn, node.size};
      }
      return {0, 0};
    };
    ASSERT_EQ(search("cdrom0:\\SYSTEM.CNF;1"), 1u);
    EXPECT_EQ(std::make_pair(memory.read32(kRecord), memory.read32(kRecord + 4)), extentOf("/SYSTEM.CNF", "SYSTEM.CNF;1"));
    EXPECT_EQ(memory.readString(kRecord + 8, 16), "SYSTEM.CNF");
    EXPECT_EQ(memory.read8(kRecord + 24), 0);

    ASSERT_EQ(search(std::string("cdrom0:\\modules\\") + kLongName + ";1"), 1u);
    EXPECT_EQ(memory.read32(kRecord + 4), 5000u);
    EXPECT_EQ(memory.readString(kRecord + 8, 16), std::string(kLongName, 16)) << "16 bytes, no terminator";
    EXPECT_EQ(memory.read8(kRecord + 24), 0);

    ASSERT_EQ(search("cdrom0:\\"), 1u);
    uint8_t descriptor[2048];
    // Sector 16 holds the ISO 9660 primary volume descriptor. Its root directory record starts at
    // byte 156, with the little-endian extent 2 bytes in and the length 10 bytes in, hence 158 and
    // 166.
    ASSERT_TRUE(cdvdman.readSectors(16, 1, kBuffer));
    memory.readBlock(kBuffer, descriptor, sizeof descriptor);
    EXPECT_EQ(memory.read32(kRecord), readIsoLe32(descriptor + 158)) << "the root's extent";
    EXPECT_EQ(memory.read32(kRecord + 4), readIsoLe32(descriptor + 166));
    EXPECT_EQ(memory.read8(kRecord + 8), 0) << "an empty name";
    // The value 2 is the directory flag of ISO 9660; the files above have 0 here.
    EXPECT_EQ(memory.read8(kRecord + 24), 2);

    for (const char* missing : {"cdrom0:\\NOPE.BIN;1", "cdrom0:\\..\\SYSTEM.CNF", "cdrom0:\\SYSTEM.CNF\\X"}) {
      // A marker in the first word shows whether a failed search touched the record.
      memory.write32(kRecord, 0xEEEE);
      memory.writeBlock(kName, missing, std::strlen(missing) + 1);
      EXPECT_EQ(call(cdvdman, kSearchFile, kRecord, kName), 0u) << missing;
      EXPECT_EQ(memory.read32(kRecord), 0xEEEEu) << "nothing written for " << missing;
    }
    EXPECT_EQ(call(cdvdman, kSearchFile, 0, kName), 0u);
    cdvdman.reset();
  }
}

TEST_F(CdvdmanTest, ReadsCheckTheirWholeRangeBeforeReadingAnything) {
  // The marker sits in the last sector of the 2 MB RAM, where a read that copied before checking
  // its range would overwrite it.
  memory.write32(0x1FF800, 0xEEEE);
  ::testing::internal::CaptureStderr();
  // 0x1FF801 + 2048 is 0x200001, one byte past RAM.
  EXPECT_EQ(call(cdvdman, kRead, 16, 1, 0x1FF801), 0u);
  EXPECT_EQ(call(cdvdman, kGetError, 0), kCdErrorRead);
  // 0x80000000 sectors of 2048 bytes are 2^42 bytes, which is 0 in 32 bits and would look like an
  // empty read.
  EXPECT_EQ(call(cdvdman, kRead, 0, 0x80000000, 0), 0u) << "a count whose byte size wraps in 32 bits";
  // 0x201 sectors are 0x100800 bytes, which end 0x800 past RAM when they start at 0x100000.
  EXPECT_EQ(call(cdvdman, kRead, 0, 0x201, 0x100000), 0u);
  EXPECT_EQ(memory.read32(0x1FF800), 0xEEEEu);
  EXPECT_EQ(call(cdvdman, kRead, 16, 0, 0x1FF801), 1u) << "no sectors: nothing to check";
  EXPECT_EQ(call(cdvdman, kGetError, 0), 0u);
  EXPECT_EQ(memory.read32(0x1FF800), 0xEEEEu);
  EXPECT_EQ(call(cdvdman, kRead, 16, 1, 0x1FF800), 1u) << "the last sector of RAM";
  // The second byte of sector 16 is the C of the descriptor's CD001 identifier.
  EXPECT_EQ(memory.read8(0x1FF801), 'C');
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "range failures write no line";
}

TEST_F(CdvdmanTest, WithAnImageTheImageAloneServesSectors) {
  useImage();
  const std::vector<uint8_t> bytes = fileBytes(image);
  const uint32_t sectors = static_cast<uint32_t>(bytes.size() / 2048);
  ASSERT_EQ(call(cdvdman, kRead, sectors - 1, 1, kBuffer), 1u);
  std::vector<uint8_t> read(2048);
  memory.readBlock(kBuffer, read.data(), read.size());
  EXPECT_TRUE(std::equal(read.begin(), read.end(), bytes.end() - 2048));

  ::testing::internal::CaptureStderr();
  // The first of the two sectors exists, yet the whole read fails.
  EXPECT_EQ(call(cdvdman, kRead, sectors - 1, 2, kBuffer), 0u) << "the folder does not fill in past the image's end";
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(call(cdvdman, kGetError, 0), kCdErrorRead);
  // The handle is 1 because FakeIopHost counts handles from 1 and the image is the first file
  // opened.
  EXPECT_EQ(line, "[iop_cdvd:read-fail] lsn=" + std::to_string(sectors - 1) + " sectors=2 dst=0x10000 img='" +
                      image.string() + "' handle=1 read=0\n");
  EXPECT_TRUE(cdvdman.virtualDisc().nodes().empty()) << "no virtual disc was built";

  writeFile("FOLDER.ONLY", 10);
  EXPECT_EQ(search("cdrom0:\\FOLDER.ONLY;1"), 0u) << "nor does it answer searches";
}

TEST_F(CdvdmanTest, RepeatedReadFailuresPrintTheCapAndOneLineMore) {
  useImage();
  const uint32_t pastTheEnd = static_cast<uint32_t>(fileBytes(image).size() / 2048);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(call(cdvdman, kRead, pastTheEnd, 1, kBuffer), 0u);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  for (size_t start = 0, end = 0; (end = printed.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(printed.substr(start, end - start));
  }
  // The 1000 failures give 32 lines and a closing notice, 33 in all.
  ASSERT_EQ(lines.size(), kRepeatedReadFailLines + 1);
  for (size_t i = 0; i < kRepeatedReadFailLines; ++i) EXPECT_TRUE(lines[i].starts_with("[iop_cdvd:read-fail] lsn="));
  EXPECT_EQ(lines.back(), "[iop_cdvd:read-fail] 32 lines printed; further ones are suppressed");
  EXPECT_EQ(call(cdvdman, kGetError, 0), kCdErrorRead) << "a read past the cap fails as before";
}

TEST_F(CdvdmanTest, SystemControlCodesAndFixedAnswers) {
  memory.write8(kParameter + 0x10, 0x30);
  memory.write32(kParameter + 0x20, 0xABCD);
  // The rows run in order and share state: code -2 sets the error byte to the 0x30 found at its
  // parameter, which kGetError then returns and codes 2, -1 and 0 store at theirs.
  const struct {
    uint16_t exportNumber;
    uint32_t a0;
    uint32_t a1;
    uint32_t v0;
  } rows[] = {
      {5, 0, 0, 1},       {11, 0, 0, 0},          {12, 0, 0, 0x14},
      {13, 0, 0, 2},      {28, 0, 0, 10},         {75, 7, 0, 1},
      {50, static_cast<uint32_t>(-17), 0, 5000},  {50, static_cast<uint32_t>(-15), 0, 15000},
      {50, static_cast<uint32_t>(-9), 0, 550},    {50, 99, 0, 0},
      {50, static_cast<uint32_t>(-23), kParameter + 0x20, 0xABCD},
      {50, static_cast<uint32_t>(-18), kParameter + 0x20, 0},
      {50, static_cast<uint32_t>(-2), kParameter + 0x10, 0x30},
      {kGetError, 0, 0, 0x30},
      {50, 2, kParameter, 2},
      {50, static_cast<uint32_t>(-1), kParameter + 4, 2},
      {50, 0, kParameter + 8, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(call(cdvdman, row.exportNumber, row.a0, row.a1), row.v0) << row.exportNumber << " " << int32_t(row.a0);
  }
  for (const uint32_t written : {kParameter, kParameter + 4, kParameter + 8}) {
    EXPECT_EQ(memory.read32(written), 0x30u) << "the error byte as a word";
  }
  // Export 9 is one the module does not take, which handleExport reports by returning false.
  IopCpuState cpu = libraryCall(0);
  EXPECT_FALSE(cdvdman.handleExport(9, cpu));
}

TEST_F(CdvdmanTest, ASaveKeepsThePendingCallbackAndDropsTheDisc) {
  // Set before the read, since the read is what queues the callback.
  call(cdvdman, kCallback, 0x2000);
  ASSERT_EQ(call(cdvdman, kRead, 21, 1, kBuffer), 1u);
  const std::vector<VirtualDiscNode> built = cdvdman.virtualDisc().nodes();
  ASSERT_FALSE(built.empty());
  std::vector<uint8_t> record;
  cdvdman.saveState(record);

  IopCdvdman restored(host, memory, threads);
  size_t cursor = 0;
  ASSERT_TRUE(restored.loadState(record.data(), record.size(), cursor));
  EXPECT_EQ(cursor, record.size());
  const IopCdPendingCallback pending = restored.takePendingCallback();
  EXPECT_TRUE(pending.pending);
  EXPECT_EQ(pending.function, 0x2000u);
  EXPECT_EQ(pending.gp, kCallerGp);
  EXPECT_EQ(pending.argument, 1u);

  // Loading into a module that has already built its disc must drop it; the next read builds it
  // again, and each node must get the same sector as before.
  cursor = 0;
  ASSERT_TRUE(cdvdman.loadState(record.data(), record.size(), cursor));
  EXPECT_TRUE(cdvdman.virtualDisc().nodes().empty()) << "the load drops the disc";
  ASSERT_EQ(call(cdvdman, kRead, 21, 1, kBuffer), 1u);
  ASSERT_EQ(cdvdman.virtualDisc().nodes().size(), built.size());
  for (size_t i = 0; i < built.size(); ++i) EXPECT_EQ(cdvdman.virtualDisc().nodes()[i].lsn, built[i].lsn);

  // A record whose first byte is changed to 2, and one cut to 10 bytes, are both refused.
  record[0] = 2;
  cursor = 0;
  EXPECT_FALSE(restored.loadState(record.data(), record.size(), cursor));
  EXPECT_FALSE(restored.loadState(record.data(), 10, cursor));
}

// The module inside the emulator, whose dispatch runs the callback.
class CdvdmanCallbackTest : public CdvdmanTest {
 protected:
  // The emulator has its own memory and threads, apart from the fixture's; only host is shared, so
  // the inherited call and search do not reach it.
  CdvdmanCallbackTest() {
    // The callback stores its argument and gp.
    const uint32_t words[] = {r3000::sw(kA0, 0x3000, 0), r3000::sw(kGp, 0x3004, 0), kImportStubReturn, r3000::nop()};
    emulator->memory.writeBlock(kCallbackCode, words, sizeof words);
  }
  // A call of the import as a module makes it: through its stub, inside a run.
  uint32_t dispatch(uint16_t exportNumber, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
    // Stubs stand 32 bytes apart and each table takes 28, 20 before the stub and 8 for it, so they
    // do not overlap: export 37 lies at 0x8000 + 0x4A0 = 0x84A0.
    const uint32_t stub = kStubs + exportNumber * 0x20;
    emulator->memory.write32(stub - 20, 0x41E00000);
    emulator->memory.write16(stub - 12, 0x0101);
    emulator->memory.writeBlock(stub - 8, "cdvdman", 8);
    emulator->memory.write32(stub, kImportStubReturn);
    emulator->memory.write32(stub + 4, kImportStubExport | exportNumber);
    IopCpuState cpu = libraryCall(a0, a1, a2);
    cpu.pc = stub;
    // Returning to this sentinel address ends the run.
    cpu.gpr[kRa] = kIopCallReturnAddress;
    callClock = emulator->clock;
    emulator->runCpu(cpu, 16);
    return cpu.gpr[kV0];
  }
  uint32_t flagBits(int32_t flag) {
    // Export 13 writes the flag's status at kParameter; the word 8 bytes in holds its current
    // bits.
    IopCpuState cpu = libraryCall(static_cast<uint32_t>(flag), kParameter);
    emulator->threads.handleThevent(13, cpu);
    return emulator->memory.read32(kParameter + 8);
  }
  // The argument the queued callback stored once run, 0 when none was
  // queued; it falls due 128 IOP cycles after the call.
  uint32_t runDelay() {
    emulator->memory.write32(0x3000, 0);
    if (emulator->timedCallbacks.empty()) return 0;
    EXPECT_EQ(emulator->timedCallbacks.begin()->first, callClock + 128);
    // The call itself may have moved the clock, so the advance is measured from callClock. It
    // stops one cycle short of the due time, and the next 2 cycles step over it.
    emulator->advanceIopCycles(callClock + 127 - emulator->clock);
    EXPECT_EQ(emulator->memory.read32(0x3000), 0u) << "not before 128 cycles";
    emulator->advanceIopCycles(2);
    return emulator->memory.read32(0x3000);
  }

  static constexpr uint32_t kCallbackCode = 0x2000;
  static constexpr uint32_t kStubs = 0x8000;
  uint64_t callClock = 0;
  std::unique_ptr<detail::IopEmulator::Impl> emulator = std::make_unique<detail::IopEmulator::Impl>(host);
};

TEST_F(CdvdmanCallbackTest, TheCallbackRuns128CyclesAfterARead) {
  EXPECT_EQ(dispatch(kCallback, kCallbackCode), 0u);
  EXPECT_EQ(dispatch(kCallback, kCallbackCode), kCallbackCode) << "the previous callback";
  ASSERT_EQ(dispatch(kRead, 16, 1, kBuffer), 1u);
  EXPECT_EQ(runDelay(), 1u);
  EXPECT_EQ(emulator->memory.read32(0x3004), kCallerGp);
  dispatch(kSeek, 30);
  EXPECT_EQ(runDelay(), 4u) << "a seek says 4";

  dispatch(kInit, 5);
  ASSERT_EQ(dispatch(kRead, 16, 1, kBuffer), 1u);
  EXPECT_EQ(runDelay(), 1u) << "sceCdInit(5) keeps the callback";
  dispatch(kInit, 0);
  ASSERT_EQ(dispatch(kRead, 16, 1, kBuffer), 1u);
  EXPECT_EQ(runDelay(), 0u) << "sceCdInit(0) drops it";
  EXPECT_EQ(dispatch(kRead, 16, 1, 0x1FFFFF), 0u);
}

TEST_F(CdvdmanCallbackTest, TheEventFlagIsSetAgainAfterEachReadAndSeek) {
  const auto flag = static_cast<int32_t>(dispatch(kSystemControl, static_cast<uint32_t>(-11)));
  EXPECT_GT(flag, 0);
  EXPECT_EQ(dispatch(kSystemControl, static_cast<uint32_t>(-11)), static_cast<uint32_t>(flag));
  EXPECT_EQ(flagBits(flag), kCdCompletionBits);
  for (const uint16_t exportNumber : {kRead, kSeek}) {
    // The flag starts set, so it is cleared first; otherwise the check after the call would pass
    // without the call setting anything.
    IopCpuState clear = libraryCall(static_cast<uint32_t>(flag), 0);
    emulator->threads.handleThevent(8, clear);
    ASSERT_EQ(flagBits(flag), 0u);
    dispatch(exportNumber, 16, 1, kBuffer);
    EXPECT_EQ(flagBits(flag), kCdCompletionBits) << exportNumber;
  }
}

}  // namespace
