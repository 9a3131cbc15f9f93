#pragma once
// Keeps the SPU2's output ring near one level while the audio thread pulls
// it. A moment in which the device takes nothing (a late thread, a slow
// sound server) leaves its length in the ring, and the game's clock and the
// device's never agree exactly. Silence above the target is left out of the
// pull; while sound plays, the pull follows the level by resampling within
// half a percent. Only a backlog this cannot follow is cut.

#include <cstdint>

#include "audio/spu2.h"
#include "host/audio_resampler.h"

class AudioFrameSource;

// The level the ring is kept at: what the wait for a refilled ring leaves.
inline constexpr uint32_t kAudioTargetFrames = 2048;
// The largest share by which the pull plays faster or slower.
inline constexpr double kAudioMaxRateOffset = 0.005;

class AudioLevelFollower {
 public:
  // Fills count frames from the source, whose ring held `buffered` frames.
  void fill(AudioFrameSource& source, uint32_t buffered, Spu2StereoFrame* out, uint32_t count);
  // The ring ran dry or was cut: its level starts again from what comes next.
  void restart();
  // Source frames per device frame for the next fill.
  double ratio() const;

 private:
  void observe(uint32_t buffered);
  bool settled() const { return observations_ >= kSettlingPulls; }
  void dropSurplusSilence(AudioFrameSource& source);

  static constexpr uint32_t kSettlingPulls = 32;

  AudioResampler resampler_;
  double level_ = 0.0;  // the ring's level, smoothed over the game's uneven steps
  uint32_t observations_ = 0;
};
