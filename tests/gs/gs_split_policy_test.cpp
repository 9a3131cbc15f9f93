#include "gs/gs_split_policy.h"

#include <gtest/gtest.h>

#include <cstdint>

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
// tries the slower again after 32 jobs in a row.
TEST(GSSplitPolicy, AClassTriesBothWaysThenFollowsTheFaster) {
  GSSplitPolicy policy;
  const int64_t pixels = 50000;
  EXPECT_TRUE(policy.choose(pixels, 3, 0, 0).split);
  policy.recordSplit(pixels, pixels * 0.5);
  EXPECT_FALSE(policy.choose(pixels, 3, 0, 0).split);
  policy.recordAlone(pixels, pixels * 1.0);
  for (int job = 0; job < GSSplitPolicy::kRunsBeforeRetry; ++job) {
    ASSERT_TRUE(policy.choose(pixels, 3, 0, 0).split) << job;
  }
  EXPECT_FALSE(policy.choose(pixels, 3, 0, 0).split) << "alone again, once";
  EXPECT_TRUE(policy.choose(pixels, 3, 0, 0).split);
  EXPECT_TRUE(policy.choose(pixels * 4, 3, 0, 0).split) << "another class tries on its own";
  policy.recordSplit(pixels * 4, pixels * 4 * 0.5);
  EXPECT_FALSE(policy.choose(pixels * 4, 3, 0, 0).split) << "... both ways";
}

// Splits that keep meeting a preempted worker make drawing alone the faster
// within five jobs, though each counts as at most twice the class's time.
TEST(GSSplitPolicy, SlowSplitsTurnAClassToDrawingAlone) {
  GSSplitPolicy policy;
  const int64_t pixels = 50000;
  policy.recordAlone(pixels, pixels * 1.0);
  policy.recordSplit(pixels, pixels * 0.6);
  const int32_t sizeClass = GSJobTimings::classOf(pixels);
  policy.recordSplit(pixels, pixels * 100.0);
  EXPECT_DOUBLE_EQ(policy.timings().splitNanosPerPixel[sizeClass], 0.675);
  for (int job = 0; job < 4; ++job) {
    EXPECT_TRUE(policy.choose(pixels, 3, 0, 0).split) << job;
    policy.recordSplit(pixels, pixels * 100.0);
  }
  EXPECT_FALSE(policy.choose(pixels, 3, 0, 0).split);
}

TEST(GSSplitPolicy, TheWakeUpRisesAtOnceAndFallsByAnEighth) {
  GSSplitPolicy policy;
  policy.recordWake(50000.0);
  EXPECT_DOUBLE_EQ(policy.timings().wakeNanos, 50000.0);
  policy.recordWake(10000.0);
  EXPECT_DOUBLE_EQ(policy.timings().wakeNanos, 45000.0);
}

TEST(GSSplitPolicy, FixedTimingsStayAsGiven) {
  GSSplitPolicy policy(splitFromClass14(), GSCostMode::Fixed);
  policy.recordAlone(16384, 1.0);
  policy.recordSplit(16384, 1e9);
  policy.recordWake(1e9);
  EXPECT_EQ(policy.timings().aloneNanosPerPixel, splitFromClass14().aloneNanosPerPixel);
  EXPECT_EQ(policy.timings().splitNanosPerPixel, splitFromClass14().splitNanosPerPixel);
  EXPECT_DOUBLE_EQ(policy.timings().wakeNanos, 100000.0);
  for (int job = 0; job < 100; ++job) {
    ASSERT_TRUE(policy.choose(16384, 3, 0, 0).split) << "no retry of the slower way";
  }
}

}  // namespace
