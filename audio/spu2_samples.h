#pragma once
// Conversions to 16-bit samples shared by the mixer, the reverb and the
// register reads.

#include <cstdint>

inline int16_t clampToSample(int64_t value) {
  if (value < -32768) return -32768;
  if (value > 32767) return 32767;
  return static_cast<int16_t>(value);
}

// Rounds half away from zero and clamps to 16 bits, like lroundf followed by
// a clamp, without the library call on the mixer's hot path. NaN gives -32768.
inline int16_t roundToSample(float value) {
  if (!(value > -32768.0f)) return -32768;
  if (value >= 32767.0f) return 32767;
  int32_t whole = static_cast<int32_t>(value);
  const float fraction = value - static_cast<float>(whole);  // exact below 2^23
  if (fraction >= 0.5f) ++whole;
  if (fraction <= -0.5f) --whole;
  return static_cast<int16_t>(whole);
}

// A signed 16-bit volume or coefficient register as a gain.
inline float registerGain(int16_t value) { return static_cast<float>(value) / 32768.0f; }
