/*
 * Checks when queued pictures are served, held back or dropped, and what the guest then finds in
 * its RAM. The pacing tests give paceReadyStream a local stream, the current time and the audio
 * clock in seconds, where -1 means no audio, so they need neither a runtime nor the global state.
 * The picture call tests go through the stubs and the global state, which is reset around each
 * test. Times are counts of vertical blanks in fixed point with 32 fraction bits.
 */
#include "audio/calls/mpeg_pacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/calls/mpeg_state.h"
#include "audio/calls/mpeg_stubs.h"
#include "kernel/r5900_context.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint32_t kMpeg = 0x1A0000;
constexpr uint32_t kImage = 0x200000;
// Presentation times are 33-bit counts of a 90 kHz clock and start again from 0 here.
constexpr uint64_t kPtsWrap = uint64_t{1} << 33;

uint64_t vsyncs(double count) { return static_cast<uint64_t>(std::llround(count * 4294967296.0)); }

// A pts of -1 makes an untimed picture. Where a test must tell which picture was served, it gives
// each a different width.
MpegPicture picture(int64_t pts, int32_t width = 16, int32_t height = 16, uint32_t repeat = 0) {
  MpegPicture p;
  p.width = width;
  p.height = height;
  p.pts = pts;
  p.repeat = repeat;
  p.pixels.resize(size_t(width) * height * 4);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<uint8_t>(i * 7 + 1);
  return p;
}

TEST(MpegPacing, TheFirstTimedPictureAnchorsTheTimeline) {
  MpegStreamState stream;
  stream.pictures = {picture(3003), picture(6006)};
  // A blank is 1501.5 ticks, so 3003 ticks are two blanks. The first picture ties pts 3003 to
  // blank 10 and is shown until 12, which makes the second, 3003 ticks later, due at 12.
  MpegPacingStep step = paceReadyStream(stream, vsyncs(10), -1);
  ASSERT_TRUE(step.served);
  EXPECT_EQ(step.frame, 0u);
  EXPECT_EQ(stream.basePts, 3003);
  EXPECT_EQ(stream.baseTime, vsyncs(10));
  EXPECT_EQ(stream.lastDeadline, vsyncs(12));
  EXPECT_EQ(mpegTicksToVsyncUnits(3003), vsyncs(2));

  step = paceReadyStream(stream, vsyncs(11), -1);
  EXPECT_TRUE(step.wait);
  // The wait names the last blank before the due time, and the thread goes on at the one after it.
  // The picture stays queued meanwhile.
  EXPECT_EQ(step.waitVsync, 11u) << "woken by blank 12";
  EXPECT_EQ(stream.pictures.size(), 1u);
  step = paceReadyStream(stream, vsyncs(12), -1);
  ASSERT_TRUE(step.served);
  EXPECT_EQ(step.frame, 1u);
}

TEST(MpegPacing, APictureDueBetweenBlanksWaitsAndALateOneMovesTheTimeline) {
  struct Case {
    double now;
    bool served;
    uint64_t waitVsync;
    double baseTime;
    double lastDeadline;
  };
  // The picture is due at 10.5 + 2 = 12.5. Served at 13 it is half a blank late, so the base stays
  // and the display period still ends at 14.5. At 15 it is 2.5 late, more than its two blanks, so
  // the base moves to 13 and the period ends at 17.
  const Case cases[] = {
      {12, false, 12, 10.5, 0},  // due at 12.5: the thread wakes at blank 13
      {13, true, 0, 10.5, 14.5},  // late by less than a display period
      {15, true, 0, 13.0, 17.0},  // late by 2.5: the timeline moves on by as much
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    MpegStreamState stream;
    stream.basePts = 0;
    stream.baseTime = vsyncs(10.5);
    stream.pictures = {picture(3003)};
    const MpegPacingStep step = paceReadyStream(stream, vsyncs(c.now), -1);
    EXPECT_EQ(step.served, c.served);
    EXPECT_EQ(step.wait, !c.served);
    if (!c.served) {
      EXPECT_EQ(step.waitVsync, c.waitVsync);
      continue;
    }
    EXPECT_EQ(stream.baseTime, vsyncs(c.baseTime));
    EXPECT_EQ(stream.lastDeadline, vsyncs(c.lastDeadline));
  }
}

TEST(MpegPacing, PresentationTimesCountOnAcrossTheWrap) {
  MpegStreamState stream;
  // The base lies 4096 ticks before the wrap and the picture 3003 after it, so they are 7099 ticks
  // or about 4.73 blanks apart. A plain subtraction would give a large negative distance. The
  // picture therefore waits at blank 4 and is served at 5.
  stream.basePts = int64_t(kPtsWrap - 4096);
  stream.baseTime = 0;
  stream.pictures = {picture(3003)};
  const uint64_t due = mpegTicksToVsyncUnits(4096 + 3003);
  EXPECT_NEAR(double(due) / 4294967296.0, 7099 / 1501.5, 1e-9);
  EXPECT_TRUE(paceReadyStream(stream, vsyncs(4), -1).wait);
  ASSERT_TRUE(paceReadyStream(stream, vsyncs(5), -1).served);
  EXPECT_EQ(stream.lastDeadline, due + vsyncs(2));
}

