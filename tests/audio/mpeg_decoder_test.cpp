/*
 * Follows MPEG video from its headers to finished pictures. Frame durations are first checked as
 * plain arithmetic, then as set by sequence headers found in a byte stream. The remaining tests
 * pass elementary video to mpegFeedVideo, which holds bytes back until a clean sequence header
 * arrives and only then has a decoder fill the stream's picture queue. A decoder keeps some
 * pictures to itself until it is flushed, so tests flush before they count, unless the stream was
 * already marked as ended.
 */
#include "audio/calls/mpeg_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/audio/audio_test_streams.h"
#include "tests/platform/scoped_environment.h"

namespace {

// Width and height are 12 bits each and share the middle byte, so both must stay below 4096. For
// 640 x 448, or 0x280 x 0x1C0, the three bytes are 0x28, 0x01 and 0xC0. The frame rate code fills
// the low four bits of the byte after them.
std::vector<uint8_t> sequenceHeader(uint32_t width, uint32_t height, uint8_t frameRateCode) {
  return {0,
          0,
          1,
          0xB3,
          static_cast<uint8_t>(width >> 4),
          static_cast<uint8_t>(((width & 0xF) << 4) | (height >> 8)),
          static_cast<uint8_t>(height),
          static_cast<uint8_t>(0x20 | frameRateCode),
          0xFF,
          0xFF,
          0xE0,
          0x18};
}

// A sequence extension with frame_rate_extension_n and _d.
std::vector<uint8_t> sequenceExtension(uint8_t n, uint8_t d) {
  // The last byte holds n above the five bits of d, so n 1 with d 0 gives 0x20. An n over 3 or a d
  // over 31 would spill into neighbouring bits.
  return {0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, static_cast<uint8_t>((n << 5) | d)};
}

uint64_t vsyncs(double value) { return static_cast<uint64_t>(value * static_cast<double>(kMpegOneVsync)); }

TEST(MpegFrameDurationTest, VerticalBlanksPerFrame) {
  struct Case {
    uint8_t code, n, d;
    uint64_t duration;
  };
  // A blank lasts 1001/60000 s. Code 3 is 25 frames a second, so a frame lasts 60000 / 25025
  // blanks, about 2.3976, and adding half the divisor rounds to the nearest unit. An extension
  // multiplies the rate by (n + 1) / (d + 1): code 4 with n 1 doubles 29.97 and halves two blanks
  // to one. Codes 0 and 9 name no rate and give 0.
  const std::vector<Case> cases = {
      {1, 0, 0, vsyncs(2.5)},
      {3, 0, 0, ((uint64_t{60000} << 32) + 25025 / 2) / 25025},
      {4, 0, 0, vsyncs(2.0)},
      {4, 1, 0, vsyncs(1.0)},
      {7, 0, 0, vsyncs(1.0)},
      {8, 0, 0, vsyncs(1.0)},  // 0.999 raised to one blank
      {0, 0, 0, 0},
      {9, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mpegFrameDuration(c.code, c.n, c.d), c.duration) << int{c.code} << "/" << int{c.n} << "/" << int{c.d};
  }
}

TEST(MpegVideoTest, SequenceHeadersSetTheFrameDuration) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint8_t code;
    uint8_t extension;
    uint64_t duration;
  };
  const std::vector<Case> cases = {
      {"code 3 without an extension", sequenceHeader(640, 448, 3), 3, 0, mpegFrameDuration(3, 0, 0)},
      {"code 4 with an extension n 1, d 0", concat({sequenceHeader(640, 448, 4), sequenceExtension(1, 0)}), 4, 1,
       vsyncs(1.0)},
      {"the last header counts", concat({sequenceHeader(640, 448, 1), sequenceHeader(640, 448, 5)}), 5, 0,
       mpegFrameDuration(5, 0, 0)},
  };
  for (const Case& c : cases) {
    MpegStreamState stream;
    sniffSequenceHeader(stream, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(stream.frameRateCode, c.code) << c.name;
    EXPECT_EQ(stream.hasSequenceExtension, c.extension) << c.name;
    EXPECT_EQ(stream.frameDuration, c.duration) << c.name;
  }
  EXPECT_NEAR(static_cast<double>(mpegFrameDuration(3, 0, 0)) / static_cast<double>(kMpegOneVsync), 2.3976, 1e-4);
}

TEST(MpegVideoTest, ResyncTailKeepsThreeBytes) {
  MpegGlobalState state;
  MpegStreamState stream;
  // One byte more than 2 MiB, without a start code in it. A start code has four bytes, so three
  // are the most that could be the beginning of one completed by the next feed.
  const std::vector<uint8_t> junk(0x200001, 0x5A);
  mpegFeedVideo(state, stream, junk.data(), junk.size(), -1, -1);
  EXPECT_EQ(stream.needsResync, 1);
  EXPECT_EQ(stream.resyncBuffer.size(), 3u);
  EXPECT_EQ(stream.sawInput, 1);
  EXPECT_FALSE(stream.decoder);
}

class MpegDecodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clip = makeTestClip(folder.path(), 96, 64, 14, false);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the clip
    // without checking it again.
    ASSERT_TRUE(clip.has_value());
  }
  void feed(MpegStreamState& stream, const std::vector<uint8_t>& bytes, int64_t pts = -1) {
    mpegFeedVideo(state, stream, bytes.data(), bytes.size(), pts, -1);
  }

  TemporaryFolder folder;
  std::optional<TestClip> clip;
  MpegGlobalState state;
};

