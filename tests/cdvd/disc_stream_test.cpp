/*
 * Drives the disc streaming calls as a guest would, through registers and main RAM, and checks how
 * many sectors the simulated drive has ready at each tick. Starting a stream takes the file's end
 * from the disc index, advancing the tick produces sectors at the spindle rate, and reads consume
 * them. The same start can hand a movie file to the MPEG state, which is also told of chunks and
 * of the stream's end. Ticks are passed in by hand, so nothing here depends on real time. All of
 * this state is process-wide and is reset before and after each test.
 */
#include "cdvd/calls/disc_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/calls/mpeg_cd_stream.h"
#include "audio/calls/mpeg_state.h"
#include "cdvd/calls/cd_stubs.h"
#include "cdvd/disc_drive.h"
#include "common/host_paths.h"
#include "kernel/r5900_context.h"
#include "tests/platform/scoped_environment.h"

namespace fs = std::filesystem;

namespace {

// Works on a temporary disc folder with no disc image, and on a 32 MiB buffer that stands for main
// RAM.
class DiscStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = temporary.path();
    fs::create_directories(base);
    saved = runtimeIoPathsStorage();
    runtimeIoPathsStorage().cdRoot = base;
    runtimeIoPathsStorage().cdImage.clear();
    cdDiscIndex() = CdDiscIndex{};
    cdDriveState() = CdDriveState{};
    cdStreamState() = CdStreamState{};
    cdPssFeed() = CdPssFeed{};
    ps2_stubs::resetMpegState();
    ram.assign(0x2000000, 0);
  }
  void TearDown() override {
    runtimeIoPathsStorage() = saved;
    cdDiscIndex() = CdDiscIndex{};
    cdDriveState() = CdDriveState{};
    cdStreamState() = CdStreamState{};
    cdPssFeed() = CdPssFeed{};
    ps2_stubs::resetMpegState();
  }
  int64_t call(void (*fn)(uint8_t*, R5900Context*, PS2Runtime*), uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
               uint32_t a3 = 0) {
    // Arguments go in r4 to r7 and the result comes back in r2, as in the MIPS calling convention.
    // The runtime passed is null, so no scheduler is there for a read to wait in.
    ctx.r[4].u64[0] = a0;
    ctx.r[5].u64[0] = a1;
    ctx.r[6].u64[0] = a2;
    ctx.r[7].u64[0] = a3;
    fn(ram.data(), &ctx, nullptr);
    return ctx.r[2].s64[0];
  }
  // A movie-sized file of `sectors` sectors, each filled with its index, and
  // `tail` bytes more.
  CdRegisteredFile streamFile(uint32_t sectors, const std::string& name = "movie.pss", size_t tail = 0) {
    std::string bytes;
    // Filling with index plus one lets the first sectors be told from zeroed RAM. The value is a
    // single byte, so it wraps: sector 255 is filled with 0.
    for (uint32_t i = 0; i < sectors; ++i) bytes.append(kCdSectorSize, static_cast<char>(i + 1));
    bytes.append(tail, 'T');
    // The temporary stream closes at the end of this statement, so the file is complete before
    // cdResolveFile looks at its size.
    std::ofstream(base / name, std::ios::binary) << bytes;
    CdRegisteredFile file;
    EXPECT_TRUE(cdResolveFile(name, file));
    return file;
  }
  static MpegGlobalState& movie() { return mpegGlobalState(); }
  // The second argument points to the mode record, whose byte 1 selects the spindle speed.
  // ASSERT_EQ leaves only this helper on failure, not the test that called it.
  void startAt(uint32_t lbn, uint8_t spindle = 0) {
    ram[0x600 + 1] = spindle;
    ASSERT_EQ(call(ps2_stubs::sceCdStStart, lbn, 0x600), 1);
  }

  TemporaryFolder temporary;
  fs::path base;
  RuntimeIoPaths saved;
  std::vector<uint8_t> ram;
  R5900Context ctx;
};

