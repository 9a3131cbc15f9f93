#pragma once

#include <cstdint>

// What handing a job's rows to the pool costs, as the pool measures it on its
// own jobs, and the choice it makes from that for each job.
struct GSHandOffCosts {
  // A job's time on one thread, per pixel.
  double nanosPerPixel = 1.0;
  // The caller's own time spent on a split job other than drawing: making the
  // offers, waking sleeping workers, and waiting at the end for bands that
  // others draw.
  double splitOverheadNanos = 2000.0;
  // From the offer to a sleeping worker starting on it.
  double wakeNanos = 100000.0;
};

// A split must save this many times its overhead, so that a job whose helpers
// draw nothing loses at most a twentieth.
inline constexpr double kSplitPayback = 20.0;
// Waking workers pays only for a job that outlasts their wake-up this many times.
inline constexpr double kWakePayback = 2.0;

struct GSSplitChoice {
  bool split = false;
  bool wakeSleepers = false;
};

// awakeHelpers and sleepingHelpers: of the pool threads the job could use,
// those polling for an offer and those asleep.
GSSplitChoice chooseSplit(const GSHandOffCosts& costs, int64_t pixels, int32_t awakeHelpers, int32_t sleepingHelpers);

// What one job showed. busyNanos: the time every participant spent drawing;
// overheadNanos: the caller's time beyond its own drawing (split jobs only).
struct GSJobTimes {
  int64_t pixels = 0;
  double busyNanos = 0;
  bool split = false;
  double overheadNanos = 0;
};

// Folds a job into the running costs. A job that ran alone lets the split
// overhead fall back, so one that a preempted worker made costly stops
// keeping jobs from splitting.
void recordJob(GSHandOffCosts& costs, const GSJobTimes& job);
// A woken worker started after this long (or had not started when the job ended).
void recordWake(GSHandOffCosts& costs, double nanos);
