#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/ee_scheduler.h"
#include "kernel/host_clock.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

constexpr uint32_t kBootPc = 0x100000;
constexpr uint32_t kCallbackPc = 0x100100;

// Host time that passes only when the scheduler waits, by exactly as long
// as it means to wait, or when a test moves it on.
class ManualHostClock final : public EeHostClock {
 public:
  int64_t nowNs() override { return now.load(); }
  void sleepOn(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t timeoutNs) override {
    now += timeoutNs;
  }
  void spinStep(int64_t remainingNs) override { now += remainingNs; }

  std::atomic<int64_t> now{5'000'000'000};
};

struct Blank {
  uint64_t count;
  uint64_t cycle;
  int64_t hostNs;
};
std::vector<Blank> blanks;
// The blanks recorded so far, for a host thread to read.
std::atomic<size_t> recordedBlanks{0};
std::shared_ptr<ManualHostClock> manualClock;
// Host time that guest code at a blank takes, by vsync count.
std::map<uint64_t, int64_t> stallAt;

void sleepForever(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  ctx->pc = kBootPc;
  EeWaitInfo wait;
  wait.kind = EeWaitKind::Sleep;
  runtime->scheduler()->blockOnWait(std::move(wait));
}

void recordBlank(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const uint64_t count = ctx->r[kA0].u32[0];
  blanks.push_back({count, runtime->scheduler()->eeClock(), manualClock->nowNs()});
  ++recordedBlanks;
  if (const auto stall = stallAt.find(count); stall != stallAt.end()) {
    manualClock->now += stall->second;
  }
  ctx->pc = 0;
}

class VblankPacingTest : public KernelTest {
 protected:
  void SetUp() override {
    unsetenv("VORLANE_TURBO");
    blanks.clear();
    recordedBlanks = 0;
    stallAt.clear();
  }
  void TearDown() override { unsetenv("VORLANE_VSYNC_HZ"); }

  // A fresh runtime on the manual clock that runs until the given blank.
  void runBlanks(uint64_t count, const char* rateHz, float speed) {
    setenv("VORLANE_VSYNC_HZ", rateHz, 1);
    KernelTest::SetUp();
    table.set(kBootPc, sleepForever);
    table.set(kCallbackPc, recordBlank);
    manualClock = std::make_shared<ManualHostClock>();
    scheduler->setHostClock(manualClock);
    if (speed != 1.0f) {
      scheduler->setSpeedMultiplier(speed);
    }
    attach(kBootPc);
    start = manualClock->nowNs();
    scheduler->setVsyncCallback(kCallbackPc, 0);
    scheduler->addTimedEvent(count * scheduler->cyclesPerVsync() + 0x1000, 0, {EeTimedEventKind::Stop, 0, 0});
    runLoopBounded();
    ASSERT_EQ(blanks.size(), count);
  }

