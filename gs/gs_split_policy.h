#pragma once

#include <array>
#include <cstdint>

// How long the pool's jobs take, as it measures them: for each size class
// (jobs of 2^k to 2^(k+1) - 1 pixels), the time per pixel of the jobs drawn
// on the caller alone and of those split, from the choice to the last band
// and on to the next job of the burst: a split also slows what the caller
// does next, whose writes must take back the lines the workers read.
struct GSJobTimings {
  static constexpr int32_t kSmallestClass = 10;  // jobs below 2^10 pixels count as 2^10
  static constexpr int32_t kClasses = 16;        // ... and those from 2^25 as 2^25

  std::array<double, kClasses> aloneNanosPerPixel{};  // 0: none measured yet
  std::array<double, kClasses> splitNanosPerPixel{};
  // How long a woken worker lately took to start. It is measured only on the
  // jobs that wake workers, so it starts low enough for large draws to wake
  // them and learn it.
  double wakeNanos = 20000.0;

  static int32_t classOf(int64_t pixels);
};

enum class GSCostMode : uint8_t {
  Measured,  // the timings follow what the pool's jobs show
  Fixed,     // the timings stay as given, so a test knows each choice in advance
};

struct GSSplitChoice {
  bool split = false;
  bool wakeSleepers = false;
};

// Decides for each job whether the pool's workers take part.
//
// A job splits when the split jobs of its size class have lately taken less
// time per pixel than those drawn alone: what a split costs (offers, workers
// slow to start, the wait for the last band, lines that move between caches)
// is all in that time. A class without both times tries the one it lacks;
// one that has run one way 32 jobs in a row runs the other for two jobs,
// waking sleeping workers for them if need be, so that a change of machine
// load or of the draws' kind is seen: the second job's time replaces the one
// measured under the old conditions. Each time the faster way stays the
// same, the next try waits twice as long (up to 1,024 jobs: a try moves a
// large job's lines from the workers' caches and back). A job that took more
// than twice its class's time (a preempted thread) counts as twice.
//
// Outside a try, sleeping workers are woken only when the jobs of a burst
// (jobs less than an idle worker's wait apart) that they could have helped
// have together taken twice their wake-up alone: until then each job runs on
// the caller, and once woken they stay awake for the rest of the burst. The
// wake-up follows the woken workers that started on their job: a quicker one
// replaces it, a slower one counts as at most twice it, as the jobs' times do.
class GSSplitPolicy {
 public:
  static constexpr double kWakePayback = 2.0;
  // An idle worker polls this long before it sleeps: jobs closer together
  // than this find it awake, and belong to one burst.
  static constexpr int64_t kIdlePollNanos = 1000000;
  static constexpr int32_t kRunsBeforeRetry = 32;
  static constexpr int32_t kMostRunsBeforeRetry = 1024;
  // A try of splitting wakes sleeping workers on its first job; its second
  // finds them awake when it comes in the same burst.
  static constexpr int32_t kJobsPerTry = 2;

  explicit GSSplitPolicy(const GSJobTimings& timings = {}, GSCostMode mode = GSCostMode::Measured)
      : timings_(timings), mode_(mode) {}

  const GSJobTimings& timings() const { return timings_; }

  // Before each job: the job before it, if it ended in this burst, is timed
  // up to now.
  void jobStarts(int64_t nowNanos);
  // awakeHelpers and sleepingHelpers: of the pool threads the job could use,
  // those polling for an offer and those asleep.
  GSSplitChoice choose(int64_t pixels, int32_t awakeHelpers, int32_t sleepingHelpers, int64_t nowNanos);

  // nanos: from the choice to the last band, without waking workers.
  void recordAlone(int64_t pixels, double nanos, int64_t endNanos);
  void recordSplit(int64_t pixels, double nanos, int64_t endNanos);
  // A woken worker started on its job this long after it was offered.
  void recordWake(double nanos);

 private:
  struct Way {
    bool split = false;
    bool tryOut = false;  // the class has not run it lately: it runs, whatever it takes
  };
  Way wayFor(int32_t sizeClass);
  bool wakeForBurst(double aloneNanos, int64_t nowNanos);
  void ran(int32_t sizeClass, bool split);
  void recordJob(bool split, int64_t pixels, double nanos, int64_t endNanos);

  GSJobTimings timings_;
  GSCostMode mode_;
  // Per class: the way that was faster, the way the last job ran, the jobs
  // in a row that ran it, how many run it before the other is tried, and the
  // jobs of a try still to run.
  struct ClassTurns {
    bool splitWon = false;
    bool lastSplit = false;
    int32_t runs = 0;
    int32_t runsBeforeRetry = kRunsBeforeRetry;
    int32_t tryJobsLeft = 0;
  };
  std::array<ClassTurns, GSJobTimings::kClasses> turns_{};
  // The last job, until the next one starts.
  struct LastJob {
    bool pending = false;
    bool split = false;
    bool tryOut = false;
    int64_t pixels = 0;
    double nanos = 0;
    int64_t endNanos = 0;
  } lastJob_;
  bool tryingOut_ = false;  // the job chosen last runs a way to try it
  // The burst of jobs that ran alone while the workers slept: their time,
  // and when its last job should end.
  double burstAloneNanos_ = 0;
  int64_t burstEndsAt_ = 0;
};
