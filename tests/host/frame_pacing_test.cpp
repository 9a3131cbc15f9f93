/*
 * Drives the frame pacing code through a simulated clock and tick source, so that every wait has
 * an exact, repeatable length. The settings tests are tables: environment text to cap, cap and
 * monitor to frame target, frame intervals to a verdict on the swap. The wait tests pass the fakes
 * and a PS2Runtime to the windowed and headless waits, then read back which waits were made and
 * where the time ended. The last tests feed frames one by one into the rate estimator, the blend
 * factor and the two reporters. Order matters within a test, because pacers, watches and reporters
 * carry state from call to call.
 */
#include "host/frame_pacing.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/ps2_runtime.h"
#include "tests/platform/scoped_environment.h"

namespace {

// One millisecond in nanoseconds, the unit of the clock; the pacers' timeouts are in milliseconds
// instead.
constexpr int64_t kMs = 1000000;

// Time moves only when the pacer waits: a sleep jumps to its deadline, a
// yield takes 100 us and a pause 10 us.
class FakeClock final : public PacingClock {
 public:
  int64_t now = 1000 * kMs;
  int sleeps = 0;
  int yields = 0;
  int spins = 0;
  // Not owned. While set, every sleep raises this runtime's stop flag, which imitates a stop
  // request that arrives while the pacer is asleep.
  PS2Runtime* stopAfterFirstSleep = nullptr;

  int64_t nowNs() override { return now; }
  void sleepUntilNs(int64_t deadline) override {
    ++sleeps;
    // A deadline already past leaves the time alone, so the clock never runs backwards.
    if (deadline > now) now = deadline;
    if (stopAfterFirstSleep != nullptr) stopAfterFirstSleep->stopRequested.store(1);
  }
  void yieldThread() override {
    ++yields;
    now += 100000;
  }
  void spinPause() override {
    ++spins;
    now += 10000;
  }
};

// A scheduler's tick that advances by a fixed step at every wait.
class FakeTicks final : public VsyncTickSource {
 public:
  // Starts at 100 so that a wait from the live count can be told from one that starts at a
  // remembered tick, such as 42 below.
  uint64_t tick = 100;
  uint64_t step = 1;
  std::vector<uint64_t> waitedFrom;
  std::vector<int64_t> timeouts;

