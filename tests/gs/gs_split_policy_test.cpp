#include "gs/gs_split_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int64_t kMillisecond = 1000000;

// Classes from 2^14 pixels split at 1 ns a pixel against 2 alone, smaller
// ones the other way round; a wake-up takes 100 us.
GSJobTimings splitFromClass14() {
  GSJobTimings timings;
  for (int32_t sizeClass = 0; sizeClass < GSJobTimings::kClasses; ++sizeClass) {
    const bool faster = sizeClass + GSJobTimings::kSmallestClass >= 14;
    timings.aloneNanosPerPixel[sizeClass] = faster ? 2.0 : 1.0;
    timings.splitNanosPerPixel[sizeClass] = faster ? 1.0 : 2.0;
  }
  timings.wakeNanos = 100000.0;
  return timings;
}

// Jobs back to back on a policy: each is chosen, then runs its time.
struct JobTimeline {
  GSSplitPolicy& policy;
  int64_t now = 0;

  GSSplitChoice next(int64_t pixels, int32_t awake = 3, int32_t sleeping = 0) {
    policy.jobStarts(now);
    return policy.choose(pixels, awake, sleeping, now);
  }
  void ran(bool split, int64_t pixels, double nanosPerPixel) {
    const double nanos = static_cast<double>(pixels) * nanosPerPixel;
    now += static_cast<int64_t>(nanos);
    split ? policy.recordSplit(pixels, nanos, now) : policy.recordAlone(pixels, nanos, now);
  }
};

TEST(GSSplitPolicy, SizeClassesArePowersOfTwo) {
  const std::pair<int64_t, int32_t> cases[] = {
      {0, 0}, {1, 0}, {1023, 0}, {1024, 0}, {2047, 0}, {2048, 1}, {16383, 3}, {16384, 4}, {1 << 25, 15}, {1 << 30, 15}};
  for (const auto& [pixels, sizeClass] : cases) {
    EXPECT_EQ(GSJobTimings::classOf(pixels), sizeClass) << pixels;
  }
}

