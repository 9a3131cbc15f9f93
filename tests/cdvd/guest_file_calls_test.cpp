#include "cdvd/guest_file_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/host_paths.h"
#include "kernel/r5900_context.h"
#include "runtime/ps2_runtime.h"
#include "stubs/ps2_stubs.h"
#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPathAddress = 0x1000;
constexpr uint32_t kBufferAddress = 0x2000;

class GuestFileCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = temporary.path();
    fs::create_directories(base);
    saved = runtimeIoPathsStorage();
    runtimeIoPathsStorage().hostRoot = base;
    runtime = std::make_unique<PS2Runtime>();
    ASSERT_TRUE(runtime->memory.initialize());
    rdram = runtime->memory.rdram();
  }
  void TearDown() override {
    runtimeIoPathsStorage() = saved;
  }

  int64_t call(void (*fn)(uint8_t*, R5900Context*, PS2Runtime*), uint32_t a0, uint32_t a1, uint32_t a2,
               PS2Runtime* target) {
    ctx.r[4].u64[0] = a0;
    ctx.r[5].u64[0] = a1;
    ctx.r[6].u64[0] = a2;
    ctx.r[2].u64[1] = 0xDEAD;
    fn(rdram, &ctx, target);
    EXPECT_EQ(ctx.r[2].u64[1], 0u);
    return ctx.r[2].s64[0];
  }
  int64_t call(void (*fn)(uint8_t*, R5900Context*, PS2Runtime*), uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
    return call(fn, a0, a1, a2, runtime.get());
  }
  int32_t openGuest(const std::string& path, int32_t flags) {
    std::memcpy(rdram + kPathAddress, path.c_str(), path.size() + 1);
    return static_cast<int32_t>(call(fioOpen, kPathAddress, static_cast<uint32_t>(flags)));
  }

  TemporaryFolder temporary;
  fs::path base;
  RuntimeIoPaths saved;
  std::unique_ptr<PS2Runtime> runtime;
  uint8_t* rdram = nullptr;
  R5900Context ctx;
};

TEST_F(GuestFileCallsTest, WriteSeekReadThroughGuestMemory) {
  const int32_t fd = openGuest("host0:out.bin", 0x0203);
  ASSERT_GE(fd, 3);
  std::memcpy(rdram + kBufferAddress, "abcdef", 6);
  // Uncached and kseg addresses reach the same main-RAM bytes.
  EXPECT_EQ(call(fioWrite, fd, 0x20000000 | kBufferAddress, 6), 6);
  EXPECT_EQ(call(fioWrite, fd, kBufferAddress, 0), 0);
  EXPECT_EQ(call(fioLseek, fd, static_cast<uint32_t>(-4), 2), 2);
  EXPECT_EQ(call(fioRead, fd, 0x80000000 | (kBufferAddress + 16), 8), 4);
  EXPECT_EQ(std::memcmp(rdram + kBufferAddress + 16, "cdef", 4), 0);
  EXPECT_EQ(call(fioRead, fd, kBufferAddress, 0), 0);
  EXPECT_EQ(call(fioClose, fd), 0);
  EXPECT_EQ(call(fioClose, fd), -1);
  EXPECT_EQ(call(fioRead, fd, kBufferAddress, 4), -1);
}

TEST_F(GuestFileCallsTest, RefusesBadArguments) {
  std::ofstream(base / "in.bin", std::ios::binary) << "data";
  const int32_t fd = openGuest("host0:in.bin", 0x0001);
  ASSERT_GE(fd, 3);
  EXPECT_EQ(call(fioLseek, fd, 2, 0), 2);
  EXPECT_EQ(call(fioLseek, fd, 0, 3), -1);
  EXPECT_EQ(call(fioLseek, fd, 0, 1), 2);
  // A buffer that would run past the end of main RAM is refused whole.
  EXPECT_EQ(call(fioRead, fd, 0x01FFFFFE, 4), -1);
  EXPECT_EQ(call(fioLseek, fd, 0, 1), 2);
  EXPECT_EQ(call(fioWrite, fd, kBufferAddress, 4), -1);
  EXPECT_EQ(call(fioRead, fd, kBufferAddress, 4, nullptr), -1);
  EXPECT_EQ(call(fioLseek, fd, 0, 0, nullptr), -1);
  EXPECT_EQ(openGuest("host0:../escape.bin", 0x0602), -1);
  EXPECT_FALSE(fs::exists(base.parent_path() / "escape.bin"));
}

TEST_F(GuestFileCallsTest, PathWithoutTerminatorEndsWithMainRam) {
  std::ofstream(base / "in.bin", std::ios::binary) << "data";
  const std::string path = "host0:in.bin";
  const uint32_t start = 0x02000000 - static_cast<uint32_t>(path.size());
  std::memcpy(rdram + start, path.data(), path.size());
  rdram[0] = 'x';
  EXPECT_GE(call(fioOpen, start, 1), 3);
}

TEST_F(GuestFileCallsTest, LibraryFileApiForwardsToTheFileCalls) {
  const std::string path = "host0:fwd.bin";
  std::memcpy(rdram + kPathAddress, path.c_str(), path.size() + 1);
  const auto fd = static_cast<uint32_t>(call(ps2_stubs::openFileViaFio, kPathAddress, 0x0603));
  ASSERT_GE(fd, 3u);
  std::memcpy(rdram + kBufferAddress, "xyz", 3);
  EXPECT_EQ(call(ps2_stubs::writeFileViaFio, fd, kBufferAddress, 3), 3);
  EXPECT_EQ(call(ps2_stubs::seekFileViaFio, fd, 1, 0), 1);
  EXPECT_EQ(call(ps2_stubs::readFileViaFio, fd, kBufferAddress + 8, 8), 2);
  EXPECT_EQ(std::memcmp(rdram + kBufferAddress + 8, "yz", 2), 0);
  EXPECT_EQ(call(ps2_stubs::closeFileViaFio, fd), 0);
  EXPECT_EQ(call(ps2_stubs::closeFileViaFio, fd), -1);
}

}  // namespace
