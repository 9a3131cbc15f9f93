#pragma once
// Timings to hand a GSWorkerPool in GSCostMode::Fixed, so that a test knows
// which jobs it splits.

#include <cstdint>

#include "gs/gs_split_policy.h"

// Jobs of at least `pixels` pixels (a power of two) split and wake the
// workers they need, smaller ones run on the caller.
inline GSJobTimings jobsSplitFrom(int64_t pixels) {
  GSJobTimings timings;
  for (int32_t sizeClass = 0; sizeClass < GSJobTimings::kClasses; ++sizeClass) {
    const bool split = sizeClass >= GSJobTimings::classOf(pixels);
    timings.aloneNanosPerPixel[sizeClass] = split ? 2.0 : 1.0;
    timings.splitNanosPerPixel[sizeClass] = split ? 1.0 : 2.0;
  }
  timings.wakeNanos = 0;
  return timings;
}

// Every job with rows in two runs splits.
inline GSJobTimings everyJobSplits() { return jobsSplitFrom(1); }
