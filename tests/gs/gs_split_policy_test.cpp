#include "gs/gs_split_policy.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr int64_t kMillisecond = 1000000;

// At 2 ns a pixel with 1 us of split overhead, a job pays from 10,000 pixels;
// a 100 us wake-up pays from 100,000.
TEST(GSSplitPolicy, AJobSplitsWhenItsPixelsOutweighTheHandOff) {
  const struct {
    const char* name;
    int64_t pixels;
    int32_t awake, sleeping;
    bool split, wake;
  } cases[] = {
      {"short, workers awake", 9999, 3, 0, false, false},
      {"long enough, workers awake", 10000, 3, 0, true, false},
      {"long enough, workers asleep", 99999, 0, 3, false, false},
      {"long enough, some awake", 99999, 1, 2, true, false},
      {"outlasts the wake-up", 100000, 0, 3, true, true},
      {"outlasts the wake-up, some awake", 100000, 1, 2, true, true},
      {"no worker", 1000000, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    GSSplitPolicy policy(GSHandOffCosts{2.0, 1000.0, 100000.0}, GSCostMode::Fixed);
    const GSSplitChoice choice = policy.choose(c.pixels, c.awake, c.sleeping, 0);
    EXPECT_EQ(choice.split, c.split) << c.name;
    EXPECT_EQ(choice.wakeSleepers, c.wake) << c.name;
  }
}

// Jobs of 60 us against a 100 us wake-up: the fourth of a burst wakes the
// workers; a job after a pause starts a new burst.
TEST(GSSplitPolicy, ABurstWakesSleepersOnceItHasTakenTwiceTheirWakeUp) {
  GSSplitPolicy policy(GSHandOffCosts{1.0, 100.0, 100000.0}, GSCostMode::Fixed);
  int64_t now = 0;
  for (int job = 0; job < 3; ++job) {
    EXPECT_FALSE(policy.choose(60000, 0, 3, now += 100000).split) << job;
  }
  const GSSplitChoice fourth = policy.choose(60000, 0, 3, now += 100000);
  EXPECT_TRUE(fourth.split && fourth.wakeSleepers);
  EXPECT_FALSE(policy.choose(60000, 0, 3, now += 100000).split) << "the count starts again";
  EXPECT_FALSE(policy.choose(60000, 0, 3, now += 100000).split);
  EXPECT_FALSE(policy.choose(60000, 0, 3, now += 2 * kMillisecond).split);
  EXPECT_FALSE(policy.choose(60000, 0, 3, now += 100000).split);
  EXPECT_FALSE(policy.choose(60000, 0, 3, now += 100000).split) << "three jobs of the new burst";
  EXPECT_TRUE(policy.choose(60000, 0, 3, now += 100000).wakeSleepers);
}

TEST(GSSplitPolicy, TheCostsFollowTheJobs) {
  GSSplitPolicy policy(GSHandOffCosts{1.0, 2000.0, 20000.0});
  policy.recordAlone(1000, 3000.0);
  EXPECT_DOUBLE_EQ(policy.costs().nanosPerPixel, 1.25);
  EXPECT_DOUBLE_EQ(policy.costs().splitOverheadNanos, 1875.0) << "a job drawn whole fades it";
  // Waiting 3 bands at the end: 2 past the one the caller would have drawn.
  policy.recordSplit(GSSplitJob{1000, 9000.0, 1000.0, 500.0, 3000.0});
  EXPECT_DOUBLE_EQ(policy.costs().nanosPerPixel, 2.21875);
  EXPECT_DOUBLE_EQ(policy.costs().splitOverheadNanos, 1953.125);
  EXPECT_TRUE(policy.choose(1000000, 3, 0, 0).split) << "no stall";
  policy.recordWake(50000.0);
  EXPECT_DOUBLE_EQ(policy.costs().wakeNanos, 50000.0) << "a slower wake-up counts at once";
  policy.recordWake(10000.0);
  EXPECT_DOUBLE_EQ(policy.costs().wakeNanos, 45000.0) << "a quicker one an eighth";

  GSSplitPolicy fixed(GSHandOffCosts{1.0, 2000.0, 20000.0}, GSCostMode::Fixed);
  fixed.recordAlone(1000, 3000.0);
  fixed.recordSplit(GSSplitJob{1000, 9000.0, 1000.0, 500.0, 90000.0});
  fixed.recordWake(50000.0);
  EXPECT_DOUBLE_EQ(fixed.costs().nanosPerPixel, 1.0);
  EXPECT_DOUBLE_EQ(fixed.costs().splitOverheadNanos, 2000.0);
  EXPECT_DOUBLE_EQ(fixed.costs().wakeNanos, 20000.0);
  EXPECT_TRUE(fixed.choose(1000000, 3, 0, 0).split) << "a fixed policy keeps no stall";
}

// The caller of a 1 ms job waited 3 ms at the end (a worker lost its
// processor in a band): jobs of 1 ms stay whole, but only for 32 more.
TEST(GSSplitPolicy, ACostlySplitKeepsJobsWholeForAWhile) {
  GSSplitPolicy policy(GSHandOffCosts{1.0, 100.0, 0.0});
  const double millisecond = static_cast<double>(kMillisecond);
  policy.recordSplit(GSSplitJob{kMillisecond, millisecond, 10000.0, 0.0, 3 * millisecond});
  EXPECT_DOUBLE_EQ(policy.costs().splitOverheadNanos, 373837.5);
  for (int job = 0; job < 32; ++job) {
    ASSERT_FALSE(policy.choose(kMillisecond, 3, 0, 0).split) << job;
    policy.recordAlone(kMillisecond, millisecond);
  }
  EXPECT_TRUE(policy.choose(kMillisecond, 3, 0, 0).split);
}

}  // namespace
