#include "host/audio_resampler.h"

#include <algorithm>
#include <cmath>

namespace {

int16_t toSample(double value) { return static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L)); }

// Catmull-Rom between b and c at t in [0, 1), from their neighbours a and d.
int16_t cubic(int16_t a, int16_t b, int16_t c, int16_t d, double t) {
  const double slope = (c - a) * 0.5;
  const double curve = a - 2.5 * b + 2.0 * c - 0.5 * d;
  const double bend = 1.5 * (b - c) + 0.5 * (d - a);
  return toSample(b + t * (slope + t * (curve + t * bend)));
}

}  // namespace

// The window holds behind_ at 0, then ahead_ and what this call pulls; the
// output frame at position p reads window_[p + 1] and, between frames, its
// neighbours on both sides.
uint32_t AudioResampler::framesNeeded(double ratio, uint32_t count) const {
  uint32_t needed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const double position = fraction_ + i * ratio;
    const auto whole = static_cast<uint32_t>(position);
    needed = std::max(needed, whole + (position == whole ? 2u : 4u));
  }
  return needed;
}

void AudioResampler::resample(double ratio, Spu2StereoFrame* out, uint32_t count, const Pull& pull) {
  if (count == 0) return;
  const uint32_t needed = framesNeeded(ratio, count);
  window_.clear();
  window_.push_back(behind_);
  window_.insert(window_.end(), ahead_.begin(), ahead_.end());
  if (window_.size() < needed) {
    const auto held = static_cast<uint32_t>(window_.size());
    window_.resize(needed);
    pull(window_.data() + held, needed - held);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const double position = fraction_ + i * ratio;
    const auto whole = static_cast<uint32_t>(position);
    const double t = position - whole;
    const Spu2StereoFrame* at = &window_[whole];
    if (t == 0.0) {
      out[i] = at[1];
    } else {
      out[i] = Spu2StereoFrame{cubic(at[0].left, at[1].left, at[2].left, at[3].left, t),
                               cubic(at[0].right, at[1].right, at[2].right, at[3].right, t)};
    }
  }
  const double end = fraction_ + count * ratio;
  const auto whole = static_cast<uint32_t>(end);
  fraction_ = end - whole;
  behind_ = window_[whole];
  ahead_.assign(window_.begin() + whole + 1, window_.end());
}

void AudioResampler::reset() {
  behind_ = Spu2StereoFrame{};
  ahead_.clear();
  fraction_ = 0.0;
}