TEST_F(DiscStreamTest, ProductionFollowsTheSpindleRate) {
  cdStreamState().streamEndLbn = kNoStreamEnd;
  startAt(0x200000);
  // The default ring of 64 sectors would cap the 990 expected below.
  cdStreamState().bufferSectors = 1000;
  cdStreamAdvanceTo(1);
  EXPECT_EQ(cdStreamState().producedSectors, 45u);
  // Each tick adds rate x 1001 and each sector costs 60000: 2700 x 1001 = 2702700 pays for 45
  // sectors and leaves 2700.
  EXPECT_EQ(cdStreamState().tickRemainder, 2700u * 1001 - 45 * 60000);
  // Only whole banks of 16 are offered, so 45 produced sectors count as 32.
  EXPECT_EQ(cdStreamAvailable(nullptr), 32u);
  // The remainder carries: 22 ticks give 990.99 sectors, not 22 x 45.
  cdStreamAdvanceTo(22);
  EXPECT_EQ(cdStreamState().producedSectors, 990u);

  struct Case {
    uint8_t spindle;
    uint32_t rate;
  };
  for (const Case c : {Case{2, 675}, Case{3, 1350}, Case{11, 1080}, Case{20, 2700}}) {
    startAt(0x200000, c.spindle);
    EXPECT_EQ(cdStreamState().rate, c.rate) << int(c.spindle);
  }
}

TEST_F(DiscStreamTest, RingAndFileEndCapProduction) {
  const CdRegisteredFile file = streamFile(10);
  startAt(file.baseLbn);
  EXPECT_EQ(cdStreamState().streamEndLbn, file.baseLbn + file.sectors);
  cdStreamAdvanceTo(5);
  EXPECT_EQ(cdStreamState().producedSectors, 10u);
  // Five ticks would pay for 225 sectors. On reaching the cap the remainder is dropped, so no
  // credit is left over for later.
  EXPECT_EQ(cdStreamState().tickRemainder, 0u);
  // The file's tail is offered even though it fills no whole bank.
  EXPECT_EQ(cdStreamAvailable(nullptr), 10u);

  // Clears the end taken from the file, so that now only the ring of 64 can limit production.
  cdStreamState() = CdStreamState{};
  cdStreamState().streamEndLbn = kNoStreamEnd;
  startAt(0x300000);
  cdStreamAdvanceTo(100);
  EXPECT_EQ(cdStreamState().producedSectors, 64u);
  EXPECT_EQ(cdStreamWakeTickAt(100, 0), 100u);
  // One tick pays for 45.045 sectors, just short of 46, so a second tick is needed.
  EXPECT_EQ(cdStreamWakeTickAt(100, 46), 102u);
}

TEST_F(DiscStreamTest, PauseHoldsProduction) {
  cdStreamState().streamEndLbn = kNoStreamEnd;
  startAt(0x200000);
  cdStreamAdvanceTo(1);
  call(ps2_stubs::sceCdStPause);
  cdStreamAdvanceTo(3);
  // The two ticks spent paused add nothing, and the sectors made before the pause can still be
  // counted.
  EXPECT_EQ(cdStreamState().producedSectors, 45u);
  EXPECT_EQ(call(ps2_stubs::sceCdStStat), 32);
}

TEST_F(DiscStreamTest, InitRefusesImpossibleRings) {
  // 8 sectors split over 16 banks would leave banks of no size; the next two calls have no banks
  // and no buffer address.
  EXPECT_EQ(call(ps2_stubs::sceCdStInit, 8, 16, 0x1000), 0);
  EXPECT_FALSE(cdStreamState().initialized);
  EXPECT_EQ(call(ps2_stubs::sceCdStInit, 64, 0, 0x1000), 0);
  EXPECT_EQ(call(ps2_stubs::sceCdStInit, 64, 4, 0), 0);
  EXPECT_EQ(call(ps2_stubs::sceCdStInit, 128, 8, 0x1000), 1);
  EXPECT_EQ(cdStreamState().bankSectors, 16u);
  EXPECT_EQ(cdStreamState().bufferSectors, 128u);
}

