#include "gs/gs_split_policy.h"

#include <algorithm>
#include <bit>

namespace {

// Each job moves its class's time this far toward what it showed.
constexpr double kNewWeight = 1.0 / 8.0;
// A job counts as at most this many times its class's time.
constexpr double kOutlierCap = 2.0;

void record(double& estimate, double sample) {
  if (estimate <= 0) {
    estimate = sample;
    return;
  }
  estimate += (std::min(sample, kOutlierCap * estimate) - estimate) * kNewWeight;
}

}  // namespace

int32_t GSJobTimings::classOf(int64_t pixels) {
  const int32_t log2 = pixels > 0 ? 63 - std::countl_zero(static_cast<uint64_t>(pixels)) : 0;
  return std::clamp(log2 - kSmallestClass, 0, kClasses - 1);
}

bool GSSplitPolicy::splitPays(int32_t sizeClass) {
  const double alone = timings_.aloneNanosPerPixel[sizeClass];
  const double split = timings_.splitNanosPerPixel[sizeClass];
  if (mode_ == GSCostMode::Fixed) {
    return split > 0 && (alone <= 0 || split < alone);
  }
  if (split <= 0) {
    return true;
  }
  if (alone <= 0) {
    return false;
  }
  ClassTurns& turns = turns_[sizeClass];
  const bool splitWins = split < alone;
  if (splitWins != turns.splitWon) {
    turns = ClassTurns{splitWins, 0, kRunsBeforeRetry};
  }
  if (++turns.runs > turns.runsBeforeRetry) {
    turns.runs = 0;
    turns.runsBeforeRetry = std::min(2 * turns.runsBeforeRetry, kMostRunsBeforeRetry);
    return !splitWins;
  }
  return splitWins;
}

GSSplitChoice GSSplitPolicy::choose(int64_t pixels, int32_t awakeHelpers, int32_t sleepingHelpers, int64_t nowNanos) {
  GSSplitChoice choice;
  const int32_t sizeClass = GSJobTimings::classOf(pixels);
  if (awakeHelpers + sleepingHelpers == 0 || !splitPays(sizeClass)) {
    return choice;
  }
  const double perPixel = timings_.aloneNanosPerPixel[sizeClass];
  const double alone = static_cast<double>(pixels) * (perPixel > 0 ? perPixel : 1.0);
  if (nowNanos - burstEndsAt_ > kIdlePollNanos) {
    burstAloneNanos_ = 0;
  }
  choice.wakeSleepers = sleepingHelpers > 0 && burstAloneNanos_ + alone >= kWakePayback * timings_.wakeNanos;
  choice.split = awakeHelpers > 0 || choice.wakeSleepers;
  if (choice.split) {
    burstAloneNanos_ = 0;
  } else {
    burstAloneNanos_ += alone;
    burstEndsAt_ = nowNanos + static_cast<int64_t>(alone);
  }
  return choice;
}

void GSSplitPolicy::jobStarts(int64_t nowNanos) {
  if (!lastJob_.pending) {
    return;
  }
  lastJob_.pending = false;
  const int64_t gap = nowNanos - lastJob_.endNanos;
  const double nanos = lastJob_.nanos + (gap <= kIdlePollNanos ? static_cast<double>(gap) : 0.0);
  const int32_t sizeClass = GSJobTimings::classOf(lastJob_.pixels);
  double& perPixel = lastJob_.split ? timings_.splitNanosPerPixel[sizeClass] : timings_.aloneNanosPerPixel[sizeClass];
  record(perPixel, nanos / static_cast<double>(lastJob_.pixels));
}

void GSSplitPolicy::recordJob(bool split, int64_t pixels, double nanos, int64_t endNanos) {
  if (mode_ == GSCostMode::Measured && pixels > 0) {
    lastJob_ = LastJob{true, split, pixels, nanos, endNanos};
  }
}

void GSSplitPolicy::recordAlone(int64_t pixels, double nanos, int64_t endNanos) {
  recordJob(false, pixels, nanos, endNanos);
}

void GSSplitPolicy::recordSplit(int64_t pixels, double nanos, int64_t endNanos) {
  recordJob(true, pixels, nanos, endNanos);
}

void GSSplitPolicy::recordWake(double nanos) {
  if (mode_ != GSCostMode::Measured) {
    return;
  }
  if (nanos > timings_.wakeNanos) {
    timings_.wakeNanos = nanos;
  } else {
    timings_.wakeNanos += (nanos - timings_.wakeNanos) * kNewWeight;
  }
}
