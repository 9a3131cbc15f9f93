/*
 * Tests the scheduler's settings and its thread bookkeeping directly, without running guest code.
 * The settings tests change environment variables first and then build a runtime, whose scheduler
 * picks them up. The thread tests attach a boot thread with id 1, put further threads into the
 * wanted state by hand and call one scheduler operation at a time. A thread's status and its place
 * in the ready queue are changed separately, so a test that fakes a waiting thread first takes it
 * out of the queue.
 */
#include "kernel/ee_scheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/kernel/kernel_test_support.h"

namespace {

constexpr uint32_t kBootPc = 0x100000;

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  // A null value means that the variable is to be unset, which differs from setting it to an empty
  // string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      // The old value is copied, because the pointer from getenv() may no longer hold it after
      // setenv().
      old_ = old;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Just the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  // Empty when the variable was not set before, in which case the destructor unsets it again.
  std::optional<std::string> old_;
};

TEST(EeSchedulerSettings, VsyncRateIsADecimalClampedTo30To120Else60) {
  struct Case {
    const char* value;
    uint64_t hz;
  };
  // Out of range and invalid are treated differently: 29 is a number and is raised to 30, while 0,
  // a negative number, trailing text or an overflow gives the default of 60.
  const Case cases[] = {{nullptr, 60}, {"", 60},     {"50", 50},
                        {"29", 30},    {"500", 120}, {"60x", 60},
                        {"0", 60},     {"-5", 60},   {"99999999999999999999", 60},
                        {"120", 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    ScopedEnv env("VORLANE_VSYNC_HZ", c.value);
    EXPECT_EQ(readVsyncHzSetting(), c.hz);
  }
  ScopedEnv fifty("VORLANE_VSYNC_HZ", "50");
  PS2Runtime runtime;
  // At 50 Hz the EE clock of 294912000 cycles per second gives 5898240 cycles per vertical blank.
  EXPECT_EQ(runtime.scheduler()->cyclesPerVsync(), 5898240u);
}

TEST(EeSchedulerSettings, TurboNeedsAValueBeginningWithOne) {
  struct Case {
    const char* turbo;
    const char* fastHeadless;
    bool on;
  };
  // Either variable is enough, and its first character decides: "10" turns turbo on, "yes" and
  // "true" do not.
  const Case cases[] = {{nullptr, nullptr, false}, {"1", nullptr, true}, {"10", nullptr, true},
                        {"yes", nullptr, false},   {"0", "1", true},     {nullptr, "true", false}};
  for (const Case& c : cases) {
    ScopedEnv turbo("VORLANE_TURBO", c.turbo);
    ScopedEnv headless("VORLANE_FAST_HEADLESS", c.fastHeadless);
    PS2Runtime runtime;
    EXPECT_EQ(runtime.scheduler()->isTurbo(), c.on)
        << (c.turbo ? c.turbo : "-") << " " << (c.fastHeadless ? c.fastHeadless : "-");
  }
}

TEST(EeSchedulerControls, SpeedMultiplierFallsBackToOneAndIsClamped) {
  PS2Runtime runtime;
  EeScheduler& scheduler = *runtime.scheduler();
  struct Case {
    float requested;
    float stored;
  };
  // NaN needs its own case, since comparisons with it are false and a plain clamp could let it
  // through. The stored values are exact in binary, so they can be compared with ==.
  const Case cases[] = {{0.0f, 1.0f},  {-3.0f, 1.0f},   {std::nanf(""), 1.0f},
                        {0.1f, 0.25f}, {100.0f, 16.0f}, {2.0f, 2.0f}};
  for (const Case& c : cases) {
    scheduler.setSpeedMultiplier(c.requested);
    EXPECT_EQ(scheduler.speedMultiplier(), c.stored) << c.requested;
  }
}

class EeSchedulerTest : public KernelTest {};

TEST_F(EeSchedulerTest, ResetCreatesTheReadyBootThreadAndTheFirstVerticalBlank) {
  R5900Context boot;
  boot.resetForBoot();
  boot.pc = kBootPc;
  // Register 28 is gp. Its low word becomes the thread's gp, and the word above it is taken over
  // as attr.
  boot.r[28].u32[0] = 0x00123400;
  boot.r[28].u32[1] = 0x11;  // carried as attr
  scheduler->resetAndAttach(rdram, &boot);

  const EeThread& thread = *scheduler->findThread(1);
  EXPECT_EQ(thread.status, EeThreadStatus::Ready);
  EXPECT_EQ(thread.entry, kBootPc);
  EXPECT_EQ(thread.gp, 0x00123400u);
  EXPECT_EQ(thread.attr, 0x11u);
  // Id 0 means that no thread is running: the reset leaves the boot thread ready, not started.
  EXPECT_EQ(scheduler->currentThreadId(), 0);
  EXPECT_EQ(scheduler->nextEventCycle(), scheduler->cyclesPerVsync());
  EXPECT_EQ(scheduler->sliceEnd(), EeScheduler::kTimeSliceCycles);
  EXPECT_EQ(scheduler->getDebugSnapshot().generation, 1u);
}

TEST_F(EeSchedulerTest, ThreadIdsStartAtTwoWrapAfter255AndRunOut) {
  attach(kBootPc);
  EeThreadParameters parameters;
  parameters.initialPriority = 10;
  EXPECT_EQ(scheduler->createThread(parameters), 2);
  // The boot thread holds id 1, which leaves the 254 ids from 2 to 255 for created threads.
  for (int32_t expected = 3; expected <= 255; ++expected) {
    ASSERT_EQ(scheduler->createThread(parameters), expected);
  }
  EXPECT_EQ(scheduler->createThread(parameters), -1);  // 2..255 all in use
  EXPECT_EQ(scheduler->createThread(parameters), -1);

  // 128 and -1 are the nearest values outside the valid range of 0 to 127. They give the priority
  // error even though no id is free.
  parameters.initialPriority = 128;
  EXPECT_EQ(scheduler->createThread(parameters), ee_error::kIllegalPriority);
  parameters.initialPriority = -1;
  EXPECT_EQ(scheduler->createThread(parameters), ee_error::kIllegalPriority);

  const EeThread& created = *scheduler->findThread(2);
  EXPECT_EQ(created.status, EeThreadStatus::Dormant);
  EXPECT_EQ(created.currentPriority, 10);
  // With the boot thread popped, a ready thread at any priority would have to be one of the 254
  // created ones.
  EXPECT_EQ(scheduler->popHighestReadyThread(), scheduler->findThread(1));
  EXPECT_FALSE(scheduler->hasReadyAtOrAbove(127));  // created threads wait for their start
}

TEST_F(EeSchedulerTest, ReadyQueuesAreFifoPerPriorityAndHighestFirst) {
  attach(kBootPc);
  // Taking the boot thread out first leaves the queues to the three threads added below.
  EXPECT_EQ(scheduler->popHighestReadyThread(), scheduler->findThread(1));
  EeThread& low = addReadyThread(0x100100, 20);
  EeThread& first = addReadyThread(0x100200, 5);
  EeThread& second = addReadyThread(0x100300, 5);
  EXPECT_TRUE(scheduler->hasReadyAtOrAbove(5));
  // Lower numbers are higher priorities, so threads at 5 do not count as being at 4 or above.
  EXPECT_FALSE(scheduler->hasReadyAtOrAbove(4));
  EXPECT_TRUE(scheduler->hasReadyAtOrAbove(500));  // clamped to 127

  scheduler->removeFromReadyQueue(first);
  // The flag puts the thread at the front. Removing first leaves second alone in the queue; added
  // at the back, first would now come out after it.
  scheduler->makeReady(first, true);
  EXPECT_EQ(scheduler->popHighestReadyThread(), &first);
  EXPECT_EQ(scheduler->popHighestReadyThread(), &second);
  EXPECT_EQ(scheduler->popHighestReadyThread(), &low);
  EXPECT_EQ(scheduler->popHighestReadyThread(), nullptr);
}

TEST_F(EeSchedulerTest, PseudoThreadIsReusedOnlyWhenIdle) {
  attach(kBootPc);
  EeThread* first = scheduler->acquirePseudoThread();
  EXPECT_EQ(first->id, -1);
  EXPECT_EQ(first->status, EeThreadStatus::Dormant);
  EXPECT_EQ(scheduler->acquirePseudoThread(), first);

  // A pseudo-thread counts as busy while it has nested invocations, so the next request has to
  // make a new one with id -2.
  first->nestedInvocations.emplace_back();  // still running a call
  EeThread* second = scheduler->acquirePseudoThread();
  EXPECT_EQ(second->id, -2);
  first->nestedInvocations.clear();
  const int32_t reused = scheduler->acquirePseudoThread()->id;
  // Both are idle by now, so either may be handed out; what matters is that no third one appears.
  EXPECT_TRUE(reused == -1 || reused == -2) << reused;
}

TEST_F(EeSchedulerTest, WakeDeliversTheResultAndMovesTheResumeWork) {
  attach(kBootPc);
  EeThread& sleeper = addReadyThread(0x100100, 3);
  // Makes a waiting thread by hand: out of the ready queue first, then the status and what it
  // waits for. Left in the queue, it would be queued a second time by the wake.
  scheduler->removeFromReadyQueue(sleeper);
  sleeper.status = EeThreadStatus::Wait;
  sleeper.wait.kind = EeWaitKind::Sema;
  sleeper.wait.detail = EeSemaWait{4};
  bool resumed = false;
  sleeper.wait.resume = [&resumed](R5900Context&) { resumed = true; };
  sleeper.wait.action = {EeDeferredActionKind::SetPc, {0x100180, 0, 0, 0}};

  scheduler->wakeThread(sleeper, ee_error::kWaitObjectDeleted, false);

  EXPECT_EQ(sleeper.status, EeThreadStatus::Ready);
  EXPECT_EQ(sleeper.wait.kind, EeWaitKind::None);
  // The result goes to v0 as a sign-extended 64-bit value, and the upper half of the 128-bit
  // register is cleared.
  EXPECT_EQ(sleeper.context.r[kV0].s64[0], -425);
  EXPECT_EQ(sleeper.context.r[kV0].u64[1], 0u);
  EXPECT_EQ(sleeper.pendingAction.kind, EeDeferredActionKind::SetPc);
  ASSERT_TRUE(sleeper.pendingResume);
  // The resume work has moved from the wait to the thread, so clearing the wait does not lose it.
  // The test calls it here in place of the dispatcher.
  sleeper.pendingResume(sleeper.context);
  EXPECT_TRUE(resumed);
  EXPECT_FALSE(scheduler->isSwitchRequested());  // no thread is current

  // A suspended waiter only drops to SUSPEND.
  EeThread& suspended = addReadyThread(0x100200, 3);
  scheduler->removeFromReadyQueue(suspended);
  suspended.status = EeThreadStatus::WaitSuspend;
  suspended.suspendCount = 1;
  scheduler->wakeThread(suspended, 0, false);
  EXPECT_EQ(suspended.status, EeThreadStatus::Suspend);
}

TEST_F(EeSchedulerTest, SnapshotLeavesOutPseudoThreadsAndShowsWhatAThreadWaitsFor) {
  attach(kBootPc);
  EeThread& waiter = addReadyThread(0x100100, 7);
  scheduler->removeFromReadyQueue(waiter);
  waiter.status = EeThreadStatus::Wait;
  waiter.wait.kind = EeWaitKind::Sema;
  waiter.wait.detail = EeSemaWait{3};
  scheduler->acquirePseudoThread();
  // The thread was changed directly, so a new snapshot has to be published before those changes
  // can be read back.
  scheduler->publishSnapshot(true);

  const EeSchedulerSnapshot snapshot = scheduler->getDebugSnapshot();
  // The boot thread and the waiter; the pseudo-thread acquired above is left out.
  ASSERT_EQ(snapshot.threads.size(), 2u);
  EXPECT_EQ(snapshot.threads[0].id, 1u);
  EXPECT_EQ(snapshot.threads[1].id, 2u);
  EXPECT_EQ(snapshot.threads[1].waitKind, static_cast<uint8_t>(EeWaitKind::Sema));
  EXPECT_EQ(snapshot.threads[1].waitId, 3u);
  EXPECT_EQ(snapshot.threads[1].currentPriority, 7);
}

}  // namespace