TEST(MpegPacing, UntimedPicturesFollowOnePeriodApartWithTheirRepeats) {
  MpegStreamState stream;
  stream.pictures = {picture(-1, 16, 16, 1), picture(-1)};
  ASSERT_TRUE(paceReadyStream(stream, vsyncs(4), -1).served);
  // A repeat of 1 adds half a frame, one blank, to the usual two: 4 + 3 = 7. The second picture
  // has no repeat and ends at 9.
  EXPECT_EQ(stream.nextDue, vsyncs(7)) << "repeat_pict 1 shows the frame for three blanks";
  EXPECT_TRUE(paceReadyStream(stream, vsyncs(6), -1).wait);
  ASSERT_TRUE(paceReadyStream(stream, vsyncs(7), -1).served);
  EXPECT_EQ(stream.lastDeadline, vsyncs(9));
}

TEST(MpegPacing, VideoBehindTheAudioClockDropsPicturesUpToTheExpectedOne) {
  MpegStreamState stream;
  stream.syncArmed = 1;
  stream.audioBase = 0;
  stream.sourceBase = 1;
  stream.served = 1;
  // Widths of 16 to 160 tell the ten pictures apart.
  for (int i = 0; i < 10; ++i) stream.pictures.push_back(picture(-1, 16 * (i + 1), 16));
  const MpegPacingStep step = paceReadyStream(stream, vsyncs(3), 1.0);
  EXPECT_NEAR(mpegFrameSeconds(stream), 2 * 1001 / 60000.0, 1e-12);
  ASSERT_TRUE(step.served);
  // One second of audio is worth about 30 frames, but only one was served and ten are queued. Even
  // the last of them is late, yet it is kept and shown, so at most nine can be dropped.
  EXPECT_EQ(step.droppedNow, 9u);
  EXPECT_EQ(step.expectedFrames, 30u);
  EXPECT_FALSE(step.armedNow);
  EXPECT_EQ(stream.dropped, 9u);
  EXPECT_EQ(step.width, 160u) << "the tenth picture";
  // Dropped pictures are counted apart and do not raise the served count.
  EXPECT_EQ(stream.served, 2u);
  EXPECT_TRUE(stream.pictures.empty());
}

TEST(MpegPacing, TheFirstPictureServedWithAudioPlayingArmsTheSync) {
  MpegStreamState stream;
  stream.dropped = 2;
  stream.pictures = {picture(-1), picture(-1)};
  EXPECT_FALSE(paceReadyStream(stream, vsyncs(1), -1).armedNow);
  EXPECT_EQ(stream.syncArmed, 0);
  EXPECT_TRUE(paceReadyStream(stream, vsyncs(3), 0.25).armedNow);
  EXPECT_EQ(stream.syncArmed, 1);
  EXPECT_EQ(stream.audioBase, 0.25);
  // The source position counts dropped pictures too: two served and two dropped make 4.
  EXPECT_EQ(stream.sourceBase, 4u);
}

class MpegPictureCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ps2_stubs::resetMpegState();
    ram.assign(0x2000000, 0xCC);
    // A record without a work area.
    std::fill_n(ram.begin() + kMpeg, 0x100, 0);
    ctx.reset();
  }
  void TearDown() override { ps2_stubs::resetMpegState(); }

  MpegStreamState& stream() { return mpegStream(mpegGlobalState(), kMpeg); }
  int64_t getPicture(uint32_t image) {
    ctx.r[4].u64[0] = kMpeg;
    ctx.r[5].u64[0] = image;
    ps2_stubs::sceMpegGetPicture(ram.data(), &ctx, nullptr);
    return ctx.r[2].s64[0];
  }
  uint32_t word(uint32_t address) const {
    uint32_t value = 0;
    std::memcpy(&value, ram.data() + address, 4);
    return value;
  }
  // The 16-pixel segment of column c, row y of a picture buffer of r rows.
  const uint8_t* segment(uint32_t image, uint32_t rows, uint32_t column, uint32_t y) const {
    // A segment is 16 pixels of 4 bytes, 64 in all. A column stores its rows one after another,
    // and the next column follows its last row, so rows must be the height rounded up to a
    // multiple of 16.
    return ram.data() + image + 64 * (rows * column + y);
  }

  std::vector<uint8_t> ram;
  R5900Context ctx;
};

