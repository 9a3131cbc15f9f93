// The audio thread's resampler: frames pass through unchanged at a ratio of
// 1, and whatever blocks and ratios it is handed, it gives what one
// interpolation over the whole stream gives, taking exactly what it plays.
#include "host/audio_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// A stream of frames the resampler pulls from, in order.
class FrameTape {
 public:
  explicit FrameTape(std::vector<Spu2StereoFrame> frames) : frames_(std::move(frames)) {}
  AudioResampler::Pull pull() {
    return [this](Spu2StereoFrame* out, uint32_t count) {
      for (uint32_t i = 0; i < count; ++i) out[i] = next_ < frames_.size() ? frames_[next_++] : Spu2StereoFrame{};
    };
  }
  size_t taken() const { return next_; }

 private:
  std::vector<Spu2StereoFrame> frames_;
  size_t next_ = 0;
};

std::vector<Spu2StereoFrame> randomFrames(std::mt19937& random, size_t count) {
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::vector<Spu2StereoFrame> frames(count);
  for (Spu2StereoFrame& frame : frames) {
    frame = Spu2StereoFrame{static_cast<int16_t>(sample(random)), static_cast<int16_t>(sample(random))};
  }
  return frames;
}

// Catmull-Rom through the whole stream at a position in source frames,
// with silence before it.
double interpolated(const std::vector<Spu2StereoFrame>& frames, double position) {
  const auto at = [&](long index) { return index < 0 ? 0.0 : static_cast<double>(frames.at(index).left); };
  const long whole = static_cast<long>(std::floor(position));
  const double t = position - whole;
  const double a = at(whole - 1), b = at(whole), c = at(whole + 1), d = at(whole + 2);
  const double value = b + 0.5 * t * (c - a + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a)));
  return std::clamp(value, -32768.0, 32767.0);
}

TEST(AudioResampler, AtARatioOfOneFramesPassThroughUnchangedAndNoneAreHeld) {
  std::mt19937 random(7);
  const std::vector<Spu2StereoFrame> frames = randomFrames(random, 5000);
  FrameTape tape(frames);
  AudioResampler resampler;
  std::vector<Spu2StereoFrame> out(5000);
  for (uint32_t done = 0, count = 1024; done < out.size(); done += count) {
    count = std::min<uint32_t>(count, static_cast<uint32_t>(out.size()) - done);
    resampler.resample(1.0, out.data() + done, count, tape.pull());
    EXPECT_EQ(resampler.heldFrames(), 0u);
  }
  EXPECT_EQ(tape.taken(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(out[i].left, frames[i].left) << i;
    ASSERT_EQ(out[i].right, frames[i].right) << i;
  }
}

// Random streams cut into random blocks, each at a random ratio within half
// a percent of 1 (or exactly 1), against one interpolation of the stream.
TEST(AudioResampler, BlocksAndRatioChangesGiveWhatOneInterpolationOfTheStreamGives) {
  std::mt19937 random(11);
  std::uniform_int_distribution<uint32_t> blockSize(1, 1500);
  std::uniform_real_distribution<double> offset(-0.005, 0.005);
  for (int stream = 0; stream < 50; ++stream) {
    const std::vector<Spu2StereoFrame> frames = randomFrames(random, 40000);
    FrameTape tape(frames);
    AudioResampler resampler;
    double position = 0.0;
    for (int block = 0; block < 20; ++block) {
      const uint32_t count = blockSize(random);
      const double ratio = block % 5 == 0 ? 1.0 : 1.0 + offset(random);
      std::vector<Spu2StereoFrame> out(count);
      resampler.resample(ratio, out.data(), count, tape.pull());
      for (uint32_t i = 0; i < count; ++i) {
        ASSERT_NEAR(out[i].left, interpolated(frames, position + i * ratio), 1.0)
            << "stream " << stream << " block " << block << " frame " << i;
      }
      position += count * ratio;
      // It took what it played through and at most the few frames ahead
      // that the next position reads.
      ASSERT_EQ(tape.taken() - resampler.heldFrames(), static_cast<size_t>(std::floor(position)))
          << "stream " << stream << " block " << block;
      ASSERT_LE(resampler.heldFrames(), 3u);
    }
  }
}

}  // namespace
