/*
 * Drives the scheduler's run loop with host functions that stand in for guest code, registered in
 * a table by guest address. Most of them record the thread, clock and pc they were entered with in
 * one shared probe, and the tests read the order of these entries to see who ran when. A function
 * that blocks or is switched out sets the context's pc first, because its thread comes back
 * through the table and not to the line after the call. Runs end by a stop request, or by an
 * exception in the tests that expect one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kernel/ee_scheduler.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

constexpr uint32_t kBootPc = 0x100000;
constexpr uint32_t kSecondPc = 0x100100;
constexpr uint32_t kThirdPc = 0x100200;
constexpr uint32_t kResumePc = 0x100010;

struct Entry {
  int32_t thread;
  uint64_t clock;
  uint32_t pc;
};

struct Probe {
  std::vector<Entry> entries;
  R5900Context seen{};
  int calls = 0;
};
// Host functions get no pointer to the test, so they report through this global; SetUp replaces it
// so that entries don't carry over.
Probe probe;

EeScheduler& schedulerOf(PS2Runtime* runtime) { return *runtime->scheduler(); }

void record(PS2Runtime* runtime, const R5900Context* ctx) {
  EeScheduler& scheduler = schedulerOf(runtime);
  probe.entries.push_back({scheduler.currentThreadId(), scheduler.eeClock(), ctx->pc});
}

void recordAndStop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  probe.seen = *ctx;
  record(runtime, ctx);
  runtime->requestStop();
}

// Leaves pc at 0, which the loop takes as the end of the thread.
void returnToZero(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  record(runtime, ctx);
  ctx->pc = 0;
}

// Runs until the budget check says to go back to the loop, as a guest loop
// with a backward branch does.
void busyLoop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  record(runtime, ctx);
  // The entry is recorded first, so the seventh one ends the run: 7 > 6.
  if (probe.entries.size() > 6) {
    runtime->requestStop();
    return;
  }
  // chargeCyclesFast returns true once the thread has to give control back. pc is left unchanged,
  // so the thread's next slice enters this function again at the same address. The spin limit
  // bounds a run in which that never happens.
  for (int spins = 0; !chargeCyclesFast(runtime, 32); ++spins) {
    if (overLimit(runtime, spins, 100000)) {
      return;
    }
  }
}

class RunLoopTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    probe = Probe{};
  }
};

TEST_F(RunLoopTest, BootThreadStartsAtTheBootPcWithTheBootContext) {
  table.set(kBootPc, recordAndStop);
  R5900Context boot;
  boot.resetForBoot();
  boot.pc = kBootPc;
  boot.r[kA0].u64[0] = 0x1234;
  boot.r[28].u64[0] = 0x00180000;
  boot.r[kSp].u64[0] = 0x01FFFFF0;
  scheduler->resetAndAttach(rdram, &boot);

  runLoopBounded();

  ASSERT_EQ(probe.entries.size(), 1u);
  EXPECT_EQ(probe.entries[0].thread, 1);
  EXPECT_EQ(probe.seen.r[kA0].u64[0], 0x1234u);
  EXPECT_EQ(probe.seen.r[kSp].u64[0], 0x01FFFFF0u);
  const EeThread& boot1 = *scheduler->findThread(1);
  EXPECT_EQ(boot1.entry, kBootPc);
  EXPECT_EQ(boot1.gp, 0x00180000u);
  EXPECT_EQ(runtime->mainContext.pc, kBootPc);  // mirrored back when the loop ends
  EXPECT_EQ(runtime->debugSp, 0x01FFFFF0u);
  EXPECT_FALSE(scheduler->isLoopActive());
}

TEST_F(RunLoopTest, ThreadWhoseCodeReturnsToPcZeroBecomesDormant) {
  table.set(kBootPc, returnToZero);
  table.set(kSecondPc, recordAndStop);
  attach(kBootPc);
  addReadyThread(kSecondPc, 1);

  runLoopBounded();

  ASSERT_EQ(probe.entries.size(), 2u);
  EXPECT_EQ(probe.entries[0].thread, 1);
  EXPECT_EQ(probe.entries[1].thread, 2);
  EXPECT_EQ(scheduler->findThread(1)->status, EeThreadStatus::Dormant);
  const EeSchedulerSnapshot snapshot = scheduler->getDebugSnapshot();
  ASSERT_FALSE(snapshot.threads.empty());
  EXPECT_EQ(snapshot.threads[0].status, static_cast<uint8_t>(EeThreadStatus::Dormant));
}

TEST_F(RunLoopTest, EqualPriorityBusyThreadsAlternateOncePerSlice) {
  table.set(kBootPc, busyLoop);
  table.set(kSecondPc, busyLoop);
  attach(kBootPc);
  // The 0 puts the new thread on the boot thread's priority, which the alternation needs.
  addReadyThread(kSecondPc, 0);

  runLoopBounded();

  ASSERT_EQ(probe.entries.size(), 7u);
  for (size_t i = 0; i < probe.entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(probe.entries[i].thread, i % 2 == 0 ? 1 : 2);
    // Each slice is 0x10000 cycles; the last budget check may overshoot it
    // by one 32-cycle charge plus the loop's own charge.
    const uint64_t sliceStart = i * EeScheduler::kTimeSliceCycles;
    // For i = 2 the clock must lie between 131072 and 131072 + 2 * 64 + 8 = 131208, as the
    // overshoot adds up over the earlier slices.
    EXPECT_GE(probe.entries[i].clock, sliceStart);
    EXPECT_LE(probe.entries[i].clock, sliceStart + i * 64 + 8);
  }
  // The thread that used up its slice went to the back of the queue.
  EXPECT_EQ(scheduler->findThread(2)->status, EeThreadStatus::Ready);
}

// Entered twice by the boot thread: at kBootPc it sleeps, and at kResumePc, after the wake, it
// reports. blockOnWait does not return here, so pc has to be moved first; otherwise the woken
// thread would go back to sleep.
void sleepThenReport(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (overLimit(runtime, ++probe.calls, 4)) {
    return;
  }
  record(runtime, ctx);
  if (ctx->pc == kBootPc) {
    ctx->pc = kResumePc;
    EeWaitInfo wait;
    wait.kind = EeWaitKind::Sleep;
    schedulerOf(runtime).blockOnWait(std::move(wait));
  }
  probe.seen = *ctx;
  runtime->requestStop();
}

void wakeTheBootThread(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (overLimit(runtime, ++probe.calls, 4)) {
    return;
  }
  record(runtime, ctx);
  EeScheduler& scheduler = schedulerOf(runtime);
  // Set before the switch, since this is where the thread goes on later; a switch leaves this
  // function without reaching the failure line.
  ctx->pc = kSecondPc + 4;
  scheduler.wakeThread(*scheduler.findThread(1), 77, false);
  scheduler.switchIfRequested(false);
  ADD_FAILURE() << "the wake of a higher-priority thread did not switch";
}

TEST_F(RunLoopTest, WokenHigherPriorityThreadRunsNextAndTheWakerKeepsItsPlace) {
  table.set(kBootPc, sleepThenReport);
  table.set(kResumePc, sleepThenReport);
  table.set(kSecondPc, wakeTheBootThread);
  table.set(kThirdPc, recordAndStop);
  attach(kBootPc);
  EeThread& waker = addReadyThread(kSecondPc, 5);
  addReadyThread(kThirdPc, 5);

  runLoopBounded();

  ASSERT_EQ(probe.entries.size(), 3u);
  EXPECT_EQ(probe.entries[0].thread, 1);
  EXPECT_EQ(probe.entries[1].thread, 2);
  EXPECT_EQ(probe.entries[2].thread, 1);
  EXPECT_EQ(probe.entries[2].pc, kResumePc);
  // The result given to the wake, 77, arrives in the sleeper's v0, with the upper 64 bits zero.
  EXPECT_EQ(probe.seen.r[kV0].s64[0], 77);
  EXPECT_EQ(probe.seen.r[kV0].u64[1], 0u);
  // Put back at the front of its queue, ahead of thread 3.
  EXPECT_EQ(waker.status, EeThreadStatus::Ready);
  EXPECT_EQ(waker.context.pc, kSecondPc + 4);
  EXPECT_EQ(scheduler->popHighestReadyThread(), &waker);
}

constexpr uint32_t kHandlerPc = 0x100400;

void sleepUntilWoken(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  record(runtime, ctx);
  if (ctx->pc == kBootPc) {
    ctx->pc = kResumePc;
    EeWaitInfo wait;
    wait.kind = EeWaitKind::Sleep;
    schedulerOf(runtime).blockOnWait(std::move(wait));
  }
  runtime->requestStop();
}

// pc is not moved, so the thread would enter this function again if it were chosen without the
// handler on top; the call limit bounds that.
void raiseInterruptThenSpin(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  record(runtime, ctx);
  if (overLimit(runtime, ++probe.calls, 2)) {
    return;
  }
  GuestInvocation interrupt;
  interrupt.kind = GuestInvocationKind::Interrupt;
  interrupt.context.pc = kHandlerPc;
  schedulerOf(runtime).queueGuestInvocation(std::move(interrupt));
  chargeCyclesFast(runtime, 32);
}

// The interrupt-form wake inside a handler: nothing switches at the call,
// the handler's next budget check sends it back and the woken thread runs.
void wakeFromInterruptHandler(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  record(runtime, ctx);
  EeScheduler& scheduler = schedulerOf(runtime);
  scheduler.wakeThread(*scheduler.findThread(1), 0, true);
  scheduler.switchIfRequested(true);
  // Moved before the budget check so that the handler's own context holds the place to go on from.
  // s0 then keeps whether the check asked for a return, as 1 or 0.
  ctx->pc = kHandlerPc + 4;
  probe.seen.r[kS0].u64[0] = chargeCyclesFast(runtime, 32) ? 1 : 0;
}

TEST_F(RunLoopTest, InterruptFormWakeTakesEffectAtTheHandlersNextBudgetCheck) {
  table.set(kBootPc, sleepUntilWoken);
  table.set(kResumePc, sleepUntilWoken);
  table.set(kSecondPc, raiseInterruptThenSpin);
  table.set(kHandlerPc, wakeFromInterruptHandler);
  attach(kBootPc);
  EeThread& interrupted = addReadyThread(kSecondPc, 5);

  runLoopBounded();

  ASSERT_EQ(probe.entries.size(), 4u);
  EXPECT_EQ(probe.entries[1].thread, 2);
  EXPECT_EQ(probe.entries[2].pc, kHandlerPc);
  EXPECT_EQ(probe.entries[3].thread, 1);
  EXPECT_EQ(probe.entries[3].pc, kResumePc);
  EXPECT_EQ(probe.seen.r[kS0].u64[0], 1u);  // the budget check returned at once
  // Switched out inside its handler; it goes on there when chosen again.
  EXPECT_EQ(interrupted.status, EeThreadStatus::Ready);
  ASSERT_EQ(interrupted.nestedInvocations.size(), 1u);
  EXPECT_EQ(interrupted.currentContext().pc, kHandlerPc + 4);
}

void missingTargetThread(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  record(runtime, ctx);
  // An address with no entry in the table, so the loop fails when it next looks up this thread's
  // code.
  ctx->pc = kNoCode;
}

TEST_F(RunLoopTest, PcWithoutHostFunctionIsReportedAndEndsGuestExecution) {
  table.set(kBootPc, missingTargetThread);
  table.set(kSecondPc, recordAndStop);
  attach(kBootPc);
  addReadyThread(kSecondPc, 1);
  testing::internal::CaptureStderr();

  // The error ends the whole run: thread 2 is ready but gets no turn, which the single entry
  // shows.
  EXPECT_THROW(runLoopBounded(), std::runtime_error);

  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("EE scheduler"), std::string::npos) << report;
  EXPECT_EQ(scheduler->findThread(1)->status, EeThreadStatus::Dormant);
  ASSERT_EQ(probe.entries.size(), 1u);  // nothing ran after it
  EXPECT_FALSE(scheduler->isLoopActive());
}

void throwHostError(uint8_t*, R5900Context*, PS2Runtime*) { throw std::runtime_error("guest fault"); }

// The exception has to reach the caller of the loop, and neither flag may stay set behind it.
TEST_F(RunLoopTest, OtherExceptionsLeaveTheLoopAndClearItsFlags) {
  table.set(kBootPc, throwHostError);
  attach(kBootPc);

  EXPECT_THROW(runLoopBounded(), std::runtime_error);
  EXPECT_FALSE(scheduler->isLoopActive());
  EXPECT_FALSE(scheduler->isGuestExecuting());
}

TEST_F(RunLoopTest, GameThreadCallbackRunsBetweenSlicesAndAlsoWhilePaused) {
  table.set(kBootPc, busyLoop);
  attach(kBootPc);
  int runs = 0;
  scheduler->setGameThreadCallback([&] {
    ++runs;
    runtime->requestStop();
  });
  scheduler->setPaused(true);
  // The request comes from another host thread, which is joined before the loop starts, so it is
  // already pending on the first pass. The callback's own stop request is what ends the run.
  std::thread host([&] { scheduler->requestGameThreadCallback(); });
  host.join();

  runLoopBounded();

  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(probe.entries.empty());  // paused: no guest code ran
}

}  // namespace
