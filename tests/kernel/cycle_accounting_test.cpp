/*
 * Checks how executed cycles are added to the EE clock and how large a budget guest code gets
 * before it must report back. Charges go through chargeCycles(), which moves the clock, renews
 * cycleBudget and returns true when guest code has to leave. Cycles gather as pending until
 * flushCycles() passes them to the timers, and serviceTime() then raises the interrupts of timers
 * that fired. The fixture enters a kernel call for the boot thread, so that there is a current
 * thread to charge.
 */
#include <gtest/gtest.h>

#include "kernel/ee_scheduler.h"
#include "runtime/ee_timers.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

constexpr uint32_t kBootPc = 0x100000;

class CycleAccountingTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    attach(kBootPc);
    R5900Context& boot = scheduler->findThread(1)->context;
    scheduler->enterKernelCall(&boot, rdram);
  }

  // Timer 0 counting the bus clock (half the EE clock) up to compare.
  void programTimer0(uint32_t compare) {
    // One bus clock is two EE cycles, so a compare value of 50 is reached after 100 EE cycles. The
    // count is set to 0 last, which leaves the full distance to go.
    const uint32_t base = ee_timer::kTimerBase;
    runtime->memory.writeHardwareRegister(base + 0x20, compare);
    runtime->memory.writeHardwareRegister(base + 0x10, 0x180);
    runtime->memory.writeHardwareRegister(base, 0);
  }
};

TEST_F(CycleAccountingTest, ChargeOfZeroCountsOneCycleAndTakesTheUnchargedCount) {
  runtime->cyclesCharged = 40;
  EXPECT_FALSE(scheduler->chargeCycles(0));
  // The 40 cycles not yet charged plus the minimum of one give 41. They are on the clock at once
  // but stay pending for the timers.
  EXPECT_EQ(scheduler->eeClock(), 41u);
  EXPECT_EQ(runtime->cyclesCharged, 0u);
  EXPECT_EQ(scheduler->cycleAccount().pending, 41u);
}

