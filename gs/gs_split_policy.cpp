#include "gs/gs_split_policy.h"

#include <algorithm>

namespace {

// Each job moves an estimate this far toward what it showed.
constexpr double kNewWeight = 1.0 / 8.0;
// What a job drawn whole takes off the split overhead.
constexpr double kOverheadFade = 1.0 / 16.0;
// Below this the split overhead only stands for nothing measured yet.
constexpr double kOverheadFloorNanos = 100.0;

void moveToward(double& estimate, double sample) { estimate += (sample - estimate) * kNewWeight; }

}  // namespace

GSSplitChoice GSSplitPolicy::choose(int64_t pixels, int32_t awakeHelpers, int32_t sleepingHelpers, int64_t nowNanos) {
  const double alone = static_cast<double>(pixels) * costs_.nanosPerPixel;
  GSSplitChoice choice;
  if (alone < kSplitPayback * costs_.splitOverheadNanos) {
    return choice;
  }
  if (nowNanos - burstEndsAt_ > kIdlePollNanos) {
    burstAloneNanos_ = 0;
  }
  choice.wakeSleepers = sleepingHelpers > 0 && burstAloneNanos_ + alone >= kWakePayback * costs_.wakeNanos;
  choice.split = awakeHelpers > 0 || choice.wakeSleepers;
  if (choice.split) {
    burstAloneNanos_ = 0;
  } else if (sleepingHelpers > 0) {
    burstAloneNanos_ += alone;
    burstEndsAt_ = nowNanos + static_cast<int64_t>(alone);
  }
  return choice;
}

void GSSplitPolicy::recordTimePerPixel(int64_t pixels, double aloneNanos) {
  if (pixels > 0) {
    moveToward(costs_.nanosPerPixel, aloneNanos / static_cast<double>(pixels));
  }
}

void GSSplitPolicy::recordAlone(int64_t pixels, double nanos) {
  if (mode_ != GSCostMode::Measured) {
    return;
  }
  recordTimePerPixel(pixels, nanos);
  costs_.splitOverheadNanos = std::max(kOverheadFloorNanos, costs_.splitOverheadNanos * (1.0 - kOverheadFade));
}

// Waiting at the end for a band as long as the caller takes to draw one
// costs nothing: the caller would have drawn it itself.
void GSSplitPolicy::recordSplit(const GSSplitJob& job) {
  if (mode_ != GSCostMode::Measured) {
    return;
  }
  recordTimePerPixel(job.pixels, job.busyNanos);
  moveToward(costs_.splitOverheadNanos, job.offerNanos + std::max(0.0, job.waitedNanos - job.bandNanos));
}

void GSSplitPolicy::recordWake(double nanos) {
  if (mode_ != GSCostMode::Measured) {
    return;
  }
  if (nanos > costs_.wakeNanos) {
    costs_.wakeNanos = nanos;
  } else {
    moveToward(costs_.wakeNanos, nanos);
  }
}