  int64_t start = 0;
};

TEST_F(VblankPacingTest, BlanksFollowTheEeClockAndTheHostScheduleAtEachRate) {
  struct Case {
    const char* rateHz;
    uint64_t cyclesPerVsync;
    int64_t rate;
  };
  const Case cases[] = {{"60", 4915200, 60}, {"50", 5898240, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rateHz);
    blanks.clear();
    runBlanks(static_cast<uint64_t>(c.rate), c.rateHz, 1.0f);
    for (uint64_t n = 1; n <= blanks.size(); ++n) {
      const Blank& blank = blanks[n - 1];
      EXPECT_EQ(blank.count, n);
      // The callback runs a few cycles into the blank; the blanks never drift.
      EXPECT_GE(blank.cycle, n * c.cyclesPerVsync);
      EXPECT_LT(blank.cycle, n * c.cyclesPerVsync + 64);
      EXPECT_EQ(blank.hostNs - start, static_cast<int64_t>(n) * 1'000'000'000 / c.rate);
    }
    // A host second holds exactly the rate's blanks.
    EXPECT_EQ(blanks.back().hostNs - start, 1'000'000'000);
  }
}

TEST_F(VblankPacingTest, TwiceTheSpeedHalvesTheHostPeriodButNotTheCycles) {
  runBlanks(8, "60", 2.0f);
  for (size_t i = 2; i < blanks.size(); ++i) {
    EXPECT_EQ(blanks[i].cycle / 4915200, i + 1);
    EXPECT_NEAR(static_cast<double>(blanks[i].hostNs - blanks[i - 1].hostNs), 8'333'333.0, 1.0);
  }
}

TEST_F(VblankPacingTest, AHostStallRebasesTheScheduleInsteadOfFiringABurst) {
  constexpr int64_t kStallNs = 500'000'000;
  constexpr int64_t kPeriodNs = 16'666'666;
  stallAt[5] = kStallNs;
  runBlanks(9, "60", 1.0f);
  // The late blank fires once the stall ends; the next one a period later.
  EXPECT_EQ(blanks[5].hostNs, blanks[4].hostNs + kStallNs);
  for (size_t i = 6; i < blanks.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(blanks[i].hostNs - blanks[i - 1].hostNs), kPeriodNs, 1.0) << i;
  }
}

// Runs work on the game thread through its callback and waits, bounded, for
// it to finish.
class GameThreadCall {
 public:
  explicit GameThreadCall(EeScheduler& scheduler) : scheduler_(scheduler) {
    scheduler_.setGameThreadCallback([this] {
      const uint64_t seen = scheduler_.vsyncCount();
      std::lock_guard<std::mutex> lock(mutex_);
      seenCounts_.push_back(seen);
      done_.notify_all();
    });
  }
  // The vsync count the game thread saw, or nothing after the time-out.
  std::optional<uint64_t> run() {
    std::unique_lock<std::mutex> lock(mutex_);
    const size_t before = seenCounts_.size();
    lock.unlock();
    scheduler_.requestGameThreadCallback();
    lock.lock();
    if (!done_.wait_for(lock, kGenerousWait, [&] { return seenCounts_.size() > before; })) {
      return std::nullopt;
    }
    return seenCounts_.back();
  }

 private:
  EeScheduler& scheduler_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<uint64_t> seenCounts_;
};

TEST_F(VblankPacingTest, PauseSpeedAndStopWorkFromASecondHostThread) {
  setenv("VORLANE_VSYNC_HZ", "60", 1);
  KernelTest::SetUp();
  table.set(kBootPc, sleepForever);
  table.set(kCallbackPc, recordBlank);
  manualClock = std::make_shared<ManualHostClock>();
  scheduler->setHostClock(manualClock);
  attach(kBootPc);
  scheduler->setVsyncCallback(kCallbackPc, 0);
  GameThreadCall gameThread(*scheduler);

  std::optional<uint64_t> pausedFirst;
  std::optional<uint64_t> pausedLater;
  uint64_t resumedAt = 0;
  bool blanksAfterResume = false;
  std::thread host([&] {
    if (!scheduler->waitForVsyncTickChange(0, std::chrono::milliseconds(kGenerousWait).count())) {
      scheduler->requestStop();
      return;
    }
    scheduler->setPaused(true);
    gameThread.run();  // ends the pass that may have begun before the pause
    pausedFirst = gameThread.run();
    pausedLater = gameThread.run();
    scheduler->setSpeedMultiplier(2.0f);
    resumedAt = scheduler->vsyncCount();
    scheduler->setPaused(false);
    // One more blank than checked: its callback may still be queued at the stop.
    for (uint64_t seen = resumedAt; seen < resumedAt + 5;) {
      if (!scheduler->waitForVsyncTickChange(seen, std::chrono::milliseconds(kGenerousWait).count())) {
        break;
      }
      seen = scheduler->vsyncCount();
    }
    blanksAfterResume = scheduler->vsyncCount() >= resumedAt + 5;
    scheduler->requestStop();
  });
  runLoopBounded();
  host.join();

  ASSERT_TRUE(pausedFirst.has_value());
  ASSERT_TRUE(pausedLater.has_value());
  EXPECT_EQ(*pausedFirst, *pausedLater);  // no blank while paused
  EXPECT_TRUE(blanksAfterResume);
  EXPECT_TRUE(scheduler->isStopRequested());
  // After the resume the blanks come at half the period.
  ASSERT_GE(blanks.size(), resumedAt + 4);
  for (size_t i = resumedAt + 2; i < resumedAt + 4; ++i) {
    EXPECT_NEAR(static_cast<double>(blanks[i].hostNs - blanks[i - 1].hostNs), 8'333'333.0, 1.0) << i;
  }
}

// Waits, bounded, until the vsync count has reached the target.
bool reachesCount(EeScheduler& scheduler, uint64_t target) {
  for (uint64_t seen = scheduler.vsyncCount(); seen < target; seen = scheduler.vsyncCount()) {
    if (!scheduler.waitForVsyncTickChange(seen, std::chrono::milliseconds(kGenerousWait).count())) return false;
  }
  return scheduler.vsyncCount() == target;
}

class VsyncHoldTest : public VblankPacingTest {
 protected:
  void SetUp() override {
    VblankPacingTest::SetUp();
    setenv("VORLANE_VSYNC_HZ", "60", 1);
    KernelTest::SetUp();
    table.set(kBootPc, sleepForever);
    table.set(kCallbackPc, recordBlank);
    manualClock = std::make_shared<ManualHostClock>();
    scheduler->setHostClock(manualClock);
    attach(kBootPc);
    scheduler->setVsyncCallback(kCallbackPc, 0);
  }
};

// Held at blanks 3 and 5, the guest runs nothing from each until the host
// lets it go on at that count: not the blank's own callback, not a
// game-thread callback asked for meanwhile, and no later blank.
TEST_F(VsyncHoldTest, AHeldBlankWaitsForTheHostToReleaseThatCount) {
  scheduler->setVsyncHolds([](uint64_t count) { return count == 3 || count == 5; });
  scheduler->addTimedEvent(8 * scheduler->cyclesPerVsync() + 0x1000, 0, {EeTimedEventKind::Stop, 0, 0});
  std::optional<uint64_t> callbackSaw;
  scheduler->setGameThreadCallback([&] { callbackSaw = scheduler->vsyncCount(); });
  bool heldAtThree = false;
  bool stillHeldAfterAnotherCount = false;
  size_t recordedWhileHeld = 0;
  bool heldAtFive = false;
  std::thread host([&] {
    heldAtThree = reachesCount(*scheduler, 3) && !scheduler->waitForVsyncTickChange(3, 100);
    recordedWhileHeld = recordedBlanks;
    scheduler->requestGameThreadCallback();
    scheduler->releaseVsyncHold(4);
    stillHeldAfterAnotherCount = !scheduler->waitForVsyncTickChange(3, 100);
    scheduler->releaseVsyncHold(3);
    heldAtFive = reachesCount(*scheduler, 5) && !scheduler->waitForVsyncTickChange(5, 100);
    scheduler->releaseVsyncHold(5);
  });
  runLoopBounded();
  host.join();

  EXPECT_TRUE(heldAtThree);
  EXPECT_EQ(recordedWhileHeld, 2u) << "the callback of blank 3 waits too";
  EXPECT_TRUE(stillHeldAfterAnotherCount);
  EXPECT_EQ(callbackSaw, std::optional<uint64_t>(3));
  EXPECT_TRUE(heldAtFive);
  ASSERT_EQ(blanks.size(), 8u);
  for (uint64_t n = 1; n <= blanks.size(); ++n) EXPECT_EQ(blanks[n - 1].count, n);
}

TEST_F(VsyncHoldTest, AStopEndsAHoldThatIsNeverReleased) {
  scheduler->setVsyncHolds([](uint64_t count) { return count == 2; });
  std::thread host([&] {
    reachesCount(*scheduler, 2);
    scheduler->requestStop();
  });
  runLoopBounded();
  host.join();
  EXPECT_EQ(scheduler->vsyncCount(), 2u);
  EXPECT_EQ(blanks.size(), 1u);
}

}  // namespace
