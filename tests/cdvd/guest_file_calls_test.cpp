/*
 * Drives the guest file calls as guest code would: arguments go into registers 4 to 6, paths and
 * buffers lie in emulated main RAM, and the result comes back in register 2. The fixture points
 * the process-wide host root at a temporary folder, so host0: paths reach real files there. Later
 * cases follow a VAG file from its first read to its close, when the collected bytes become a clip
 * filed under the guest address of the first buffer. The final cases save and restore those
 * collected bytes as a section of a save state.
 */
#include "cdvd/calls/guest_file_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/vag_decoder.h"
#include "common/host_paths.h"
#include "kernel/r5900_context.h"
#include "runtime/ps2_runtime.h"
#include "stubs/ps2_stubs.h"
#include "tests/audio/audio_test_streams.h"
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
    // The I/O paths are shared by the whole process, so the old value is kept before hostRoot
    // changes, and TearDown puts it back for later tests.
    saved = runtimeIoPathsStorage();
    runtimeIoPathsStorage().hostRoot = base;
    runtime = std::make_unique<PS2Runtime>();
    ASSERT_TRUE(runtime->memory.initialize());
    rdram = runtime->memory.rdram();
    // The read cache is process-wide: every case starts from an empty one.
    const uint8_t empty[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    // The eight bytes are version 1 and a record count of 0, both little-endian, the same section
    // that cacheSection(0, 0) builds.
    size_t offset = 0;
    ASSERT_TRUE(fioRestoreState(empty, sizeof empty, offset));
  }
  void TearDown() override {
    runtimeIoPathsStorage() = saved;
  }

  // Arguments are zero-extended into the registers, so a negative one such as -4 arrives as
  // 0xFFFFFFFC and the callee has to read it as signed 32-bit. The upper half of register 2 is
  // filled with junk first; finding it zero afterwards proves the call set it. The target runtime
  // is a parameter so that a test can pass null.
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
  // A VAG file of `size` bytes: as many whole blocks as fit, cut at `size`.
  std::vector<uint8_t> writeVagFile(const std::string& name, size_t size) {
    // Beyond the 48-byte header only whole 16-byte blocks count: 112 bytes give (112 - 48) / 16 =
    // 4. The size check keeps the unsigned subtraction from wrapping for files shorter than the
    // header.
    const uint32_t blocks = size > 48 ? static_cast<uint32_t>(size - 48) / 16 : 0;
    std::vector<uint8_t> block = {0x0C, 0};
    for (uint8_t i = 0; i < 14; ++i) block.push_back(static_cast<uint8_t>(i * 37));
    std::vector<uint8_t> bytes = vagImage(blocks * 16, 0, std::vector<std::vector<uint8_t>>(blocks, block));
    // Cuts or zero-pads to the exact size; for 47 the image has no blocks and loses the end of its
    // header.
    bytes.resize(size, 0);
    std::ofstream(base / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  bool clipCachedAt(uint32_t address) { return runtime->hostAudio.cachedClip(address).has_value(); }

  // Copies the terminator too, since an earlier, longer path may still lie at the same address.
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
  // The file holds six bytes, so four back from the end is 6 - 4 = 2. The next read asks for eight
  // bytes and gets the four that remain, "cdef".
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
  // Origin 3 is refused, and the following zero-length move from the current position shows that
  // the offset stayed at 2.
  EXPECT_EQ(call(fioLseek, fd, 0, 3), -1);
  EXPECT_EQ(call(fioLseek, fd, 0, 1), 2);
  // A buffer that would run past the end of main RAM is refused whole.
  EXPECT_EQ(call(fioRead, fd, 0x01FFFFFE, 4), -1);
  // The refused read would have ended at 0x02000002, two bytes beyond main RAM. The position is
  // still 2, so nothing was consumed from the file.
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
  // Places the last character at 0x01FFFFFF, leaving no room for a terminator.
  const uint32_t start = 0x02000000 - static_cast<uint32_t>(path.size());
  std::memcpy(rdram + start, path.data(), path.size());
  // If the path scan wrapped to address 0 it would pick up this letter and look for "in.binx",
  // which does not exist, so the open would fail.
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
  // From offset 1 of "xyz" only two bytes are left, so the eight-byte read below returns 2.
  EXPECT_EQ(call(ps2_stubs::seekFileViaFio, fd, 1, 0), 1);
  EXPECT_EQ(call(ps2_stubs::readFileViaFio, fd, kBufferAddress + 8, 8), 2);
  EXPECT_EQ(std::memcmp(rdram + kBufferAddress + 8, "yz", 2), 0);
  EXPECT_EQ(call(ps2_stubs::closeFileViaFio, fd), 0);
  EXPECT_EQ(call(ps2_stubs::closeFileViaFio, fd), -1);
}

TEST_F(GuestFileCallsTest, VagFilesOfAtLeast48BytesBecomeClipsAtClose) {
  struct Case {
    size_t size;
    bool cached;
  };
  for (const Case& c : {Case{47, false}, Case{48, true}, Case{112, true}}) {
    SCOPED_TRACE(c.size);
    writeVagFile("clip.vag", c.size);
    const int32_t fd = openGuest("host0:clip.vag", 1);
    // Gives each size its own address, for example 0x2000 + 48 * 0x100 = 0x5000, so a clip cached
    // by one case cannot satisfy the check of another.
    const uint32_t buffer = kBufferAddress + static_cast<uint32_t>(c.size) * 0x100;
    EXPECT_EQ(call(fioRead, fd, buffer, 256), static_cast<int64_t>(c.size));
    EXPECT_FALSE(clipCachedAt(buffer)) << "handed over only at close";
    EXPECT_EQ(call(fioClose, fd), 0);
    EXPECT_EQ(clipCachedAt(buffer), c.cached);
  }
}

TEST_F(GuestFileCallsTest, CollectionStartsWithTheFirstReadThatShowsTheSignature) {
  writeVagFile("clip.vag", 64);
  const int32_t fd = openGuest("host0:clip.vag", 1);
  EXPECT_EQ(call(fioRead, fd, 0x3000, 0), 0);
  // Three bytes are too few to show the four-byte signature, so this read does not start a
  // collection and its address never becomes the key. After the rewind, the 64-byte read does
  // start one.
  EXPECT_EQ(call(fioRead, fd, 0x4000, 3), 3);
  EXPECT_EQ(call(fioLseek, fd, 0, 0), 0);
  EXPECT_EQ(call(fioRead, fd, 0x5000, 64), 64);
  EXPECT_EQ(call(fioClose, fd), 0);
  EXPECT_FALSE(clipCachedAt(0x3000));
  EXPECT_FALSE(clipCachedAt(0x4000));
  EXPECT_TRUE(clipCachedAt(0x5000));
}

TEST_F(GuestFileCallsTest, PiecesAreHandedOverWholeUnderTheFirstBuffer) {
  const std::vector<uint8_t> file = writeVagFile("clip.vag", 160);
  const int32_t fd = openGuest("host0:clip.vag", 1);
  // Ten pieces of 16 bytes cover the 160-byte file; the header alone spans the first three, so
  // decoding has to wait for the joined bytes.
  for (uint32_t piece = 0; piece < 10; ++piece) {
    EXPECT_EQ(call(fioRead, fd, kBufferAddress + piece * 16, 16), 16);
  }
  EXPECT_EQ(call(fioClose, fd), 0);
  std::vector<int16_t> expected;
  int32_t rate = 0;
  ASSERT_TRUE(decodeVag(file.data(), static_cast<uint32_t>(file.size()), expected, rate));
  const std::optional<CachedClip> clip = runtime->hostAudio.cachedClip(kBufferAddress);
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(clip->samples, expected);
  // 160 - 48 leaves 112 bytes, or seven blocks of 28 samples each.
  EXPECT_EQ(clip->samples.size(), 7u * 28u);
  // The header was written with a rate of 0, and the clip reports 44100 in its place.
  EXPECT_EQ(clip->sampleRate, 44100u);
}

// A read-cache section: version 1, then (descriptor, address, length) records of zero bytes.
std::vector<uint8_t> cacheSection(uint32_t records, uint32_t length, uint32_t version = 1) {
  std::vector<uint8_t> out;
  const auto put = [&out](uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  put(version);
  put(records);
  for (uint32_t i = 0; i < records; ++i) {
    // Descriptors count up from 77, so no two records in a section share one.
    put(77 + i);
    put(0x1000);
    put(length);
    out.resize(out.size() + length, 0);
  }
  return out;
}

TEST_F(GuestFileCallsTest, CloseOfAnUnknownDescriptorKeepsItsRecord) {
  const std::vector<uint8_t> section = cacheSection(1, 4);
  size_t offset = 0;
  ASSERT_TRUE(fioRestoreState(section.data(), section.size(), offset));
  EXPECT_EQ(offset, section.size());
  // No file is open as 77, so the close fails, and a failed close must not drop the record
  // restored under that number.
  EXPECT_EQ(call(fioClose, 77), -1);
  std::vector<uint8_t> saved;
  fioSaveState(saved);
  EXPECT_EQ(saved, section);
}

TEST_F(GuestFileCallsTest, ReadCacheRecordRoundTripsAndRefusesBadSections) {
  writeVagFile("clip.vag", 64);
  const int32_t fd = openGuest("host0:clip.vag", 1);
  EXPECT_EQ(call(fioRead, fd, kBufferAddress, 64), 64);
  std::vector<uint8_t> saved;
  fioSaveState(saved);
  // Version and count take 8 bytes, the record's descriptor, address and length 12, and the
  // collected file bytes 64.
  ASSERT_EQ(saved.size(), 8u + 12u + 64u);

  struct Case {
    const char* name;
    std::vector<uint8_t> section;
  };
  std::vector<uint8_t> truncated = saved;
  truncated.pop_back();
  // The first two sections carry all the bytes they announce, so it is their count and length that
  // get refused, not a short input.
  const std::vector<Case> bad = {
      {"257 records", cacheSection(257, 0)},
      {"record of 0x1000001 bytes", cacheSection(1, 0x1000001)},
      {"version 2", cacheSection(0, 0, 2)},
      {"short record", truncated},
  };
  for (const Case& c : bad) {
    size_t offset = 0;
    EXPECT_FALSE(fioRestoreState(c.section.data(), c.section.size(), offset)) << c.name;
    EXPECT_EQ(offset, 0u) << c.name;
  }
  std::vector<uint8_t> unchanged;
  fioSaveState(unchanged);
  EXPECT_EQ(unchanged, saved) << "a refused section leaves the cache";

  // Emptying the cache first proves that the clip at the end comes from the restored section and
  // not from the record left by the read. The descriptor stays open throughout, because these
  // calls restore only the read cache.
  const std::vector<uint8_t> empty = cacheSection(0, 0);
  size_t offset = 0;
  ASSERT_TRUE(fioRestoreState(empty.data(), empty.size(), offset));
  offset = 0;
  ASSERT_TRUE(fioRestoreState(saved.data(), saved.size(), offset));
  EXPECT_EQ(call(fioClose, fd), 0);
  EXPECT_TRUE(clipCachedAt(kBufferAddress)) << "a restored record is handed over at close";
}

}  // namespace
