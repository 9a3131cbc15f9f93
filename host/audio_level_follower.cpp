#include "host/audio_level_follower.h"

#include <algorithm>
#include <cmath>

#include "host/host_threads.h"

namespace {

// The game hands its frames over a vertical blank at a time: each look at
// the ring counts for an eighth of the smoothed level.
constexpr double kLevelWeight = 1.0 / 8.0;
// Silence goes once the level is this far above the target.
constexpr double kSilenceMargin = 256.0;
// Within this distance of the target the pull plays at the source's rate,
// frame for frame; the rate offset then grows to its largest over the span.
constexpr double kRateDeadband = 256.0;
constexpr double kRateSpan = 768.0;

}  // namespace

void AudioLevelFollower::fill(AudioFrameSource& source, uint32_t buffered, Spu2StereoFrame* out, uint32_t count) {
  observe(buffered);
  if (settled()) dropSurplusSilence(source);
  resampler_.resample(ratio(), out, count,
                      [&source](Spu2StereoFrame* frames, uint32_t frameCount) { source.pullFrames(frames, frameCount); });
}

void AudioLevelFollower::restart() { observations_ = 0; }

double AudioLevelFollower::ratio() const {
  if (!settled()) return 1.0;
  const double distance = level_ - kAudioTargetFrames;
  const double beyond = std::max(std::abs(distance) - kRateDeadband, 0.0);
  return 1.0 + std::copysign(std::min(beyond / kRateSpan, 1.0) * kAudioMaxRateOffset, distance);
}

void AudioLevelFollower::observe(uint32_t buffered) {
  level_ = observations_ == 0 ? buffered : level_ + (buffered - level_) * kLevelWeight;
  ++observations_;
}

void AudioLevelFollower::dropSurplusSilence(AudioFrameSource& source) {
  const double surplus = level_ - kAudioTargetFrames;
  if (surplus <= kSilenceMargin) return;
  level_ -= source.dropSilentFrames(static_cast<uint32_t>(surplus));
}
