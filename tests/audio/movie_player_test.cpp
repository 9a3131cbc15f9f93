// A guest-kit program plays a movie from a disc folder through the disc,
// MPEG and GS calls, under the scheduler loop.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "audio/calls/mpeg_state.h"
#include "cdvd/calls/disc_stream.h"
#include "cdvd/disc_drive.h"
#include "common/host_paths.h"
#include "tests/audio/audio_test_streams.h"
#include "tests/kernel/kernel_test_support.h"
#include "tests/platform/scoped_environment.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace fs = std::filesystem;

namespace {

// Far more than the movie's 14 pictures at two blanks each need.
constexpr uint64_t kStopAfterVblanks = 200;
// Must equal the packet size the muxer uses, since the expected packet count is computed from it.
constexpr uint32_t kAudioPacketBytes = 700;
// A guest address whose word must hold the address of the program's stream object after the run.
constexpr uint32_t kProfileStreamWord = 0x1E00000;

// Copied byte for byte from the guest's results symbol, so field order and widths must match the
// guest program: seven words and 256 frame numbers, 1052 bytes.
struct Results {
  int32_t found;
  int32_t ended;
  uint32_t calls;
  uint32_t pcmPackets;
  uint32_t pcmBytes;
  uint32_t pcmHash;
  uint32_t pcmMisplaced;
  uint32_t frames[256];
};

// 32-bit FNV-1a; the product wraps modulo 2^32. Each byte changes the running hash, so swapped
// packets show up even when the byte count is right.
uint32_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint32_t hash = 2166136261u;
  for (const uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
  return hash;
}

// The picture buffer's columns of 16 pixels turned back into RGBA rows, with
// the alpha of the reference so that only the colours are compared.
std::vector<uint8_t> rowsOf(const std::vector<uint8_t>& buffer, int width, int height,
                            const std::vector<uint8_t>& reference) {
  std::vector<uint8_t> rows(size_t(width) * height * 4);
  // Columns are stored in whole blocks of 16 rows, so the height is rounded up: 50 rows take 64.
  const int columnRows = (height + 15) / 16 * 16;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // A column's row is 16 pixels of 4 bytes. With 64 rows, pixel (17, 2) is in column 1 at 64 *
      // (64 + 2) + 4 = 4228; in rows of 96 pixels it goes to (2 * 96 + 17) * 4 = 836.
      const size_t from = 64 * size_t(columnRows * (x / 16) + y) + 4 * size_t(x % 16);
      const size_t to = (size_t(y) * width + x) * 4;
      std::memcpy(&rows[to], &buffer[from], 3);
      rows[to + 3] = reference[to + 3];
    }
  }
  return rows;
}

TEST(MoviePlayerProgram, PlaysAStreamedMovieToItsEndWithEveryPictureAndPcmPacket) {
  ScopedEnvironment environment{"VORLANE_TURBO"};
  environment.set("VORLANE_TURBO", "1");
  const TemporaryFolder folder;
  const std::optional<TestMovie> movie = makeTestMovie(folder.path());
  ASSERT_TRUE(movie.has_value());
  fs::create_directory(folder / "disc");
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the program opens it.
  std::ofstream(folder / "disc" / "MOVIE.PSS", std::ios::binary)
      .write(reinterpret_cast<const char*>(movie->mux.bytes.data()), std::streamsize(movie->mux.bytes.size()));
  // The paths are shared by the whole process. They are put back right after the run, ahead of the
  // assertions that could leave the test early.
  const RuntimeIoPaths saved = runtimeIoPathsStorage();
  runtimeIoPathsStorage().cdRoot = folder / "disc";
  runtimeIoPathsStorage().cdImage.clear();
  ps2_stubs::resetMpegState();

  GuestProgramHarness program(MOVIE_PLAYER_ELF);
  // Installed before the run, since the guest starts streaming from the disc during it.
  cdInstallStreamReadResume(program.runtime());
  runFromEntryFor(program.runtime(), program.symbolAddress("_start"), GuestProgramHarness::kStackTop,
                  kStopAfterVblanks);
  runtimeIoPathsStorage() = saved;

  Results results;
  const std::vector<uint8_t> bytes = program.readBytes(program.symbolAddress("results"), sizeof results);
  std::memcpy(&results, bytes.data(), sizeof results);
  EXPECT_EQ(results.found, 1);
  EXPECT_EQ(results.ended, 1);
  const uint32_t pictures = static_cast<uint32_t>(movie->clip.rgbaFrames.size());
  // More calls than pictures means the program also asked after the last one; the upper bound
  // keeps the loop inside frames.
  ASSERT_GT(results.calls, pictures);
  ASSERT_LE(results.calls, 256u);
  for (uint32_t call = 0; call < results.calls; ++call) {
    // The frame number grows by one per call and then stands still: with 14 pictures, calls 0 to
    // 13 see 0 to 13 and later calls see 14.
    EXPECT_EQ(results.frames[call], std::min(call, pictures)) << "call " << call;
  }
  // Rounds up for a short last packet: 1500 bytes would make (1500 + 699) / 700 = 3.
  EXPECT_EQ(results.pcmPackets, (movie->audio.size() + kAudioPacketBytes - 1) / kAudioPacketBytes);
  EXPECT_EQ(results.pcmBytes, movie->audio.size());
  EXPECT_EQ(results.pcmHash, fnv1a(movie->audio)) << "every PCM packet, in order";
  EXPECT_EQ(results.pcmMisplaced, 0u);

  const std::vector<uint8_t>& last = movie->clip.rgbaFrames.back();
  // Six columns of 16 pixels, 64 rows each, 64 bytes per column row: 24576 bytes for 96 x 64
  // pixels.
  const std::vector<uint8_t> shown = program.readBytes(program.symbolAddress("picture"), 6 * 64 * 64);
  EXPECT_LT(meanAbsoluteDifference(rowsOf(shown, 96, 64, last), last), 2.0) << "the last picture stays in the buffer";
  // Checked on the raw buffer because rowsOf replaces the alpha with the reference's.
  EXPECT_EQ(shown[3], 0x80);
  EXPECT_EQ(program.readWord(kProfileStreamWord), program.symbolAddress("mpeg"));
  EXPECT_FALSE(ps2_stubs::isMpegPlaybackActive()) << "the deleted stream left nothing behind";
}

}  // namespace
