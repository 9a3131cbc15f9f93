#pragma once
// What the sceMpeg replacements share: their zero-extended result, the
// vertical-blank clock in 32.32 units and the movie-audio clock.

#include <cstdint>

#include "audio/calls/mpeg_state.h"
#include "kernel/ee_scheduler.h"
#include "runtime/calling_convention.h"
#include "runtime/ps2_runtime.h"

inline void setMpegResult(R5900Context* ctx, uint32_t value) {
  ctx->r[ps2_stubs::kRegV0].u64[0] = value;
  ctx->r[ps2_stubs::kRegV0].u64[1] = 0;
}

inline bool hasMpegClock(const PS2Runtime* runtime) { return runtime != nullptr && runtime->scheduler() != nullptr; }

// Now, in 32.32 vsync units; 0 without a scheduler.
inline uint64_t mpegNow(const PS2Runtime* runtime) {
  return hasMpegClock(runtime) ? runtime->scheduler()->vsyncCount() << 32 : 0;
}

// Seconds of movie audio played, -1 when none plays.
inline double movieAudioSeconds(PS2Runtime* runtime) {
  return runtime != nullptr ? runtime->hostAudio.moviePlaybackSeconds() : -1.0;
}
