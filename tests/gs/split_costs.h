#pragma once
// Costs to hand a GSWorkerPool in GSCostMode::Fixed, so that a test knows
// which jobs it splits.

#include <cstdint>

#include "gs/gs_split_policy.h"

// Every job with rows in two runs splits, and wakes the workers it needs.
inline GSHandOffCosts everyJobSplits() { return GSHandOffCosts{1.0, 0.0, 0.0}; }

// Jobs of at least `pixels` pixels split, smaller ones run on the caller.
inline GSHandOffCosts jobsSplitFrom(int64_t pixels) {
  return GSHandOffCosts{1.0, static_cast<double>(pixels) / GSSplitPolicy::kSplitPayback, 0.0};
}