TEST_F(MpegDecodingTest, DecodingStartsAtTheFirstCleanSequenceHeader) {
  MpegStreamState stream;
  const std::vector<uint8_t> sequenceEnd = {0, 0, 1, 0xB7};
  feed(stream, concat({sequenceHeader(96, 0, 4), std::vector<uint8_t>(64, 0x5A), sequenceEnd}));
  EXPECT_EQ(stream.needsResync, 1) << "vertical size 0";
  EXPECT_EQ(stream.sawSequenceEnd, 0) << "not noted before a clean header";
  // Set between the two feeds: the stream takes on the global generation when its decoding starts,
  // as checked below.
  state.generation = 3;
  feed(stream, clip->elementary);
  EXPECT_EQ(stream.needsResync, 0);
  EXPECT_EQ(stream.sawSequenceEnd, 0);
  feed(stream, sequenceEnd);
  EXPECT_EQ(stream.sawSequenceEnd, 1);
  EXPECT_EQ(stream.generation, 3);
  ASSERT_TRUE(stream.decoder);
  // The decoder holds pictures back to put them in display order, so the full count of 14 is
  // certain only after the flush.
  stream.decoder->flush(stream.pictures);
  ASSERT_EQ(stream.pictures.size(), 14u);
  for (const MpegPicture& picture : stream.pictures) {
    EXPECT_EQ(picture.width, 96);
    EXPECT_EQ(picture.height, 64);
    EXPECT_EQ(picture.pixels.size(), 96u * 64u * 4u);
    EXPECT_EQ(picture.pts, -1) << "video without timestamps";
  }
  EXPECT_EQ(stream.frameDuration, vsyncs(2.0));
  EXPECT_TRUE(stream.decoder->flush(stream.pictures)) << "a second flush does nothing";
  EXPECT_EQ(stream.pictures.size(), 14u);
}

// The search for a clean sequence header goes on where the last feed left
// it: a header split anywhere across two feeds is found all the same.
TEST_F(MpegDecodingTest, ACleanHeaderSplitAcrossFeedsIsFound) {
  const std::vector<uint8_t> video = concat({std::vector<uint8_t>(100, 0x5A), clip->elementary});
  // The header starts at byte 100. The splits run from five bytes before it to seven bytes into
  // it, just after its start code and sizes, so the first feed never holds the whole header and
  // must still be waiting.
  for (size_t split = 95; split <= 107; ++split) {
    MpegStreamState stream;
    feed(stream, {video.begin(), video.begin() + static_cast<std::ptrdiff_t>(split)});
    EXPECT_EQ(stream.needsResync, 1) << split;
    feed(stream, {video.begin() + static_cast<std::ptrdiff_t>(split), video.end()});
    EXPECT_EQ(stream.needsResync, 0) << split;
    ASSERT_TRUE(stream.decoder) << split;
    stream.decoder->flush(stream.pictures);
    EXPECT_EQ(stream.pictures.size(), 14u) << split;
  }
}

// A picture whose rows hold whole blocks of the scaler's pixels is scaled
// straight into its memory, any other through padded rows: at every width
// it is FFmpeg's own conversion of the frame.
TEST(MpegPictureTest, PicturesOfEveryWidthMatchFfmpegsOwnConversion) {
  // Only 96 is a multiple of 16; the other widths leave a partial block at the end of each row.
  for (const auto& [width, height] : {std::pair{96, 64}, std::pair{100, 64}, std::pair{90, 48}, std::pair{66, 34}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    TemporaryFolder folder;
    const std::optional<TestClip> clip = makeTestClip(folder.path(), width, height, 6, true);
    ASSERT_TRUE(clip.has_value());
    MpegGlobalState state;
    MpegStreamState stream;
    mpegFeedVideo(state, stream, clip->elementary.data(), clip->elementary.size(), -1, -1);
    ASSERT_TRUE(stream.decoder);
    stream.decoder->flush(stream.pictures);
    ASSERT_EQ(stream.pictures.size(), clip->rgbaFrames.size());
    for (size_t i = 0; i < stream.pictures.size(); ++i) {
      const MpegPicture& picture = stream.pictures[i];
      ASSERT_EQ(picture.pixels.size(), size_t(width) * size_t(height) * 4);
      int largest = 0;
      for (size_t at = 0; at < picture.pixels.size(); ++at) {
        // The largest difference catches what the mean hides: in a 100 x 64 picture, one byte
        // wrong by 200 moves the mean by less than 0.01.
        largest = std::max(largest, std::abs(int{picture.pixels[at]} - int{clip->rgbaFrames[i][at]}));
      }
      EXPECT_LT(meanAbsoluteDifference(picture.pixels, clip->rgbaFrames[i]), 2.0) << i;
      EXPECT_LE(largest, 8) << i;
    }
  }
}

TEST_F(MpegDecodingTest, AnEndedStreamIsFlushedAsItsLastVideoArrives) {
  MpegStreamState stream;
  // Set before the feed, so mpegFeedVideo itself has to flush the decoder. No other call would
  // bring out the last pictures.
  stream.streamEnded = 1;
  feed(stream, clip->elementary, 9000);
  ASSERT_EQ(stream.pictures.size(), 14u);
  EXPECT_EQ(stream.pictures.front().pts, 9000);
}

}  // namespace