TEST_F(DiscStreamTest, ReadsStopAtTheFileEnd) {
  const CdRegisteredFile file = streamFile(10);
  // Before any start a read gives 0. The arguments are the sector count, the destination, the mode
  // (1 to block) and the address of the error word.
  EXPECT_EQ(call(ps2_stubs::sceCdStRead, 4, 0x10000, 1, 0x700), 0);
  startAt(file.baseLbn);
  // Preset to ones, so that a zero found later must have been written by a read.
  std::memset(ram.data() + 0x700, 0xFF, 4);
  EXPECT_EQ(call(ps2_stubs::sceCdStRead, 4, 0x10000, 0, 0x700), 4);
  EXPECT_EQ(ram[0x10000], 1);
  EXPECT_EQ(ram[0x10000 + 3 * kCdSectorSize], 4);
  // Asks for 32 with 6 left: even a blocking read returns short at the file's end instead of
  // waiting for more.
  EXPECT_EQ(call(ps2_stubs::sceCdStRead, 32, 0x20000, 1, 0x700), 6);
  EXPECT_EQ(ram[0x20000 + 5 * kCdSectorSize], 10);
  uint32_t error = 0xFFFFFFFF;
  std::memcpy(&error, ram.data() + 0x700, 4);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(call(ps2_stubs::sceCdStRead, 1, 0x20000, 1, 0x700), 0);

  // A destination at the very end of main RAM ends the read with -1.
  call(ps2_stubs::sceCdStSeek, file.baseLbn);
  // Only 1024 bytes remain up to 0x2000000, less than one sector, so nothing is delivered.
  EXPECT_EQ(call(ps2_stubs::sceCdStRead, 2, 0x01FFFC00, 1, 0x700), 0);
  std::memcpy(&error, ram.data() + 0x700, 4);
  EXPECT_EQ(static_cast<int32_t>(error), -1);

  EXPECT_EQ(call(ps2_stubs::sceCdStStop), 1);
  EXPECT_EQ(call(ps2_stubs::sceCdStRead, 1, 0x20000, 1, 0x700), 0);
}