TEST_F(CycleAccountingTest, BudgetNeverPassesTheNextTimedEventTheSliceOrTheBatch) {
  struct Case {
    const char* name;
    uint64_t eventIn;       // 0: no extra event
    uint32_t timerCompare;  // 0: no timer
    uint32_t expectedBudget;
  };
  // The budget is what remains after the one cycle charged below: an event in 100 cycles leaves at
  // most 99. In the last case the timer is due after 20 * 2 = 40 cycles, ahead of the event at
  // 300.
  const Case cases[] = {
      {"batch", 0, 0, 8192 - 1},
      {"timed event", 100, 0, 100 - 1},
      {"timer due in 100 cycles", 0, 50, 100},
      {"earlier of both", 300, 20, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set up again for each case, so that an event or timer from the case before cannot shorten
    // this budget.
    SetUp();
    if (c.timerCompare != 0) {
      programTimer0(c.timerCompare);
      scheduler->flushCycles(0);
      scheduler->flushCycles(1);  // the first non-empty flush learns the timer's distance
    }
    const uint64_t start = scheduler->eeClock();
    if (c.eventIn != 0) {
      scheduler->addTimedEvent(start + c.eventIn, 0, {EeTimedEventKind::VblankEnd, 0, 0});
    }
    EXPECT_FALSE(scheduler->chargeCycles(1));
    EXPECT_LE(runtime->cycleBudget, c.expectedBudget);
    // A budget of zero would pass the upper bound too, but would send guest code back at every
    // check.
    EXPECT_GT(runtime->cycleBudget, 0u);
  }
}

TEST_F(CycleAccountingTest, ReachingATimedEventSendsGuestCodeBackWithTheYieldWord) {
  scheduler->addTimedEvent(scheduler->eeClock() + 100, 0, {EeTimedEventKind::VblankEnd, 0, 0});
  EXPECT_FALSE(scheduler->chargeCycles(50));
  // The second 50 lands exactly on the event at 100, and reaching it counts as due.
  EXPECT_TRUE(scheduler->chargeCycles(50));
  EXPECT_EQ(runtime->yieldRequested.load(), 1u);
  EXPECT_EQ(runtime->cycleBudget, 0u);
}

TEST_F(CycleAccountingTest, StopMakesEveryChargeReturnWithAnEmptyBudget) {
  scheduler->requestStop();
  for (uint32_t cycles : {0u, 1u, 5000u}) {
    EXPECT_TRUE(scheduler->chargeCycles(cycles));
    EXPECT_EQ(runtime->cycleBudget, 0u);
  }
}

TEST_F(CycleAccountingTest, SliceEndGivesWayOnlyToAnEqualOrHigherPriorityThread) {
  // Alone: a fresh slice.
  runtime->cyclesCharged = EeScheduler::kTimeSliceCycles;
  EXPECT_FALSE(scheduler->chargeCycles(1));
  // The charge goes one cycle past the slice end, and the new slice is measured from the clock as
  // it is now, not from the old end.
  EXPECT_EQ(scheduler->sliceEnd(), scheduler->eeClock() + EeScheduler::kTimeSliceCycles);

  // A lower-priority thread (numerically higher) does not take the slice.
  addReadyThread(0x100100, 3);
  runtime->cyclesCharged = EeScheduler::kTimeSliceCycles;
  EXPECT_FALSE(scheduler->chargeCycles(1));
  EXPECT_FALSE(scheduler->isSwitchRequested());

  addReadyThread(0x100200, 0);
  runtime->cyclesCharged = EeScheduler::kTimeSliceCycles;
  EXPECT_TRUE(scheduler->chargeCycles(1));
  EXPECT_TRUE(scheduler->isSwitchRequested());
  EXPECT_EQ(runtime->yieldRequested.load(), 0u);  // the switch alone does not raise the yield word
}

TEST_F(CycleAccountingTest, TimerSyncHookForcesTheNextBudgetCheckToFlush) {
  EXPECT_FALSE(scheduler->chargeCycles(10));
  // The check makes sure that a charge of 32 would have fitted, so the flush below is owed to the
  // hook alone.
  ASSERT_GT(runtime->cycleBudget, 32u);
  EeScheduler::threadSyncHook(scheduler, 1);
  EXPECT_EQ(runtime->cycleBudget, 0u);
  EXPECT_TRUE(scheduler->cycleAccount().syncRequested);

  EXPECT_FALSE(chargeCyclesFast(runtime.get(), 32));  // goes to chargeCycles, which flushes
  EXPECT_FALSE(scheduler->cycleAccount().syncRequested);
  EXPECT_EQ(scheduler->cycleAccount().pending, 0u);

  // Flag false brings the timers up to date at once.
  runtime->cyclesCharged = 7;
  EeScheduler::threadSyncHook(scheduler, 0);
  EXPECT_EQ(runtime->cyclesCharged, 0u);
  EXPECT_EQ(scheduler->cycleAccount().pending, 0u);
}

TEST_F(CycleAccountingTest, FiredTimersAreRaisedByTheTimeServiceAndRequestAYield) {
  programTimer0(50);
  runtime->cyclesCharged = 200;
  // 200 EE cycles are 100 bus clocks, well past the compare value of 50. The flush marks the timer
  // as fired and asks for a yield; serviceTime() takes the mark away and leaves the interrupt in
  // INTC_STAT.
  scheduler->flushCycles(0);
  EXPECT_EQ(scheduler->pendingTimerInterrupts(), 1u);
  EXPECT_EQ(runtime->yieldRequested.load(), 1u);
  scheduler->serviceTime();
  EXPECT_EQ(scheduler->pendingTimerInterrupts(), 0u);
  EXPECT_NE(runtime->memory.readRegisterRaw(0x1000F000) & (1u << 9), 0u);  // INTC_STAT, timer 0
}

}  // namespace
