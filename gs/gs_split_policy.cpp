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
  const bool winner = split < alone;
  if (++winnerRuns_[sizeClass] > kRunsBeforeRetry) {
    winnerRuns_[sizeClass] = 0;
    return !winner;
  }
  return winner;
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

void GSSplitPolicy::recordAlone(int64_t pixels, double nanos) {
  if (mode_ == GSCostMode::Measured && pixels > 0) {
    record(timings_.aloneNanosPerPixel[GSJobTimings::classOf(pixels)], nanos / static_cast<double>(pixels));
  }
}

void GSSplitPolicy::recordSplit(int64_t pixels, double nanos) {
  if (mode_ == GSCostMode::Measured && pixels > 0) {
    record(timings_.splitNanosPerPixel[GSJobTimings::classOf(pixels)], nanos / static_cast<double>(pixels));
  }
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
