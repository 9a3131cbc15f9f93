#include "gs/gs_worker_costs.h"

#include <algorithm>

namespace {

// Each job moves an estimate this far toward what it showed.
constexpr double kNewWeight = 1.0 / 8.0;
// What a job that ran alone takes off the split overhead.
constexpr double kOverheadFade = 1.0 / 16.0;
// Below this the split overhead only stands for nothing measured yet.
constexpr double kOverheadFloorNanos = 100.0;

void moveToward(double& estimate, double sample) { estimate += (sample - estimate) * kNewWeight; }

}  // namespace

GSSplitChoice chooseSplit(const GSHandOffCosts& costs, int64_t pixels, int32_t awakeHelpers, int32_t sleepingHelpers) {
  const double alone = static_cast<double>(pixels) * costs.nanosPerPixel;
  GSSplitChoice choice;
  if (alone < kSplitPayback * costs.splitOverheadNanos) {
    return choice;
  }
  choice.wakeSleepers = sleepingHelpers > 0 && alone >= kWakePayback * costs.wakeNanos;
  choice.split = awakeHelpers > 0 || choice.wakeSleepers;
  return choice;
}

void recordJob(GSHandOffCosts& costs, const GSJobTimes& job) {
  if (job.pixels > 0) {
    moveToward(costs.nanosPerPixel, job.busyNanos / static_cast<double>(job.pixels));
  }
  if (job.split) {
    moveToward(costs.splitOverheadNanos, job.overheadNanos);
  } else {
    costs.splitOverheadNanos = std::max(kOverheadFloorNanos, costs.splitOverheadNanos * (1.0 - kOverheadFade));
  }
}

void recordWake(GSHandOffCosts& costs, double nanos) { moveToward(costs.wakeNanos, nanos); }