TEST_F(MpegPictureCallTest, AServedPictureLiesInColumnsOf16PixelsWithBlackPadding) {
  // 20 x 18 takes two columns of 32 rows, which leaves padding on the right and below.
  const MpegPicture served = picture(-1, 20, 18);
  {
    std::lock_guard lock(mpegMutex());
    stream().pictures.push_back(served);
  }
  EXPECT_EQ(getPicture(kImage), 0);
  EXPECT_EQ(word(kMpeg), 20u);
  EXPECT_EQ(word(kMpeg + 4), 18u);
  EXPECT_EQ(word(kMpeg + 8), 0u);
  // The picture's last pixel, x 19 and y 17, is the fourth of column 1 and so starts at byte 12.
  // Its colour is copied, while alpha becomes 0x80.
  const uint8_t* inside = segment(kImage, 32, 1, 17);
  const uint8_t* source = served.pixels.data() + (17 * 20 + 19) * 4;
  EXPECT_EQ((std::vector<uint8_t>(inside + 12, inside + 16)),
            (std::vector<uint8_t>{source[0], source[1], source[2], 0x80}));
  EXPECT_EQ((std::vector<uint8_t>(inside + 16, inside + 20)), (std::vector<uint8_t>{0, 0, 0, 0x80})) << "x = 20";
  const uint8_t* below = segment(kImage, 32, 0, 31);
  EXPECT_EQ((std::vector<uint8_t>(below, below + 4)), (std::vector<uint8_t>{0, 0, 0, 0x80})) << "y = 31";
  EXPECT_EQ(*segment(kImage, 32, 2, 0), 0xCC) << "two columns only";
}

TEST_F(MpegPictureCallTest, AFinishedStreamThatNeverServedShowsBlackAndOneThatServedKeepsItsPicture) {
  {
    std::lock_guard lock(mpegMutex());
    stream().streamEnded = 1;
  }
  EXPECT_EQ(getPicture(kImage), 0);
  EXPECT_EQ(word(kMpeg), 320u);
  EXPECT_EQ(word(kMpeg + 4), 240u);
  // With no picture to take a size from, 320 x 240 is used: 20 columns of 240 rows, and 240 needs
  // no rounding.
  const size_t bytes = 20 * 240 * 64;
  for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(ram[kImage + i], i % 4 == 3 ? 0x80 : 0) << i;
  EXPECT_EQ(ram[kImage + bytes], 0xCC);

  std::fill(ram.begin() + kImage, ram.begin() + kImage + bytes, 0xCC);
  {
    std::lock_guard lock(mpegMutex());
    // The only change from the first call: a count above 0 means that guest memory already holds a
    // picture, which must not be painted over.
    stream().served = 3;
  }
  EXPECT_EQ(getPicture(kImage), 0);
  EXPECT_EQ(word(kMpeg + 8), 3u);
  EXPECT_EQ(ram[kImage], 0xCC) << "the last picture stays";
}

TEST_F(MpegPictureCallTest, APictureStopsAtTheEndOfMainRam) {
  {
    std::lock_guard lock(mpegMutex());
    stream().streamEnded = 1;
  }
  // Leaves room for 0x1000 bytes, far fewer than the 307200 of a black 320 x 240 picture. The
  // final byte of RAM is still written, as the alpha of a pixel.
  const uint32_t image = 0x2000000 - 0x1000;
  getPicture(image);
  EXPECT_EQ(ram[0x1FFFFFF], 0x80);
  EXPECT_EQ(ram[0], 0xCC) << "nothing wraps round to the start of RAM";
}

TEST_F(MpegPictureCallTest, IsEndWaitsForTheLastDisplayPeriodAndTheEndOfTheMovie) {
  struct Case {
    const char* name;
    bool producerEnded;
    bool sequenceEnd;
    bool otherGeneration;
    uint64_t lastDeadline;
    bool queued;
    uint32_t over;
  };
  // The stream itself has ended in each case, which is not enough alone. The queue must be empty,
  // the last deadline must not lie after the clock's vsync 0, and either a sequence end was seen
  // or the CD stream of the same generation has ended.
  const Case cases[] = {
      {"CD stream ended, display period passed", true, false, false, 0, false, 1},
      {"last display period still running", true, false, false, vsyncs(1), false, 0},
      {"a picture still queued", true, false, false, kMpegTimeUnset, true, 0},
      {"CD stream running, program end only", false, false, false, kMpegTimeUnset, false, 0},
      {"CD stream running, program and sequence end", false, true, false, kMpegTimeUnset, false, 1},
      {"CD stream of another generation ended", true, false, true, kMpegTimeUnset, false, 0},
  };
  PS2Runtime runtime;  // its clock stands at vsync 0
  for (const Case& c : cases) {
    // The state is shared by the whole process, so without this a picture queued by one case would
    // remain for the next.
    ps2_stubs::resetMpegState();
    {
      std::lock_guard lock(mpegMutex());
      MpegGlobalState& state = mpegGlobalState();
      state.generation = 2;
      state.producerEnded = c.producerEnded;
      MpegStreamState& s = stream();
      s.generation = c.otherGeneration ? 1 : 2;
      s.sawInput = 1;
      s.streamEnded = 1;
      s.sawSequenceEnd = c.sequenceEnd;
      s.lastDeadline = c.lastDeadline;
      if (c.queued) s.pictures.push_back(picture(-1));
    }
    ctx.r[4].u64[0] = kMpeg;
    ps2_stubs::sceMpegIsEnd(ram.data(), &ctx, &runtime);
    EXPECT_EQ(ctx.r[2].u64[0], c.over) << c.name;
  }
}

}  // namespace