  uint64_t vsyncCount() override { return tick; }
  // Records the request and returns at once. The tick moves on by the step whatever start tick was
  // given, and a FakeClock used beside it does not move.
  void waitForTickChange(uint64_t startTick, int64_t timeoutMs) override {
    waitedFrom.push_back(startTick);
    timeouts.push_back(timeoutMs);
    tick += step;
  }
};

// A positive number under 15 is raised to 15 and one over 1000 is lowered to 1000, while 0 stays
// 0. Text that is no plain number, a negative one, a leading space and a value too large for 32
// bits all give the default of 60, so 99999999999 is not treated as a large cap.
TEST(FramePacingSettings, MaxFpsFromTheEnvironment) {
  struct Case {
    const char* value;  // null: unset
    int32_t cap;
  };
  const std::vector<Case> cases = {{nullptr, 60}, {"", 60},    {"abc", 60},  {"-5", 60},        {"0", 0},
                                   {"7", 15},     {"144", 144}, {"5000", 1000}, {"99999999999", 60}, {" 30", 60}};
  ScopedEnvironment environment({"VORLANE_MAX_FPS"});
  for (const Case& c : cases) {
    if (c.value != nullptr) {
      environment.set("VORLANE_MAX_FPS", c.value);
    } else {
      environment.unset("VORLANE_MAX_FPS");
    }
    EXPECT_EQ(maxFpsFromEnv(), c.cap) << (c.value ? c.value : "unset");
  }
}

// With a swap that waits, the loop gets its own target only where the cap of 30 is below the
// guest's 60 and the monitor is not close to it: at 32 Hz the display does the pacing, at 33 Hz
// the target is 30. Without that wait, a cap equal to the guest rate paces on the tick and any
// other cap above 0 becomes the target.
TEST(FramePacingSettings, FrameTargetForVsyncAndCap) {
  struct Case {
    int32_t cap;
    uint64_t guestHz;
    bool vsync;
    int monitorHz;
    bool swapWaits;
    int swapInterval;
    int target;
    bool paceOnTick;
  };
  const std::vector<Case> cases = {
      {60, 60, true, 144, true, 1, 0, false},    {144, 60, true, 60, true, 1, 0, false},
      {30, 60, true, 144, true, 1, 30, false},   {30, 60, true, 28, true, 1, 0, false},
      {30, 60, true, 32, true, 1, 0, false},     {30, 60, true, 33, true, 1, 30, false},
      {30, 60, true, 0, true, 1, 30, false},     {0, 60, true, 144, true, 1, 0, false},
      {60, 60, false, 144, true, 0, 0, true},    {30, 30, false, 60, true, 0, 0, true},
      {30, 60, false, 60, true, 0, 30, false},   {0, 60, false, 60, true, 0, 0, false},
      {144, 60, false, 60, true, 0, 144, false},
      // Vsync asked for of a swap that does not wait: the loop paces as with vsync off.
      {60, 60, true, 60, false, 1, 0, true},     {60, 60, true, 0, false, 1, 0, true},
      {144, 60, true, 60, false, 1, 144, false}, {30, 60, true, 30, false, 1, 30, false},
      {0, 60, true, 60, false, 1, 0, false},     {60, 60, false, 60, false, 0, 0, true},
  };
  for (const Case& c : cases) {
    const FrameTargetChoice choice = chooseFrameTarget(c.cap, c.guestHz, c.vsync, c.monitorHz, c.swapWaits);
    // Three checks share one row, so the trace names the row's inputs whichever of them fails.
    SCOPED_TRACE("cap " + std::to_string(c.cap) + " guest " + std::to_string(c.guestHz) + " vsync " +
                 std::to_string(c.vsync) + " monitor " + std::to_string(c.monitorHz) + " swap waits " +
                 std::to_string(c.swapWaits));
    EXPECT_EQ(choice.swapInterval, c.swapInterval);
    EXPECT_EQ(choice.targetFps, c.target);
    EXPECT_EQ(choice.paceOnGuestTick, c.paceOnTick);
  }
}

// Both calls use a cap equal to the guest rate without a waiting vsync, which chooseFrameTarget
// answers with tick pacing; with no window open the answer has to be false.
TEST(FramePacingSettings, WithoutAWindowNothingPacesOnTheTick) {
  EXPECT_FALSE(applyVsyncAndFpsCap(60, 60, false));
  EXPECT_FALSE(applyVsyncAndFpsCap(60, 60, true, false));
}

// Frames shown at these intervals after one at 1 s; the frame on which the
// watch found that the swap does not wait (0: none).
int swapFoundNotWaiting(SwapWaitWatch& watch, const std::vector<double>& intervalsMs) {
  // Every call starts again at 1 s. A watch used for two calls without a restart between them
  // therefore sees the time step back.
  int64_t now = 1000 * kMs;
  // The first frame has no interval before it, so a finding here is an error; -1 matches no
  // expected value.
  if (watch.frameShown(now)) return -1;
  for (size_t frame = 0; frame < intervalsMs.size(); ++frame) {
    now += static_cast<int64_t>(intervalsMs[frame] * static_cast<double>(kMs));
    // Counts from one, so the result is the number of intervals seen and 0 stays free for "not
    // found".
    if (watch.frameShown(now)) return static_cast<int>(frame) + 1;
  }
  return 0;
}

// The parentheses matter: they ask for that many copies of the interval, where braces would mean a
// list of two values.
std::vector<double> repeated(double intervalMs, int frames) { return std::vector<double>(frames, intervalMs); }

// Takes the first list by value and appends to that copy, so the argument of the caller is not
// changed.
std::vector<double> joined(std::vector<double> first, const std::vector<double>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(SwapWaitWatch, FindsASwapThatNeverWaitsFromARunOfFrames) {
  constexpr int kRun = SwapWaitWatch::kWatchedFrames;
  struct Case {
    const char* name;
    bool vsync;
    int32_t cap;
    int monitorHz;
    std::vector<double> intervalsMs;
    int foundAt;
  };
  const std::vector<Case> cases = {
      {"no vsync on Xvfb", true, 60, 60, repeated(5.0, 100), kRun},
      {"monitor rate unknown", true, 60, 0, repeated(9.0, 100), kRun},
      // A display that waits: steady at its rate, or late and then a frame or
      // two that were queued ahead.
      {"waiting display", true, 60, 60, repeated(16.7, 200), 0},
      {"waiting display, two frames queued after a stall", true, 60, 60,
       joined(joined(repeated(16.7, 20), {50.0, 1.0, 1.0}), repeated(16.7, 40)), 0},
      {"waiting display that misses a blank now and then", true, 60, 60,
       joined(joined(repeated(16.7, 20), {33.3, 0.5}), repeated(16.7, 40)), 0},
      {"monitor faster than the cap", true, 60, 144, repeated(6.94, 200), 0},
      {"drawing slower than the cap", true, 60, 60, repeated(30.0, 200), 0},
      {"frames at 80% of the period", true, 60, 60, repeated(13.4, 200), 0},
      {"frames at 74% of the period", true, 60, 60, repeated(12.3, 100), kRun},
      // The span of the run counts, not each frame.
      {"a stall inside a quick run", true, 60, 60, joined(repeated(4.0, 10), joined({40.0}, repeated(4.0, 40))), kRun},
      {"quick only after a while", true, 60, 60, joined(repeated(16.7, 30), repeated(4.0, 40)), 36},
      {"vsync off", false, 60, 60, repeated(2.0, 100), 0},
      {"uncapped", true, 0, 60, repeated(2.0, 100), 0},
  };
  for (const Case& c : cases) {
    SwapWaitWatch watch;
    watch.restart(c.vsync, c.cap, c.monitorHz);
    EXPECT_EQ(swapFoundNotWaiting(watch, c.intervalsMs), c.foundAt) << c.name;
    // The swap counts as waiting until a run proves otherwise, so this is true in every row
    // without a finding, also with vsync off or no cap.
    EXPECT_EQ(watch.swapWaits(), c.foundAt == 0) << c.name;
  }
}

// The finding is reported once and then held. The numbers used here need a watched run of more
// than 10 and at most 20 frames: 20 quick ones must give a finding, 10 after a restart must not.
TEST(SwapWaitWatch, HoldsItsFindingUntilRestarted) {
  SwapWaitWatch watch;
  watch.restart(true, 60, 60);
  ASSERT_EQ(swapFoundNotWaiting(watch, repeated(5.0, 20)), SwapWaitWatch::kWatchedFrames);
  // The loop now holds the cap: its frames come at the cap's period.
  EXPECT_EQ(swapFoundNotWaiting(watch, repeated(16.7, 40)), 0);
  // Slower frames are no proof that the swap waits again, since the loop's own cap now produces
  // them. Dropping the finding here would switch the pacing back and forth.
  EXPECT_FALSE(watch.swapWaits());
  // Vsync switched on again: the swap is trusted until a new run shows otherwise.
  watch.restart(true, 60, 60);
  EXPECT_TRUE(watch.swapWaits());
  EXPECT_EQ(swapFoundNotWaiting(watch, repeated(5.0, 10)), 0);
  EXPECT_TRUE(watch.swapWaits());
  watch.restart(false, 60, 60);
  EXPECT_TRUE(watch.swapWaits());
}

// The values fit two guest ticks in whole milliseconds plus 10, and never less than 50. For 30 Hz
// that is 66 + 10 = 76, for 60 Hz 33 + 10 = 43 is raised to 50, and a rate of 0 is handled as 1
// instead of being divided by.
TEST(FramePacingSettings, TickWaitTimeout) {
  const std::vector<std::pair<uint64_t, int64_t>> cases = {{60, 50}, {30, 76}, {1, 2010}, {0, 2010}, {120, 50},
                                                           {25, 90}};
  for (const auto& [rate, timeout] : cases) EXPECT_EQ(tickWaitTimeoutMs(rate), timeout) << rate;
}

// The wait needs tick pacing, a scheduler and a runtime that is neither paused nor asked to pause.
// It starts from the tick of the frame on show when that is valid (42), otherwise from the live
// count (100).
TEST(WindowedTickWait, WaitsOnlyWhenPacingOnTheTickAndRunning) {
  struct Case {
    bool pacing;
    bool scheduler;
    bool paused;
    bool pauseRequested;
    bool frameValid;
    std::vector<uint64_t> waitedFrom;
  };
  const std::vector<Case> cases = {
      {true, true, false, false, false, {100}}, {true, true, false, false, true, {42}},
      {false, true, false, false, false, {}},   {true, false, false, false, false, {}},
      {true, true, true, false, false, {}},     {true, true, false, true, false, {}},
  };
  for (const Case& c : cases) {
    PS2Runtime runtime;
    runtime.paused.store(c.paused ? 1 : 0);
    runtime.hostLoopPauseRequested.store(c.pauseRequested ? 1 : 0);
    runtime.framePacing.valid = c.frameValid ? 1 : 0;
    runtime.framePacing.tick = 42;
    FakeTicks ticks;
    windowedTickWait(WindowedWaitInputs{c.pacing, 76}, runtime, c.scheduler ? &ticks : nullptr);
    EXPECT_EQ(ticks.waitedFrom, c.waitedFrom) << "pacing " << c.pacing << " scheduler " << c.scheduler << " paused "
                                              << c.paused << " requested " << c.pauseRequested;
    // In the rows without a wait the list is empty and front() would have no element to return.
    if (!ticks.timeouts.empty()) {
      EXPECT_EQ(ticks.timeouts.front(), 76);
    }
  }
}

// The inputs are the unthrottled flag, the cap, the guest rate and the tick timeout in
// milliseconds. Rows two and four differ only in the scheduler, which shows that a cap equal to
// the guest rate falls back to a deadline when there is no tick to wait for.
TEST(HeadlessPacing, CasesWithoutADeadlineSleepOneMillisecondOrWaitForTheTick) {
  struct Case {
    HeadlessWaitInputs inputs;
    bool scheduler;
    int64_t elapsedNs;
    size_t tickWaits;
  };
  const std::vector<Case> cases = {
      {{true, 60, 60, 50}, true, kMs, 0},    // fast-forward or turbo
      {{false, 60, 60, 50}, true, 0, 1},     // cap equals the guest rate
      {{false, 0, 60, 50}, true, kMs, 0},    // uncapped
      {{false, 60, 60, 50}, false, 0, 0},    // no scheduler: deadline pacing instead
  };
  for (const Case& c : cases) {
    PS2Runtime runtime;
    FakeClock clock;
    FakeTicks ticks;
    HeadlessPacer pacer;
    const int64_t start = clock.now;
    pacer.wait(c.inputs, runtime, c.scheduler ? &ticks : nullptr, clock);
    EXPECT_EQ(ticks.waitedFrom.size(), c.tickWaits);
    if (c.scheduler) {
      EXPECT_FALSE(pacer.hasDeadline());
      // The tick wait shows 0 here because FakeTicks leaves the clock alone. The elapsed time is
      // compared only with a scheduler; a deadline wait has its own tests below.
      EXPECT_EQ(clock.now - start, c.elapsedNs);
    } else {
      EXPECT_TRUE(pacer.hasDeadline());
    }
  }
}

// The first wait starts at 100 and ends at 103, and the pacer keeps that 103. The second must
// start there and not at the live 200, so that ticks which passed while the loop was busy are not
// waited for again.
TEST(HeadlessPacing, TickWaitsStartFromTheLastTickSeen) {
  PS2Runtime runtime;
  FakeClock clock;
  FakeTicks ticks;
  ticks.step = 3;
  HeadlessPacer pacer;
  const HeadlessWaitInputs inputs{false, 60, 60, 50};
  pacer.wait(inputs, runtime, &ticks, clock);
  ticks.tick = 200;  // the game ran on between the two waits
  pacer.wait(inputs, runtime, &ticks, clock);
  EXPECT_EQ(ticks.waitedFrom, (std::vector<uint64_t>{100, 103}));
  EXPECT_EQ(ticks.timeouts, (std::vector<int64_t>{50, 50}));
}

// A cap of 100 gives a period of 10 ms. The long sleep stops short of the deadline, and yields of
// 0.1 ms and pauses of 0.01 ms cover the rest, so the overshoot stays below one yield.
TEST(HeadlessPacing, DeadlineWaitSleepsThenYieldsThenSpinsAndMeetsTheDeadline) {
  PS2Runtime runtime;
  FakeClock clock;
  HeadlessPacer pacer;
  const HeadlessWaitInputs inputs{false, 100, 60, 50};
  const int64_t start = clock.now;
  pacer.wait(inputs, runtime, nullptr, clock);
  EXPECT_EQ(pacer.deadlineNs(), start + 10 * kMs);
  EXPECT_GE(clock.now, pacer.deadlineNs());
  EXPECT_LT(clock.now, pacer.deadlineNs() + 100000);
  EXPECT_EQ(clock.sleeps, 1);
  EXPECT_GT(clock.yields, 0);
  EXPECT_GT(clock.spins, 0);
  pacer.wait(inputs, runtime, nullptr, clock);
  // The next deadline is the last one plus a period, not the current time plus a period; otherwise
  // the overshoot of each frame would add up and lower the rate.
  EXPECT_EQ(pacer.deadlineNs(), start + 20 * kMs);
}

// The next deadline in the schedule would be 20 ms after the start, but the loop is back only
// after 60 ms or more. That is over two periods late, so the schedule starts afresh from the
// present instead of running several frames without a wait.
TEST(HeadlessPacing, AStalledLoopResynchronisesInsteadOfCatchingUp) {
  PS2Runtime runtime;
  FakeClock clock;
  HeadlessPacer pacer;
  const HeadlessWaitInputs inputs{false, 100, 60, 50};
  pacer.wait(inputs, runtime, nullptr, clock);
  clock.now += 50 * kMs;
  const int64_t stalledNow = clock.now;
  pacer.wait(inputs, runtime, nullptr, clock);
  EXPECT_EQ(pacer.deadlineNs(), stalledNow + 10 * kMs);
}

// The next deadline is 10 ms after the first and the loop arrives after 15 ms. Being 5 ms late is
// within bounds, so the deadline stays and later frames can make up the loss.
TEST(HeadlessPacing, LateByLessThanTwoPeriodsKeepsTheSchedule) {
  PS2Runtime runtime;
  FakeClock clock;
  HeadlessPacer pacer;
  const HeadlessWaitInputs inputs{false, 100, 60, 50};
  pacer.wait(inputs, runtime, nullptr, clock);
  const int64_t firstDeadline = pacer.deadlineNs();
  clock.now = firstDeadline + 15 * kMs;
  pacer.wait(inputs, runtime, nullptr, clock);
  EXPECT_EQ(pacer.deadlineNs(), firstDeadline + 10 * kMs);
  EXPECT_EQ(clock.now, firstDeadline + 15 * kMs);  // already late: no wait at all
}

// The flags are looked at before the first wait and again after the sleep. A request that comes
// during the sleep skips the yields and spins that would follow.
TEST(HeadlessPacing, StopAndPauseRequestsEndTheDeadlineWait) {
  PS2Runtime stopping;
  stopping.stopRequested.store(1);
  FakeClock clock;
  HeadlessPacer pacer;
  pacer.wait(HeadlessWaitInputs{false, 100, 60, 50}, stopping, nullptr, clock);
  EXPECT_EQ(clock.sleeps + clock.yields + clock.spins, 0);

  PS2Runtime parking;
  parking.hostLoopPauseRequested.store(1);
  HeadlessPacer second;
  second.wait(HeadlessWaitInputs{false, 100, 60, 50}, parking, nullptr, clock);
  // The clock is shared with the first pacer, so a total of zero covers both of them.
  EXPECT_EQ(clock.sleeps + clock.yields + clock.spins, 0);

  PS2Runtime stoppedMidWait;
  FakeClock stopClock;
  stopClock.stopAfterFirstSleep = &stoppedMidWait;
  HeadlessPacer third;
  third.wait(HeadlessWaitInputs{false, 100, 60, 50}, stoppedMidWait, nullptr, stopClock);
  EXPECT_EQ(stopClock.sleeps, 1);
  EXPECT_EQ(stopClock.yields + stopClock.spins, 0);
}

// An interval moves the average by a quarter: from 33.3333 ms a 20 ms interval gives 0.75 *
// 33.3333 + 0.25 * 20, about 30 ms. The call itself returns the milliseconds since the last new
// picture, or 0 when there is none.
TEST(GuestFrameRate, EstimateFollowsNewPicturesAndIgnoresOutliers) {
  GuestFrameRateEstimator estimator;
  int64_t now = 0;
  EXPECT_EQ(estimator.onHostFrame(false, now), 0.0);  // nothing seen yet
  EXPECT_EQ(estimator.framesSinceNewFrame(), 0);
  estimator.onHostFrame(true, now);
  EXPECT_DOUBLE_EQ(estimator.guestFps(), 30.0);  // one picture gives no interval
  now += 16 * kMs;
  EXPECT_DOUBLE_EQ(estimator.onHostFrame(false, now), 16.0);
  EXPECT_EQ(estimator.framesSinceNewFrame(), 1);
  now += 4 * kMs;
  estimator.onHostFrame(true, now);  // 20 ms
  EXPECT_DOUBLE_EQ(estimator.averageIntervalMs(), 0.75 * 33.3333 + 0.25 * 20.0);
  EXPECT_DOUBLE_EQ(estimator.guestFps(), 1000.0 / (0.75 * 33.3333 + 0.25 * 20.0));
  EXPECT_EQ(estimator.framesSinceNewFrame(), 0);
  const double average = estimator.averageIntervalMs();
  now += 1 * kMs;
  estimator.onHostFrame(true, now);  // 1 ms: too short
  now += 300 * kMs;
  estimator.onHostFrame(true, now);  // 300 ms: a stall
  EXPECT_DOUBLE_EQ(estimator.averageIntervalMs(), average);
  // Only the time of the last picture is dropped. The average survives, so the rate does not have
  // to be learnt again.
  estimator.clearHistory();
  EXPECT_FALSE(estimator.hasPreviousNewFrame());
  EXPECT_EQ(estimator.onHostFrame(false, now + kMs), 0.0);
  EXPECT_DOUBLE_EQ(estimator.averageIntervalMs(), average);
}

// A cap of 30 under vsync counts as the host rate, while a cap of 60 on a 144 Hz monitor leaves
// the monitor's rate, which agrees with the frame targets above. An unknown monitor or one at 25
// Hz counts as 60.
TEST(FrameInterpolation, HostRefreshRateForBlending) {
  struct Case {
    int32_t cap;
    bool vsync;
    int monitorHz;
    double hz;
  };
  const std::vector<Case> cases = {{30, true, 144, 30.0}, {144, false, 60, 144.0}, {60, true, 144, 144.0},
                                   {0, false, 120, 120.0}, {60, true, 25, 60.0},    {60, true, 0, 60.0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(interpolationHostRefreshHz(c.cap, c.vsync, c.monitorHz), c.hz)
        << c.cap << " " << c.vsync << " " << c.monitorHz;
  }
}

// At 144 Hz, Auto follows the time at which the frame will be seen: (6.94 + 10) / 33.33 is about
// 0.51, limited to the range 0.05 to 1. On, and a host at twice the guest rate, use a single half
// step and then the exact picture. Guest rates such as 45, 9.9 or NaN are not blended.
TEST(FrameInterpolation, BlendFactorTable) {
  struct Case {
    BlendFactorInputs inputs;
    float factor;
  };
  // NaN fails every comparison, so a range check written the wrong way round would let it through
  // into the factor.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {{kFrameInterpAuto, true, true, 30.0, 10.0, 144.0, 0}, static_cast<float>((1000.0 / 144.0 + 10.0) / (1000.0 / 30.0))},
      {{kFrameInterpAuto, true, true, 30.0, 30.0, 144.0, 0}, 1.0f},
      {{kFrameInterpAuto, true, true, 30.0, 0.0, 144.0, 0}, static_cast<float>((1000.0 / 144.0) / (1000.0 / 30.0))},
      {{kFrameInterpAuto, true, true, 30.0, -5.0, 144.0, 0}, static_cast<float>((1000.0 / 144.0) / (1000.0 / 30.0))},
      {{kFrameInterpAuto, true, true, 30.0, 0.0, 1000.0, 0}, 0.05f},
      {{kFrameInterpOn, true, true, 30.0, 10.0, 60.0, 0}, 0.5f},
      {{kFrameInterpOn, true, true, 30.0, 14.0, 60.0, 0}, 0.5f},
      {{kFrameInterpOn, true, true, 30.0, 14.2, 60.0, 0}, 1.0f},
      {{kFrameInterpOn, true, true, 30.0, 10.0, 60.0, 1}, 1.0f},
      {{kFrameInterpOn, true, true, 30.0, 10.0, 144.0, 1}, 0.5f},
      {{kFrameInterpOn, true, true, 30.0, 17.0, 144.0, 0}, 1.0f},
      {{kFrameInterpOn, true, true, 30.0, 10.0, nan, 0}, 0.5f},
      {{kFrameInterpAuto, true, true, 30.0, 10.0, 20.0, 0}, 0.5f},  // below 30 Hz counts as 60
      {{kFrameInterpAuto, true, true, 45.0, 0.0, 144.0, 0}, 1.0f},
      {{kFrameInterpAuto, true, true, 9.9, 0.0, 144.0, 0}, 1.0f},
      {{kFrameInterpAuto, true, true, nan, 0.0, 144.0, 0}, 1.0f},
      {{kFrameInterpOff, true, true, 30.0, 0.0, 144.0, 0}, 1.0f},
      {{kFrameInterpAuto, false, true, 30.0, 0.0, 144.0, 0}, 1.0f},
      {{kFrameInterpAuto, true, false, 30.0, 0.0, 144.0, 0}, 1.0f},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FLOAT_EQ(frameInterpBlendFactor(cases[i].inputs), cases[i].factor) << "row " << i;
  }
}

// The reporter measures from its construction: 60 frames in 0.6 s give 100 fps. The ticks run from
// 10 to 69, which is 59 steps in 0.6 s and so 98.33 Hz.
TEST(PacingReport, PrintsAfterSixtySamplesOrOneSecond) {
  FakeClock clock;
  std::ostringstream out;
  FramePacingReporter reporter(true, 60, clock, out);
  uint64_t tick = 10;
  for (int frame = 0; frame < 59; ++frame) {
    clock.now += 10 * kMs;
    reporter.record(tick++);
  }
  EXPECT_TRUE(out.str().empty());
  clock.now += 10 * kMs;
  reporter.record(tick);  // the 60th sample, after 0.6 s
  EXPECT_EQ(out.str(),
            "[prof-pacing] hostFps=100.00 frameMs(avg=10.00,min=10.00,max=10.00,p95=10.00,p99=10.00) "
            "guestVsyncHz=98.33 dup=0 skip=0 cap=60\n");
}

// Five frames fill exactly one second. The repeated 5 and 9 are the two duplicates, and the step
// from 6 to 9 skips 7 and 8. The percentile rank is rounded down: of the five sorted times the
// fourth, 200 ms, serves as p95 and p99, not the 500 ms maximum.
TEST(PacingReport, CountsDuplicateAndSkippedTicksAndRestoresTheStream) {
  FakeClock clock;
  std::ostringstream out;
  out.precision(3);
  FramePacingReporter reporter(true, 30, clock, out);
  const std::vector<uint64_t> ticks = {5, 5, 6, 9, 9};
  const std::vector<int64_t> frameMs = {100, 100, 200, 100, 500};
  for (size_t i = 0; i < ticks.size(); ++i) {
    clock.now += frameMs[i] * kMs;
    reporter.record(ticks[i]);
  }
  EXPECT_EQ(out.str(),
            "[prof-pacing] hostFps=5.00 frameMs(avg=200.00,min=100.00,max=500.00,p95=200.00,p99=200.00) "
            "guestVsyncHz=4.00 dup=2 skip=2 cap=30\n");
  // The report prints with two fixed decimals on a stream it does not own, so it must put the
  // precision and flags back.
  EXPECT_EQ(out.precision(), 3);
  EXPECT_FALSE(out.flags() & std::ios_base::fixed);
}

// 100 samples over two seconds pass both limits, so only the switch can keep the output empty.
TEST(PacingReport, SilentWithoutProfiling) {
  FakeClock clock;
  std::ostringstream out;
  FramePacingReporter reporter(false, 60, clock, out);
  for (int frame = 0; frame < 100; ++frame) {
    clock.now += 20 * kMs;
    reporter.record(static_cast<uint64_t>(frame));
  }
  EXPECT_TRUE(out.str().empty());
}

// Ten frames 100 ms apart bring two new pictures and four blends at 0.25; the last frame adds one
// at 0.75. The mean is (4 * 0.25 + 0.75) / 5 = 0.35. The 0.0005 frames count as exact and stay out
// of the mean.
TEST(InterpolationReport, CountsBlendedAndExactFramesOncePerSecond) {
  FakeClock clock;
  std::ostringstream out;
  InterpolationReporter reporter(clock, out);
  InterpFrameSample frame{kFrameInterpAuto, true, false, true, 29.97, 144.0, true, false, 0.5f};
  reporter.record(InterpFrameSample{});  // interpolation off: not counted and no window start
  clock.now += 5000 * kMs;
  for (int step = 0; step < 10; ++step) {
    frame.newPicture = step % 5 == 0;
    frame.factor = step < 4 ? 0.25f : (step < 6 ? 0.0005f : 1.0f);
    reporter.record(frame);
    clock.now += 100 * kMs;
  }
  EXPECT_TRUE(out.str().empty());
  frame.newPicture = false;
  frame.factor = 0.75f;
  reporter.record(frame);  // one second after the first counted frame
  EXPECT_EQ(out.str(),
            "[prof-interp] mode=auto flow=1 guide=0 sharedGl=1 guestFps=30.0 hostHz=144.0 flowUpd=2 interp=5 "
            "exact=6 avgAlpha=0.350\n");
  // The second window holds one exact frame and no blend, so the mean has nothing to divide by and
  // is given as 1.
  out.str("");
  frame.factor = 1.0f;
  clock.now += 1000 * kMs;
  reporter.record(frame);
  EXPECT_EQ(out.str(),
            "[prof-interp] mode=auto flow=1 guide=0 sharedGl=1 guestFps=30.0 hostHz=144.0 flowUpd=0 interp=0 "
            "exact=1 avgAlpha=1.000\n");
}

}  // namespace
