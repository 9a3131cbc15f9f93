/*
 * Drives the file and device manager through its numbered exports, with a fake host supplying
 * files and a recorder standing in for guest driver code. Paths and buffers are placed in IOP
 * memory first, then passed by address, and results come back as signed numbers with -1 for
 * failure. The tests follow descriptors through open, read, seek, close and reset, then cover disc
 * path lookup, driver registration, device control and saved state. Descriptor numbers depend on
 * the order of opens within a test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fake_iop_host.h"
#include "iop/iop_ioman.h"
#include "library_call.h"
#include "recording_executor.h"
#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

using namespace zuno::iop;

constexpr uint32_t kPath = 0x1000;
constexpr uint32_t kBuffer = 0x10000;
constexpr uint16_t kOpen = 4;
constexpr uint16_t kClose = 5;
constexpr uint16_t kRead = 6;
constexpr uint16_t kWrite = 7;
constexpr uint16_t kSeek = 8;
constexpr uint16_t kAddDrv = 20;
constexpr uint16_t kDelDrv = 21;
constexpr uint16_t kDevctl = 29;

// The bytes run 1, 14, 27 and so on modulo 256; as 13 is odd, all 256 values occur before the run
// repeats.
std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  return bytes;
}

class IomanTest : public ::testing::Test {
 protected:
  IomanTest() {
    host.files["host0:file.bin"] = pattern(0x1000);
    host.files["host0:other.bin"] = pattern(10);
  }

  int32_t call(uint16_t exportNumber, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
    IopCpuState cpu = libraryCall(a0, a1, a2);
    EXPECT_TRUE(ioman->handleExport(exportNumber, cpu, executor));
    return static_cast<int32_t>(cpu.gpr[kV0]);
  }
  // The terminating zero is written too, and each call overwrites the previous path at kPath.
  int32_t open(const std::string& path) {
    EXPECT_TRUE(memory.writeBlock(kPath, path.c_str(), path.size() + 1));
    return call(kOpen, kPath);
  }
  // Builds a device record in guest memory: the name pointer at offset 0 and the operations
  // pointer at 16, with init and deinit as the first two operations. The name has 0x40 bytes
  // before the operations table begins, and the whole takes 0x88 bytes, so records placed 0x100
  // apart do not overlap.
  uint32_t placeDriver(uint32_t device, const char* name, uint32_t init, uint32_t deinit) {
    const uint32_t nameAddress = device + 0x40;
    const uint32_t operations = device + 0x80;
    memory.writeBlock(nameAddress, name, std::strlen(name) + 1);
    memory.write32(device, nameAddress);
    memory.write32(device + 16, operations);
    memory.write32(operations, init);
    memory.write32(operations + 4, deinit);
    return device;
  }

  FakeIopHost host;
  IopMemory memory;
  RecordingExecutor executor;
  // Held by pointer so that a test can swap in a fresh manager while host, memory and executor
  // stay.
  std::unique_ptr<IopIoman> ioman = std::make_unique<IopIoman>(host, memory);
};

TEST_F(IomanTest, DescriptorsCountUpAndAreNotUsedAgain) {
  EXPECT_EQ(open("host0:file.bin"), 3);
  EXPECT_EQ(open("host0:other.bin"), 4);
  EXPECT_EQ(call(kClose, 3), 0);
  EXPECT_EQ(call(kClose, 3), -1);
  EXPECT_EQ(open("host0:file.bin"), 5);
  EXPECT_EQ(open("host0:missing.bin"), -1);
  EXPECT_EQ(open(""), -1);
  EXPECT_EQ(ioman->openFiles().at(5).guestPath, "host0:file.bin");
  ioman->reset();
  // Three opens succeeded: descriptor 3 was closed by the call, 4 and 5 by the reset.
  EXPECT_EQ(host.closed.size(), 3u);
  EXPECT_EQ(open("host0:file.bin"), 3) << "a reset starts again at 3";
}

TEST_F(IomanTest, DiscPathsTheHostDoesNotResolveAreFoundInTheDiscFolderInAnyCase) {
  TemporaryFolder folder;
  fs::create_directories(folder / "disc" / "data");
  std::ofstream(folder / "disc" / "data" / "file.bin") << "disc bytes";
  std::ofstream(folder / "outside.bin") << "secret";
  // outside.bin sits beside the disc folder, so the rows that climb with .. and the link lead to a
  // file that exists. Their failure shows that the lookup stays inside the folder, even through a
  // symbolic link.
  fs::create_symlink(folder / "outside.bin", folder / "disc" / "link.bin");
  host.paths[IopHostPathKind::cdRoot] = (folder / "disc").string();
  // Lookup ignores case, accepts either slash, drops the ;1 suffix and treats a path without a
  // device as a disc path.
  const struct {
    const char* path;
    bool opens;
  } rows[] = {
      {"cdrom0:\\DATA\\FILE.BIN;1", true},
      {"cdrom1:/data/file.bin", true},
      {"DATA/FILE.BIN", true},
      {"cdrom0:\\DATA\\MISSING.BIN;1", false},
      {"cdrom0:\\..\\OUTSIDE.BIN;1", false},
      {"cdrom0:\\DATA\\..\\..\\OUTSIDE.BIN", false},
      {"cdrom0:c:\\OUTSIDE.BIN", false},
      {"cdrom0:\\LINK.BIN;1", false},
      {"cdrom0:", false},
  };
  ::testing::internal::CaptureStderr();
  for (const auto& row : rows) EXPECT_EQ(open(row.path) >= 3, row.opens) << row.path;
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ioman->resolvePath("cdrom0:\\DATA"), (folder / "disc" / "data").string()) << "a folder resolves too";
  // Descriptor 3 comes from the first row, and the file holds 10 bytes although 64 are asked for.
  EXPECT_EQ(call(kRead, 3, kBuffer, 64), 10);
  EXPECT_EQ(memory.readString(kBuffer, 64), "disc bytes");
}

TEST_F(IomanTest, ReadsTakeNoMoreThanTheFileHasLeftAndLandInRam) {
  const int32_t fd = open("host0:file.bin");
  const std::vector<uint8_t> bytes = pattern(0x1000);
  memory.write32(kBuffer, 0xA5A5A5A5);
  EXPECT_EQ(call(kRead, fd, kBuffer, 0), 0);
  EXPECT_EQ(memory.read32(kBuffer), 0xA5A5A5A5u) << "a read of 0 touches nothing";
  EXPECT_EQ(call(kRead, fd, kBuffer, static_cast<uint32_t>(-5)), -1);
  EXPECT_EQ(call(kRead, 99, kBuffer, 4), -1);
  EXPECT_EQ(call(kRead, fd, kBuffer, 0x100), 0x100);
  EXPECT_EQ(memory.read8(kBuffer + 0xFF), bytes[0xFF]);
  // 0x100 of the 0x1000 bytes are gone, which leaves 0xF00. The size has to be cut to that before
  // the buffer range is checked, since 0x7FFFFFFF bytes from kBuffer would run far beyond RAM.
  EXPECT_EQ(call(kRead, fd, kBuffer, 0x7FFFFFFF), 0xF00) << "a huge size reads what is left";
  EXPECT_EQ(memory.read8(kBuffer), bytes[0x100]);
  EXPECT_EQ(call(kRead, fd, kBuffer, 16), 0) << "at the end";
  EXPECT_EQ(call(kSeek, fd, 0, 0), 0);
  // 0x1FFF00 + 0x200 ends at 0x200100, beyond the 2 MB of RAM. The last read of this test ends
  // exactly at the limit and is accepted.
  EXPECT_EQ(call(kRead, fd, 0x1FFF00, 0x200), -1) << "it would leave IOP RAM";
  EXPECT_EQ(ioman->openFiles().at(fd).position, 0u) << "a failed read keeps the position";
  EXPECT_EQ(call(kRead, fd, 0x801FFF00, 0x100), 0x100) << "the kseg0 view reaches the same RAM";
}

TEST_F(IomanTest, SeeksFollowTheirWhenceAndStopAtZero) {
  const int32_t fd = open("host0:file.bin");
  // The rows share one descriptor and build on each other, so their order matters. Whence 0 counts
  // from the start, 1 from the current position and 2 from the end: 0x20 + 0x10 gives 0x30, and
  // 0x1010 - 0x2000 is below zero and becomes 0. Going past the end is allowed, while whence 3
  // fails.
  const struct {
    int32_t offset;
    uint32_t whence;
    int32_t position;
  } rows[] = {
      {0x20, 0, 0x20}, {0x10, 1, 0x30}, {-100, 0, 0}, {0, 2, 0x1000}, {0x10, 2, 0x1010}, {-0x2000, 1, 0}, {0, 3, -1},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(call(kSeek, fd, static_cast<uint32_t>(row.offset), row.whence), row.position)
        << row.offset << " from " << row.whence;
  }
  EXPECT_EQ(call(kSeek, 42, 0, 0), -1);
}

TEST_F(IomanTest, OnlyTheConsoleDescriptorsTakeWrites) {
  ASSERT_EQ(open("host0:file.bin"), 3);
  // The console descriptors report the full length as written, though no line reaches the host
  // here.
  EXPECT_EQ(call(kWrite, 1, kBuffer, 12), 12);
  EXPECT_EQ(call(kWrite, 2, kBuffer, 12), 12);
  EXPECT_EQ(call(kWrite, 3, kBuffer, 12), -1);
  EXPECT_TRUE(host.lines.empty());
}

TEST_F(IomanTest, DriversRunTheirInitAndDeinitAndStopAtSixteen) {
  for (uint32_t i = 0; i < kIopMaximumDrivers; ++i) {
    const std::string name = "dev" + std::to_string(i);
    EXPECT_EQ(call(kAddDrv, placeDriver(0x20000 + i * 0x100, name.c_str(), 0x5000, 0)), 0) << name;
  }
  EXPECT_EQ(executor.calls.size(), kIopMaximumDrivers);
  EXPECT_EQ(executor.calls[0].arguments[0], 0x20000u);
  EXPECT_EQ(executor.calls[0].gp, kCallerGp);
  EXPECT_EQ(call(kAddDrv, placeDriver(0x30000, "extra", 0x5000, 0)), -1);
  EXPECT_EQ(executor.calls.size(), kIopMaximumDrivers) << "the 17th init is not called";

  auto fresh = std::make_unique<IopIoman>(host, memory);
  // A new manager starts with an empty driver list, while the recorded calls carry on.
  ioman.swap(fresh);
  // Only one result is queued, so this -1 meets the first init and the later registration of the
  // same driver succeeds.
  executor.results = {static_cast<uint32_t>(-1)};
  EXPECT_EQ(call(kAddDrv, placeDriver(0x30000, "cdfs", 0x5000, 0x5100)), -1);
  EXPECT_TRUE(ioman->registeredDrivers().empty()) << "a failed init leaves the list as it was";
  EXPECT_EQ(call(kAddDrv, 0), -1);
  EXPECT_EQ(call(kAddDrv, placeDriver(0x30000, "", 0x5000, 0)), -1);
  EXPECT_EQ(call(kAddDrv, placeDriver(0x30000, "cdfs", 0x5000, 0x5100)), 0);
  memory.writeBlock(kPath, "cdfs", 5);
  executor.calls.clear();
  EXPECT_EQ(call(kDelDrv, kPath), 0);
  ASSERT_EQ(executor.calls.size(), 1u);
  EXPECT_EQ(executor.calls[0].entry, 0x5100u);
  EXPECT_TRUE(ioman->registeredDrivers().empty());
  EXPECT_EQ(call(kDelDrv, kPath), -1);
}

TEST_F(IomanTest, DeviceControlAnswersTheDiscStatusOnly) {
  // A written value of 0xEEEE means the buffer was left alone. That happens for a length below
  // four, another device or an incomplete device name, yet the call returns 0 in each row.
  const struct {
    const char* name;
    uint32_t command;
    uint32_t bufferLength;
    uint32_t written;
  } rows[] = {
      {"CDROM0:", 0x4325, 4, 2}, {"cdrom0:", 0x4320, 4, 0}, {"CDROM0:", 0x4325, 3, 0xEEEE},
      {"host0:", 0x4325, 4, 0xEEEE}, {"cdro", 0x4325, 4, 0xEEEE},
  };
  for (const auto& row : rows) {
    memory.write32(kBuffer, 0xEEEE);
    memory.writeBlock(kPath, row.name, std::strlen(row.name) + 1);
    // The fifth and sixth arguments follow the MIPS o32 convention and lie on the caller's stack
    // at offsets 16 and 20.
    memory.write32(kCallerStack + 16, kBuffer);
    memory.write32(kCallerStack + 20, row.bufferLength);
    EXPECT_EQ(call(kDevctl, kPath, row.command), 0) << row.name;
    EXPECT_EQ(memory.read32(kBuffer), row.written) << row.name << " " << row.bufferLength;
  }
}

TEST_F(IomanTest, AFileContinuesAtItsPositionAfterALoadAndAVanishedOneFailsIt) {
  ASSERT_EQ(open("host0:other.bin"), 3);
  ASSERT_EQ(open("host0:file.bin"), 4);
  ASSERT_EQ(call(kAddDrv, placeDriver(0x30000, "cdfs", 0, 0)), 0);
  ASSERT_EQ(call(kSeek, 4, 0x800, 0), 0x800);
  std::vector<uint8_t> record;
  ioman->saveState(record);

  IopIoman restored(host, memory);
  size_t cursor = 0;
  ASSERT_TRUE(restored.loadState(record.data(), record.size(), cursor));
  EXPECT_EQ(cursor, record.size());
  EXPECT_EQ(restored.registeredDrivers().at(0).name, "cdfs");
  IopCpuState cpu = libraryCall(4, kBuffer, 4);
  ASSERT_TRUE(restored.handleExport(kRead, cpu, executor));
  EXPECT_EQ(cpu.gpr[kV0], 4u);
  EXPECT_EQ(memory.read8(kBuffer), pattern(0x1000)[0x800]);
  cpu = libraryCall(kPath);
  memory.writeBlock(kPath, "host0:other.bin", 16);
  ASSERT_TRUE(restored.handleExport(kOpen, cpu, executor));
  EXPECT_EQ(cpu.gpr[kV0], 5u) << "the next descriptor comes back too";

  // One file that cannot be reopened fails the whole load. The cursor stays at 0 and descriptors
  // 3, 4 and 5 remain as they were, so the record must be checked completely before live state is
  // replaced.
  host.files.erase("host0:file.bin");
  cursor = 0;
  EXPECT_FALSE(restored.loadState(record.data(), record.size(), cursor));
  EXPECT_EQ(cursor, 0u);
  EXPECT_EQ(restored.openFiles().size(), 3u);
  cpu = libraryCall(4, kBuffer, 4);
  ASSERT_TRUE(restored.handleExport(kRead, cpu, executor));
  EXPECT_EQ(cpu.gpr[kV0], 4u) << "the live files stay open where they were";
  // The earlier read of 4 bytes moved the position from 0x800 to 0x804, where the pattern holds 4
  // * 13 + 1 = 53 instead of 1.
  EXPECT_EQ(memory.read8(kBuffer), pattern(0x1000)[0x804]);
  record.resize(record.size() - 1);
  EXPECT_FALSE(restored.loadState(record.data(), record.size(), cursor));
}

}  // namespace
