// A PSS movie made from an ffmpeg-encoded clip and a PCM track, through the
// host feed and through guest memory.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "audio/calls/mpeg_cd_stream.h"
#include "audio/calls/mpeg_state.h"
#include "audio/calls/pss_demuxer.h"
#include "rl/raylib.h"
#include "rl/rl_silent_audio.h"
#include "runtime/ps2_runtime.h"
#include "tests/audio/audio_test_streams.h"
#include "tests/platform/scoped_environment.h"

namespace {

// The guest address that identifies the stream: feeding, callbacks and takePictures must agree on
// it.
constexpr uint32_t kMpeg = 0x1A0000;
constexpr uint32_t kMovieAddress = 0x200000;
constexpr size_t kSectorBytes = 2048;

// Copies the pictures out under the lock, so callers must not hold it and can compare at leisure
// afterwards. The checks are EXPECT because gtest's ASSERT macros need a function returning void.
std::vector<MpegPicture> takePictures() {
  std::lock_guard lock(mpegMutex());
  MpegStreamState& stream = mpegStream(mpegGlobalState(), kMpeg);
  EXPECT_EQ(stream.streamEnded, 1);
  EXPECT_EQ(stream.sawSequenceEnd, 1);
  return {stream.pictures.begin(), stream.pictures.end()};
}

class MovieFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTraceLogLevel(LOG_ERROR);
    rlForceSilentAudioDevice(true);
    InitAudioDevice();
    ASSERT_TRUE(runtime.memory.initialize());
    runtime.hostAudio.setAudioDeviceReady(true);
    // The MPEG state is global and outlives a fixture, so it is cleared both before and after each
    // test; pictures left by one test would add to the next one's count.
    ps2_stubs::resetMpegState();
    std::optional<TestMovie> made = makeTestMovie(folder.path());
    ASSERT_TRUE(made.has_value());
    movie = std::move(*made);
  }
  void TearDown() override {
    runtime.hostAudio.stopAll();
    ps2_stubs::resetMpegState();
    CloseAudioDevice();
  }

  TemporaryFolder folder;
  PS2Runtime runtime;
  TestMovie movie;
};

TEST_F(MovieFixtureTest, TheHostFeedYieldsTheReferencePicturesAndTheSourcePcm) {
  ps2_stubs::mpegBeginCdStream(&runtime);
  {
    std::lock_guard lock(mpegMutex());
    // Called for its effect on the global state, as the result is dropped. It is the one place
    // before the feed that names kMpeg, the stream whose pictures are read at the end.
    mpegStream(mpegGlobalState(), kMpeg);
  }
  const std::vector<uint8_t>& bytes = movie.mux.bytes;
  for (size_t at = 0; at < bytes.size(); at += kSectorBytes) {
    // The last sector is usually a short one; the feed has to report every byte as taken, short or
    // not.
    const size_t length = std::min(kSectorBytes, bytes.size() - at);
    ASSERT_EQ(ps2_stubs::mpegFeedCdStreamData(bytes.data() + at, length, &runtime), length);
  }
  ps2_stubs::mpegEndCdStream(&runtime);

  const std::vector<MpegPicture> pictures = takePictures();
  ASSERT_EQ(pictures.size(), movie.clip.rgbaFrames.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pictures[i].width, movie.clip.width);
    EXPECT_EQ(pictures[i].height, movie.clip.height);
    EXPECT_EQ(pictures[i].pts, movie.mux.displayPts[i]);
    // The reference comes from another decoder run, and rounding may differ slightly, so the mean
    // difference is bounded instead of asking for equal pixels.
    EXPECT_LT(meanAbsoluteDifference(pictures[i].pixels, movie.clip.rgbaFrames[i]), 2.0);
  }
  // PCM is carried and not decoded, so here every sample must match exactly.
  EXPECT_EQ(runtime.hostAudio.queuedMovieSamples(), movie.pcm);
}

TEST_F(MovieFixtureTest, GuestMemoryGivesTheSamePicturesAndPointsEventsAtTheirPayloads) {
  std::memcpy(runtime.memory.rdram() + kMovieAddress, movie.mux.bytes.data(), movie.mux.bytes.size());
  std::vector<MpegStreamCallbackEvent> events;
  {
    std::lock_guard lock(mpegMutex());
    MpegGlobalState& state = mpegGlobalState();
    // Registered before the first bytes are gathered, so that each sound packet finds a callback
    // to be paired with; the loop below expects exactly one per event.
    state.callbacks[kMpeg].push_back({1, 0, 0x300000, 0x400000, 1, 1});
    MpegStreamState& stream = mpegStream(state, kMpeg);
    const auto size = static_cast<uint32_t>(movie.mux.bytes.size());
    // Steps of 12288 bytes take no account of packet boundaries, so a packet may begin in one call
    // and end in the next.
    for (uint32_t at = 0; at < size; at += 0x3000) {
      const uint32_t length = std::min<uint32_t>(0x3000, size - at);
      EXPECT_EQ(mpegGatherGuestBytes(state, kMpeg, stream, runtime.memory.rdram(), kMovieAddress + at, length, events),
                length);
    }
  }
  // The block above has ended, so the lock is free for takePictures to take.
  const std::vector<MpegPicture> pictures = takePictures();
  ASSERT_EQ(pictures.size(), movie.clip.rgbaFrames.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(pictures[i].pts, movie.mux.displayPts[i]) << i;
    EXPECT_LT(meanAbsoluteDifference(pictures[i].pixels, movie.clip.rgbaFrames[i]), 2.0) << i;
  }
  ASSERT_FALSE(events.empty());
  size_t pcmBytes = 0;
  for (const MpegStreamCallbackEvent& event : events) {
    EXPECT_EQ(event.type, 1);
    // A packet from guest memory is not copied: the event carries its guest address in data, and
    // payload stays empty.
    EXPECT_TRUE(event.payload.empty());
    ASSERT_EQ(event.callbacks.size(), 1u);
    EXPECT_EQ(runtime.memory.rdram()[event.data], 0xA0) << "the payload begins with its sub-header";
    // len includes the 4-byte sub-header, which is not sound; without the subtraction the sum
    // would exceed the track by 4 bytes per packet.
    pcmBytes += event.len - 4;
  }
  EXPECT_EQ(pcmBytes, movie.audio.size());
  EXPECT_TRUE(runtime.hostAudio.queuedMovieSamples().empty()) << "guest payloads are the guest's to play";
}

}  // namespace
