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

// A wake-up only gates waking: one that came sooner than expected shows the
// workers can start that fast, while a slow one may be a single preemption.
void recordWakeUp(double& estimate, double sample) {
  if (sample < estimate) {
    estimate = sample;
  } else {
    record(estimate, sample);
  }
}

}  // namespace

int32_t GSJobTimings::classOf(int64_t pixels) {
  const int32_t log2 = pixels > 0 ? 63 - std::countl_zero(static_cast<uint64_t>(pixels)) : 0;
  return std::clamp(log2 - kSmallestClass, 0, kClasses - 1);
}

GSSplitPolicy::Way GSSplitPolicy::wayFor(int32_t sizeClass) {
  const double alone = timings_.aloneNanosPerPixel[sizeClass];
  const double split = timings_.splitNanosPerPixel[sizeClass];
  if (mode_ == GSCostMode::Fixed) {
    return Way{split > 0 && (alone <= 0 || split < alone), false};
  }
  if (split <= 0 || alone <= 0) {
    return Way{split <= 0, true};
  }
  ClassTurns& turns = turns_[sizeClass];
  const bool splitWins = split < alone;
  if (splitWins != turns.splitWon) {
    turns.splitWon = splitWins;
    turns.runsBeforeRetry = kRunsBeforeRetry;
  }
  if (turns.tryJobsLeft > 0) {
    --turns.tryJobsLeft;
    return Way{turns.lastSplit, true};
  }
  if (turns.runs < turns.runsBeforeRetry) {
    return Way{splitWins, false};
  }
  turns.runsBeforeRetry = std::min(2 * turns.runsBeforeRetry, kMostRunsBeforeRetry);
  turns.tryJobsLeft = kJobsPerTry - 1;
  return Way{!turns.lastSplit, true};
}

// Sleeping workers are woken once the jobs of a burst they could have helped
// have taken twice their wake-up; until then those jobs run alone.
bool GSSplitPolicy::wakeForBurst(double aloneNanos, int64_t nowNanos) {
  if (nowNanos - burstEndsAt_ > kIdlePollNanos) {
    burstAloneNanos_ = 0;
  }
  if (burstAloneNanos_ + aloneNanos >= kWakePayback * timings_.wakeNanos) {
    burstAloneNanos_ = 0;
    return true;
  }
  burstAloneNanos_ += aloneNanos;
  burstEndsAt_ = nowNanos + static_cast<int64_t>(aloneNanos);
  return false;
}

void GSSplitPolicy::ran(int32_t sizeClass, bool split) {
  ClassTurns& turns = turns_[sizeClass];
  turns.runs = split == turns.lastSplit ? turns.runs + 1 : 1;
  turns.lastSplit = split;
}

GSSplitChoice GSSplitPolicy::choose(int64_t pixels, int32_t awakeHelpers, int32_t sleepingHelpers, int64_t nowNanos) {
  GSSplitChoice choice;
  if (awakeHelpers + sleepingHelpers == 0) {
    return choice;
  }
  const int32_t sizeClass = GSJobTimings::classOf(pixels);
  const Way way = wayFor(sizeClass);
  if (way.split && sleepingHelpers > 0) {
    const double perPixel = timings_.aloneNanosPerPixel[sizeClass];
    const double alone = static_cast<double>(pixels) * (perPixel > 0 ? perPixel : 1.0);
    choice.wakeSleepers = way.tryOut || wakeForBurst(alone, nowNanos);
  }
  choice.split = way.split && (awakeHelpers > 0 || choice.wakeSleepers);
  tryingOut_ = way.tryOut;
  ran(sizeClass, choice.split);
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
  // A way not run lately was timed under other conditions: the try replaces that time.
  if (lastJob_.tryOut) {
    perPixel = 0;
  }
  record(perPixel, nanos / static_cast<double>(lastJob_.pixels));
}

void GSSplitPolicy::recordJob(bool split, int64_t pixels, double nanos, int64_t endNanos) {
  if (mode_ == GSCostMode::Measured && pixels > 0) {
    lastJob_ = LastJob{true, split, tryingOut_, pixels, nanos, endNanos};
  }
  tryingOut_ = false;
}

void GSSplitPolicy::recordAlone(int64_t pixels, double nanos, int64_t endNanos) {
  recordJob(false, pixels, nanos, endNanos);
}

void GSSplitPolicy::recordSplit(int64_t pixels, double nanos, int64_t endNanos) {
  recordJob(true, pixels, nanos, endNanos);
}

void GSSplitPolicy::recordWake(double nanos) {
  if (mode_ == GSCostMode::Measured) {
    recordWakeUp(timings_.wakeNanos, nanos);
  }
}
