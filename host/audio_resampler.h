#pragma once
// Turns a stream of stereo frames into one a little faster or slower, for
// the audio thread to follow the ring's level: four-point cubic
// interpolation with its position carried from call to call, so that a
// change of ratio bends the pitch without a click. At a ratio of 1 with no
// fraction carried, frames pass through unchanged.

#include <cstdint>
#include <functional>
#include <vector>

#include "audio/spu2.h"

class AudioResampler {
 public:
  // Hands the source's next frameCount frames.
  using Pull = std::function<void(Spu2StereoFrame* frames, uint32_t frameCount)>;

  // Writes count frames, each `ratio` source frames after the one before,
  // pulling once exactly the source frames this needs.
  void resample(double ratio, Spu2StereoFrame* out, uint32_t count, const Pull& pull);
  // Source frames pulled and not yet played through.
  uint32_t heldFrames() const { return static_cast<uint32_t>(ahead_.size()); }
  void reset();

 private:
  uint32_t framesNeeded(double ratio, uint32_t count) const;

  // The source frame before the current position, then those from it on.
  Spu2StereoFrame behind_{};
  std::vector<Spu2StereoFrame> ahead_;
  double fraction_ = 0.0;  // the position between ahead_[0] and ahead_[1]
  std::vector<Spu2StereoFrame> window_;
};