TEST_F(DiscStreamTest, OnlyAPssFileStartsTheMovieFeedAndASmallOneGoesWhole) {
  struct Case {
    const char* name;
    bool fed;
  };
  // The extension counts in all lower or all upper case, and a name that is nothing but the
  // extension does not count.
  const Case cases[] = {{"small.pss", true}, {"LARGE.PSS", true}, {"mixed.Pss", false}, {".pss", false},
                        {"movie.bin", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the generation back, so that each start below makes it 1, whether or not the file is a
    // movie.
    ps2_stubs::resetMpegState();
    const CdRegisteredFile file = streamFile(3, c.name, 100);
    startAt(file.baseLbn);
    // No movie stream exists yet, so what the feed handed over waits staged.
    EXPECT_EQ(movie().stagingBuffer.size(), c.fed ? file.sizeBytes : 0u);
    EXPECT_FALSE(cdPssFeed().active) << "all of it went at the start";
    EXPECT_EQ(movie().generation, 1);
  }
}

TEST_F(DiscStreamTest, RefillsHandOverWholeSectorsButTheTailAndEndTheStreamAtTheFileEnd) {
  // The size is 0x400000 + 5000 bytes. The start hands over the first 4 MiB, which leaves the 5000
  // bytes for the refills below.
  const CdRegisteredFile file = streamFile(2048, "movie.pss", 5000);
  startAt(file.baseLbn);
  EXPECT_TRUE(cdPssFeed().active);
  EXPECT_EQ(cdPssFeed().offset, 0x400000u);
  // The movie code asks through the refill that starting the feed installed.
  EXPECT_EQ(ps2_stubs::mpegRefillCdStream(nullptr, 3000), 2048u);
  EXPECT_EQ(cdPssFeedRefill(nullptr, 1000), 0u) << "less than a sector and not the tail";
  EXPECT_TRUE(cdPssFeed().active);
  EXPECT_EQ(movie().producerEnded, 0);
  // 5000 - 2048 = 2952 bytes remain. This is no whole sector multiple, but it is the tail, so it
  // goes out in one piece.
  EXPECT_EQ(cdPssFeedRefill(nullptr, 0x100000), 5000u - 2048u);
  EXPECT_FALSE(cdPssFeed().active);
  EXPECT_EQ(movie().producerEnded, 1) << "the end of the file ends the CD stream";
  EXPECT_EQ(cdPssFeedRefill(nullptr, 0x100000), 0u);

  struct Case {
    const char* name;
    CdPssFeed feed;
    bool stillActive;
  };
  // A feed that cannot go on from its offset is ended, whereas a sector that cannot be read yields
  // 0 bytes and leaves the feed active.
  const Case cases[] = {
      {"unaligned offset", {true, file.baseLbn, 100, file.sizeBytes, 0}, false},
      {"a sector nobody holds", {true, 0x7000, 0, 0x10000, 0}, true},
      {"offset at the size", {true, file.baseLbn, file.sizeBytes, file.sizeBytes, 0}, false},
  };
  for (const Case& c : cases) {
    cdPssFeed() = c.feed;
    EXPECT_EQ(cdPssFeedRefill(nullptr, 0x10000), 0u) << c.name;
    EXPECT_EQ(cdPssFeed().active, c.stillActive) << c.name;
  }
}

TEST_F(DiscStreamTest, TheStreamCallsTellTheMovieCodeOfEachChunkAndTheEnd) {
  const CdRegisteredFile file = streamFile(10, "data.bin");
  startAt(file.baseLbn);
  EXPECT_EQ(movie().generation, 1);
  EXPECT_EQ(call(ps2_stubs::sceCdStRead, 4, 0x10000, 0, 0x700), 4);
  EXPECT_EQ(movie().cdBytesRead, 4u * kCdSectorSize);
  // The end is reported in two steps: the chunk that reaches it sets cdReadReachedEnd, and only
  // the next read, which finds nothing, sets producerEnded.
  EXPECT_EQ(movie().cdReadReachedEnd, 0);
  EXPECT_EQ(call(ps2_stubs::sceCdStRead, 32, 0x10000, 1, 0x700), 6);
  EXPECT_EQ(movie().cdBytesRead, 10u * kCdSectorSize);
  EXPECT_EQ(movie().cdReadReachedEnd, 1) << "the last chunk reached the file's end";
  EXPECT_EQ(movie().producerEnded, 0);
  EXPECT_EQ(call(ps2_stubs::sceCdStRead, 1, 0x10000, 0, 0x700), 0);
  EXPECT_EQ(movie().producerEnded, 1) << "a read at the end ends the CD stream";

  // A new start raises the generation and clears the ended mark; stopping sets it again without
  // any read.
  startAt(file.baseLbn);
  EXPECT_EQ(movie().generation, 2);
  EXPECT_EQ(movie().producerEnded, 0);
  EXPECT_EQ(call(ps2_stubs::sceCdStStop), 1);
  EXPECT_EQ(movie().producerEnded, 1);
}

TEST_F(DiscStreamTest, DriveResetRestoresStreamDefaults) {
  EXPECT_EQ(call(ps2_stubs::sceCdStInit, 128, 8, 0x1000), 1);
  cdStreamState().streamEndLbn = 77;
  call(ps2_stubs::sceCdInit);
  EXPECT_FALSE(cdStreamState().initialized);
  EXPECT_EQ(cdStreamState().bufferSectors, 64u);
  EXPECT_EQ(cdStreamState().bankSectors, 16u);
  // The stream's end is the one value checked here that a drive reset keeps.
  EXPECT_EQ(cdStreamState().streamEndLbn, 77u);
}

}  // namespace
