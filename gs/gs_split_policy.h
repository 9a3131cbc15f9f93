#pragma once

#include <cstdint>

// What handing a job's rows to the pool's workers costs, as the pool
// measures it on its own jobs.
struct GSHandOffCosts {
  // A job's time on one thread, per pixel.
  double nanosPerPixel = 1.0;
  // What a split job costs the caller beyond its own drawing, on average:
  // making the offers and waiting at the end for bands that others draw, past
  // the time it would have taken to draw one (all of a worker's absence when
  // it lost its processor in a band).
  double splitOverheadNanos = 2000.0;
  // How long a woken worker lately took to start. It is measured only on the
  // jobs that wake workers, so it starts low enough for large draws to wake
  // them and learn it.
  double wakeNanos = 20000.0;
};

enum class GSCostMode : uint8_t {
  Measured,  // the costs follow what the pool's jobs show
  Fixed,     // the costs stay as given, so a test knows each choice in advance
};

struct GSSplitChoice {
  bool split = false;
  bool wakeSleepers = false;
};

// What one split job showed on the caller.
struct GSSplitJob {
  int64_t pixels = 0;
  double busyNanos = 0;    // the time every participant spent drawing
  double bandNanos = 0;    // the caller's time per band
  double offerNanos = 0;   // making the offers
  double waitedNanos = 0;  // waiting at the end for bands being drawn
};

// Decides for each job whether the pool's workers take part, from its pixels
// and the costs measured so far.
//
// A job splits only when it takes twenty times the split overhead, so that
// handing it out costs the caller about a twentieth of it at most. The overhead,
// measured only on splits, fades on the jobs drawn whole, so that one costly
// split (a worker preempted in a band) does not keep them whole for good.
//
// Sleeping workers are woken only when the jobs of a burst (jobs less than an
// idle worker's wait apart) that they could have helped have together taken
// twice their wake-up alone: until then each job runs on the caller, and
// once woken they stay awake for the rest of the burst.
class GSSplitPolicy {
 public:
  static constexpr double kSplitPayback = 20.0;
  static constexpr double kWakePayback = 2.0;
  // An idle worker polls this long before it sleeps: jobs closer together
  // than this find it awake, and belong to one burst.
  static constexpr int64_t kIdlePollNanos = 1000000;

  explicit GSSplitPolicy(const GSHandOffCosts& costs = {}, GSCostMode mode = GSCostMode::Measured)
      : costs_(costs), mode_(mode) {}

  const GSHandOffCosts& costs() const { return costs_; }

  // awakeHelpers and sleepingHelpers: of the pool threads the job could use,
  // those polling for an offer and those asleep.
  GSSplitChoice choose(int64_t pixels, int32_t awakeHelpers, int32_t sleepingHelpers, int64_t nowNanos);

  void recordAlone(int64_t pixels, double nanos);
  void recordSplit(const GSSplitJob& job);
  // A woken worker started after this long (or had not started when the job ended).
  void recordWake(double nanos);

 private:
  void recordTimePerPixel(int64_t pixels, double aloneNanos);

  GSHandOffCosts costs_;
  GSCostMode mode_;
  // The burst of jobs that ran alone while the workers slept: their time,
  // and when its last job should end.
  double burstAloneNanos_ = 0;
  int64_t burstEndsAt_ = 0;
};