TEST(GSSplitPolicy, AJobSplitsWhenItsClassHasBeenFasterSplit) {
  const struct {
    const char* name;
    int64_t pixels;
    int32_t awake, sleeping;
    bool split, wake;
  } cases[] = {
      {"class faster alone", 16383, 3, 0, false, false},
      {"class faster split, workers awake", 16384, 3, 0, true, false},
      {"workers asleep, job shorter than twice their wake-up", 99999, 0, 3, false, false},
      {"some workers awake", 99999, 1, 2, true, false},
      {"outlasts twice the wake-up", 100000, 0, 3, true, true},
      {"outlasts twice the wake-up, some awake", 100000, 1, 2, true, true},
      {"no worker", 1000000, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    GSSplitPolicy policy(splitFromClass14(), GSCostMode::Fixed);
    const GSSplitChoice choice = policy.choose(c.pixels, c.awake, c.sleeping, 0);
    EXPECT_EQ(choice.split, c.split) << c.name;
    EXPECT_EQ(choice.wakeSleepers, c.wake) << c.name;
  }
}

// Jobs of 60 us alone against a 100 us wake-up: the fourth of a burst wakes
// the workers; a job after a pause starts a new burst.
TEST(GSSplitPolicy, ABurstWakesSleepersOnceItHasTakenTwiceTheirWakeUp) {
  GSSplitPolicy policy(splitFromClass14(), GSCostMode::Fixed);
  const int64_t pixels = 30000;  // 60 us alone
  int64_t now = 0;
  for (int job = 0; job < 3; ++job) {
    EXPECT_FALSE(policy.choose(pixels, 0, 3, now += 100000).split) << job;
  }
  const GSSplitChoice fourth = policy.choose(pixels, 0, 3, now += 100000);
  EXPECT_TRUE(fourth.split && fourth.wakeSleepers);
  EXPECT_FALSE(policy.choose(pixels, 0, 3, now += 100000).split) << "the count starts again";
  EXPECT_FALSE(policy.choose(pixels, 0, 3, now += 100000).split);
  EXPECT_FALSE(policy.choose(pixels, 0, 3, now += 2 * kMillisecond).split);
  EXPECT_FALSE(policy.choose(pixels, 0, 3, now += 100000).split);
  EXPECT_FALSE(policy.choose(pixels, 0, 3, now += 100000).split) << "three jobs of the new burst";
  EXPECT_TRUE(policy.choose(pixels, 0, 3, now += 100000).wakeSleepers);
}

// A class tries splitting, then drawing alone, then follows the faster, and
// tries the slower again for two jobs after 32 jobs in a row, then after 64.
TEST(GSSplitPolicy, AClassTriesBothWaysThenFollowsTheFaster) {
  GSSplitPolicy policy;
  JobTimeline jobs{policy};
  const int64_t pixels = 50000;
  ASSERT_TRUE(jobs.next(pixels).split);
  jobs.ran(true, pixels, 0.5);
  ASSERT_FALSE(jobs.next(pixels).split);
  jobs.ran(false, pixels, 1.0);
  for (int job = 0; job < GSSplitPolicy::kRunsBeforeRetry; ++job) {
    ASSERT_TRUE(jobs.next(pixels).split) << job;
    jobs.ran(true, pixels, 0.5);
  }
  const auto triesAlone = [&](const char* when) {
    for (int job = 0; job < GSSplitPolicy::kJobsPerTry; ++job) {
      EXPECT_FALSE(jobs.next(pixels).split) << when << ", job " << job;
      jobs.ran(false, pixels, 1.0);
    }
  };
  triesAlone("alone again");
  for (int job = 0; job < 2 * GSSplitPolicy::kRunsBeforeRetry; ++job) {
    ASSERT_TRUE(jobs.next(pixels).split) << job;
    jobs.ran(true, pixels, 0.5);
  }
  triesAlone("alone again, after twice as long");
  EXPECT_TRUE(jobs.next(pixels * 4).split) << "another class tries on its own";
  jobs.ran(true, pixels * 4, 0.5);
  EXPECT_FALSE(jobs.next(pixels * 4).split) << "... both ways";
}

// What the caller does between two jobs of a burst counts toward the first:
// a split makes it slower, as its writes take back lines the workers read.
TEST(GSSplitPolicy, TheTimeToTheNextJobOfTheBurstCountsTowardTheJob) {
  GSSplitPolicy policy;
  const int64_t pixels = 50000;
  const int32_t sizeClass = GSJobTimings::classOf(pixels);
  policy.jobStarts(0);
  policy.recordSplit(pixels, 25000.0, 25000);
  policy.jobStarts(50000);
  EXPECT_DOUBLE_EQ(policy.timings().splitNanosPerPixel[sizeClass], 1.0);
  policy.recordAlone(pixels, 50000.0, 100000);
  policy.jobStarts(100000 + 2 * kMillisecond);
  EXPECT_DOUBLE_EQ(policy.timings().aloneNanosPerPixel[sizeClass], 1.0) << "a pause ends the burst";
}

// Splits that keep meeting a preempted worker make drawing alone the faster
// within five jobs, though each counts as at most twice the class's time.
TEST(GSSplitPolicy, SlowSplitsTurnAClassToDrawingAlone) {
  GSSplitPolicy policy;
  JobTimeline jobs{policy};
  const int64_t pixels = 50000;
  const int32_t sizeClass = GSJobTimings::classOf(pixels);
  jobs.next(pixels);
  jobs.ran(true, pixels, 0.6);
  jobs.next(pixels);
  jobs.ran(false, pixels, 1.0);
  ASSERT_TRUE(jobs.next(pixels).split);
  jobs.ran(true, pixels, 100.0);
  ASSERT_TRUE(jobs.next(pixels).split);
  EXPECT_DOUBLE_EQ(policy.timings().splitNanosPerPixel[sizeClass], 0.675);
  for (int job = 0; job < 4; ++job) {
    jobs.ran(true, pixels, 100.0);
    EXPECT_EQ(jobs.next(pixels).split, job < 3) << job;
  }
}

// From the first estimate of 20 us.
TEST(GSSplitPolicy, TheWakeUpFallsToAQuickerOneAndRisesByAtMostAnEighth) {
  const struct {
    double sample, estimate;
  } cases[] = {{6300000.0, 22500.0}, {28000.0, 21000.0}, {10000.0, 10000.0}, {20000.0, 20000.0}};
  for (const auto& c : cases) {
    GSSplitPolicy policy;
    policy.recordWake(c.sample);
    EXPECT_DOUBLE_EQ(policy.timings().wakeNanos, c.estimate) << c.sample;
  }
}

// Jobs `gap` apart on a pool of two workers, which stay awake for 1 ms after
// a split and then sleep. Returns the choices of `jobs` jobs; wakeUp(k) is
// job k's wake-up when it wakes the workers, splitNanosPerPixel(k, woke) its
// time split (2 ns a pixel alone).
template <typename WakeUp, typename SplitTime>
std::vector<GSSplitChoice> jobsEvery(int64_t gap, GSSplitPolicy& policy, int64_t pixels, int jobs, WakeUp wakeUp,
                                     SplitTime splitNanosPerPixel) {
  JobTimeline timeline{policy};
  std::vector<GSSplitChoice> choices;
  int64_t awakeUntil = -1;
  for (int job = 0; job < jobs; ++job) {
    timeline.now += gap;
    const int32_t awake = timeline.now <= awakeUntil ? 2 : 0;
    const GSSplitChoice choice = timeline.next(pixels, awake, 2 - awake);
    if (choice.wakeSleepers) {
      policy.recordWake(wakeUp(job));
    }
    timeline.ran(choice.split, pixels, choice.split ? splitNanosPerPixel(job, choice.wakeSleepers) : 2.0);
    if (choice.split) {
      awakeUntil = timeline.now + kMillisecond;
    }
    choices.push_back(choice);
  }
  return choices;
}

// A frame-sized job every 15 ms finds the workers asleep each time.
constexpr int64_t kFrame = 15 * kMillisecond;

int firstSplitFrom(const std::vector<GSSplitChoice>& choices, int job) {
  while (job < static_cast<int>(choices.size()) && !choices[static_cast<size_t>(job)].split) {
    ++job;
  }
  return job;
}

int splitsAmong(const std::vector<GSSplitChoice>& choices, int first, int end) {
  int splits = 0;
  for (int job = first; job < end; ++job) {
    splits += choices[static_cast<size_t>(job)].split ? 1 : 0;
  }
  return splits;
}

// Split at 0.6 ns a pixel against 2 alone; the first wake-up took 6.3 ms, the
// others 20 us. The jobs keep waking the workers and splitting, but for the
// tries of drawing alone.
TEST(GSSplitPolicy, OneSlowWakeUpStopsNoLaterJobFromSplitting) {
  GSSplitPolicy policy;
  const auto choices = jobsEvery(
      kFrame, policy, 640 * 448, 300, [](int job) { return job == 0 ? 6300000.0 : 20000.0; },
      [](int, bool) { return 0.6; });
  ASSERT_TRUE(choices[0].split && choices[0].wakeSleepers) << "the first job tries splitting";
  ASSERT_FALSE(choices[1].split) << "the second drawing alone";
  EXPECT_TRUE(choices[2].split && choices[2].wakeSleepers);
  EXPECT_GE(splitsAmong(choices, 2, 300), 290);
}

// 100 us jobs alone against 0.6 ns a pixel split, then 400 jobs under load
// (split at 10 ns a pixel, wake-ups of 400 us), then quiet again: the split
// is tried again within the longest wait between tries, wins, and the jobs
// split from then on. Jobs one per frame wake the workers each time; jobs
// back to back wake them only for the first of a burst, which is slow (the
// workers start late), so only a try's second job shows the split faster.
TEST(GSSplitPolicy, ASplitMeasuredSlowUnderLoadIsTriedAgainAndWinsOnceFaster) {
  constexpr int kQuiet = 40;
  constexpr int kLoaded = 400;
  constexpr int kJobs = kQuiet + kLoaded + GSSplitPolicy::kMostRunsBeforeRetry + 200;
  const auto loaded = [](int job) { return job >= kQuiet && job < kQuiet + kLoaded; };
  const struct {
    const char* name;
    int64_t gap;
    double wokenNanosPerPixel;
  } cases[] = {{"one job per frame", kFrame, 0.6}, {"back to back", 0, 3.0}};
  for (const auto& c : cases) {
    GSSplitPolicy policy;
    const auto choices = jobsEvery(
        c.gap, policy, 50000, kJobs, [&](int job) { return loaded(job) ? 400000.0 : 20000.0; },
        [&](int job, bool woke) { return loaded(job) ? 10.0 : woke ? c.wokenNanosPerPixel : 0.6; });
    EXPECT_LE(splitsAmong(choices, kQuiet + 100, kQuiet + kLoaded), 10) << c.name << ": drawn alone under load";
    const int again = firstSplitFrom(choices, kQuiet + kLoaded);
    EXPECT_LE(again, kQuiet + kLoaded + GSSplitPolicy::kMostRunsBeforeRetry) << c.name;
    ASSERT_LE(again + 100, kJobs) << c.name;
    EXPECT_GE(splitsAmong(choices, again, again + 100), 95) << c.name;
  }
}

TEST(GSSplitPolicy, FixedTimingsStayAsGiven) {
  GSSplitPolicy policy(splitFromClass14(), GSCostMode::Fixed);
  policy.jobStarts(0);
  policy.recordAlone(16384, 1.0, 1);
  policy.jobStarts(2);
  policy.recordSplit(16384, 1e9, 1000000002);
  policy.jobStarts(1000000003);
  policy.recordWake(1e9);
  EXPECT_EQ(policy.timings().aloneNanosPerPixel, splitFromClass14().aloneNanosPerPixel);
  EXPECT_EQ(policy.timings().splitNanosPerPixel, splitFromClass14().splitNanosPerPixel);
  EXPECT_DOUBLE_EQ(policy.timings().wakeNanos, 100000.0);
  for (int job = 0; job < 100; ++job) {
    ASSERT_TRUE(policy.choose(16384, 3, 0, 0).split) << "no retry of the slower way";
  }
}

}  // namespace
