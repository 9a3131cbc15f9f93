/*
 * Exercises the scheduler's thread services directly, without running guest code: error codes,
 * start registers, sleep and wake-up, suspension, priorities, rotation, and the ways a thread
 * ends. A lower number is a higher priority. The services only request a switch, so the tests
 * judge the outcome from the switch flag, the current thread id, the thread records and the order
 * in which ready threads are popped. Calls that cannot return to their caller, such as a sleep
 * with no wake-up pending, leave by throwing EeDispatcherTransfer. The helpers put threads into
 * the Dormant, Ready or waiting state each test starts from.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kernel/ee_scheduler.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

constexpr uint32_t kEntry = 0x100100;
// The global pointer's register number in the MIPS convention.
constexpr int kGp = 28;

// Thread 1 is current at priority 50; threads are made with the calls under test.
class ThreadServicesTest : public KernelTest {
 protected:
  // The caller gets distinct stack and global pointers, so a test can tell when a new thread
  // inherited them. Priority 50 leaves room for threads above it (10, 20) and below it (60, 70).
  void SetUp() override {
    KernelTest::SetUp();
    attach(kCodeStart);
    caller.reset();
    caller.r[kSp].u64[0] = 0x00E00000;
    caller.r[kGp].u64[0] = 0x00180000;
    scheduler->enterKernelCall(&caller, rdram);
    int32_t old = 0;
    ASSERT_EQ(scheduler->changePriority(0, 50, false, old), 0);
  }

  // A stack and gp left at 0 make the thread take the caller's sp and gp when it starts. Errors
  // come back as negative numbers in place of the id and are not checked here.
  int32_t create(int32_t priority, uint32_t stack = 0, uint32_t stackSize = 0, uint32_t gp = 0) {
    EeThreadParameters parameters;
    parameters.entry = kEntry;
    parameters.initialPriority = priority;
    parameters.stack = stack;
    parameters.stackSize = stackSize;
    parameters.gp = gp;
    return scheduler->createThread(parameters);
  }

  // Thread 1 stays current even if the new thread has a higher priority; that only raises the
  // switch request.
  int32_t started(int32_t priority) {
    const int32_t id = create(priority);
    EXPECT_EQ(scheduler->startThread(id, 0, caller, false), 0);
    return id;
  }

  // A thread in a wait, as a blocked call would leave it.
  EeThread& waiting(EeWaitKind kind) {
    // Starting the thread puts it in the ready queue, so it must be taken out before its status
    // changes; otherwise a waiting thread could still be popped to run. Only the kind of wait is
    // filled in: a test that needs a semaphore has to set the detail and the waiter list itself.
    // The reference is to the scheduler's own record and ends with it.
    EeThread& thread = *scheduler->findThread(started(60));
    scheduler->removeFromReadyQueue(thread);
    thread.status = EeThreadStatus::Wait;
    thread.wait.kind = kind;
    return thread;
  }

  // The id must exist, since findThread gives null for an unknown one.
  EeThreadStatus status(int32_t id) { return scheduler->findThread(id)->status; }

  R5900Context caller;
};

TEST_F(ThreadServicesTest, EveryServiceAnswersItsErrorCodes) {
  // The failing calls below share these two threads, and none may change them, as the checks after
  // the loop confirm.
  const int32_t dormant = create(60);
  const int32_t ready = started(60);
  uint32_t stack = 0;
  int32_t old = 0;
  struct Case {
    const char* call;
    std::function<int32_t()> run;
    int32_t expected;
  };
  // By code: -403 is a priority out of range, -406 an id the call refuses (0 or the caller
  // itself), -407 an unknown id, -413 a dormant thread, -414 one that is not dormant, -415 one
  // that is not suspended and -416 one that is not waiting. Deleting thread 1 gives -406 although
  // it is also not dormant, so the refused id takes precedence over the state.
  const Case cases[] = {
      {"create priority 128", [&] { return create(128); }, -403},
      {"create priority -1", [&] { return create(-1); }, -403},
      {"start unknown", [&] { return scheduler->startThread(99, 0, caller, false); }, -407},
      {"start not dormant", [&] { return scheduler->startThread(ready, 0, caller, false); }, -414},
      {"delete 1", [&] { return scheduler->deleteThread(1, stack); }, -406},
      {"delete 0", [&] { return scheduler->deleteThread(0, stack); }, -406},
      {"delete unknown", [&] { return scheduler->deleteThread(99, stack); }, -407},
      {"delete not dormant", [&] { return scheduler->deleteThread(ready, stack); }, -414},
      {"terminate 0", [&] { return scheduler->terminateThread(0, stack); }, -406},
      {"terminate self", [&] { return scheduler->terminateThread(1, stack); }, -406},
      {"terminate unknown", [&] { return scheduler->terminateThread(99, stack); }, -407},
      {"terminate dormant", [&] { return scheduler->terminateThread(dormant, stack); }, -413},
      {"priority 0", [&] { return scheduler->changePriority(ready, 0, false, old); }, -403},
      {"priority 128", [&] { return scheduler->changePriority(ready, 128, false, old); }, -403},
      {"priority unknown", [&] { return scheduler->changePriority(99, 10, false, old); }, -407},
      {"rotate 128", [&] { return scheduler->rotateReadyQueue(128, false); }, -403},
      {"rotate -1", [&] { return scheduler->rotateReadyQueue(-1, false); }, -403},
      {"wakeup 0", [&] { return scheduler->wakeupThread(0, false); }, -406},
      {"wakeup self", [&] { return scheduler->wakeupThread(1, false); }, -406},
      {"wakeup unknown", [&] { return scheduler->wakeupThread(99, false); }, -407},
      {"wakeup dormant", [&] { return scheduler->wakeupThread(dormant, false); }, -413},
      {"cancel unknown", [&] { return scheduler->cancelWakeup(99); }, -407},
      {"suspend unknown", [&] { return scheduler->suspendThread(99, false); }, -407},
      {"suspend dormant", [&] { return scheduler->suspendThread(dormant, false); }, -413},
      {"resume 0", [&] { return scheduler->resumeThread(0, false); }, -406},
      {"resume unknown", [&] { return scheduler->resumeThread(99, false); }, -407},
      {"resume not suspended", [&] { return scheduler->resumeThread(ready, false); }, -415},
      {"release 0", [&] { return scheduler->releaseWait(0, false); }, -406},
      {"release unknown", [&] { return scheduler->releaseWait(99, false); }, -407},
      {"release not waiting", [&] { return scheduler->releaseWait(ready, false); }, -416},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(c.run(), c.expected);
  }
  EXPECT_EQ(status(dormant), EeThreadStatus::Dormant);
  EXPECT_EQ(status(ready), EeThreadStatus::Ready);
  EXPECT_EQ(scheduler->findThread(ready)->currentPriority, 60);
  // 0 and 127 are the ends of the range for creation, while changePriority refuses 0. An id above
  // 1 rules out both an error code and the main thread.
  EXPECT_GT(create(0), 1);
  EXPECT_GT(create(127), 1);
}

TEST_F(ThreadServicesTest, StartSetsTheRegistersFromTheThreadOrTheCaller) {
  const int32_t own = create(60, 0x100000, 0x1001, 0x00190000);
  ASSERT_EQ(scheduler->startThread(own, 0x80000001, caller, false), 0);
  const R5900Context& ownCtx = scheduler->findThread(own)->context;
  EXPECT_EQ(ownCtx.pc, kEntry);
  // The stack's end is 0x100000 + 0x1001 = 0x101001; the odd size shows that sp is rounded down,
  // to 0x101000.
  EXPECT_EQ(ownCtx.r[kSp].u64[0], 0x101000u);
  EXPECT_EQ(ownCtx.r[kGp].u64[0], 0x190000u);
  // The 32-bit argument is sign-extended into the 64-bit register: 0x80000001 becomes
  // 0xFFFFFFFF80000001.
  EXPECT_EQ(ownCtx.r[kA0].s64[0], static_cast<int32_t>(0x80000001));
  EXPECT_EQ(ownCtx.r[kRa].u64[0], 0u);

  // Created without stack or gp, so both registers come from the caller's context as SetUp filled
  // it.
  const int32_t inherited = create(60);
  ASSERT_EQ(scheduler->startThread(inherited, 0, caller, false), 0);
  const R5900Context& inheritedCtx = scheduler->findThread(inherited)->context;
  EXPECT_EQ(inheritedCtx.r[kSp].u64[0], 0x00E00000u);
  EXPECT_EQ(inheritedCtx.r[kGp].u64[0], 0x00180000u);
  EXPECT_EQ(status(inherited), EeThreadStatus::Ready);
}

TEST_F(ThreadServicesTest, StartingAHigherPriorityThreadRequestsASwitch) {
  // 60 is below the caller's 50 and asks for nothing; 10 is above it and does.
  started(60);
  EXPECT_FALSE(scheduler->isSwitchRequested());
  started(10);
  EXPECT_TRUE(scheduler->isSwitchRequested());
}

TEST_F(ThreadServicesTest, PendingWakeupMakesTheNextSleepReturnAtOnce) {
  const int32_t other = started(60);
  ASSERT_EQ(scheduler->wakeupThread(other, false), 0);
  // The target is ready, not asleep, so the wake-up is counted for later. cancelWakeup answers the
  // count it clears: 1, then 0.
  EXPECT_EQ(scheduler->findThread(other)->wakeupCount, 1);
  EXPECT_EQ(scheduler->cancelWakeup(other), 1);
  EXPECT_EQ(scheduler->cancelWakeup(other), 0);

  EeThread& self = *scheduler->currentThread();
  // Set by hand, because wakeupThread refuses the calling thread with -406.
  self.wakeupCount = 1;
  // Marks both halves of the 128-bit v0, so the zeros below show that the result overwrites the
  // whole register.
  self.context.r[kV0].u64[0] = 0x55;
  self.context.r[kV0].u64[1] = 0x66;
  scheduler->sleepCurrentThread();
  EXPECT_EQ(self.wakeupCount, 0);
  EXPECT_EQ(self.context.r[kV0].u64[0], 0u);
  EXPECT_EQ(self.context.r[kV0].u64[1], 0u);
  // The first sleep used up the only wake-up, so this one really waits. The record is already in
  // its Sleep wait when the exception leaves the call.
  EXPECT_THROW(scheduler->sleepCurrentThread(), EeDispatcherTransfer);
  EXPECT_EQ(self.status, EeThreadStatus::Wait);
  EXPECT_EQ(self.wait.kind, EeWaitKind::Sleep);
}

TEST_F(ThreadServicesTest, WakeupOfASleeperMakesItReadyWithZero) {
  EeThread& sleeper = waiting(EeWaitKind::Sleep);
  // A value other than 0, so that the 0 below must have been written by the wake-up.
  sleeper.context.r[kV0].s64[0] = -1;
  ASSERT_EQ(scheduler->wakeupThread(sleeper.id, false), 0);
  EXPECT_EQ(sleeper.status, EeThreadStatus::Ready);
  EXPECT_EQ(sleeper.context.r[kV0].s64[0], 0);
  // The wake-up was spent on ending the sleep and must not also be counted, or the next sleep
  // would return at once.
  EXPECT_EQ(sleeper.wakeupCount, 0);
}

TEST_F(ThreadServicesTest, WakeupOfAHigherPriorityVsyncWaiterAdvancesTheClockInstead) {
  EeThread& waiter = waiting(EeWaitKind::Vsync);
  // Written straight into the record to put the waiter above the caller's 50 without a priority
  // call, which could request a switch.
  waiter.currentPriority = 10;
  const uint64_t before = scheduler->eeClock();
  ASSERT_EQ(scheduler->wakeupThread(waiter.id, false), 0);
  // The call succeeds, yet it neither ends the vsync wait nor counts a wake-up. Its effect is on
  // the clock, which moves by at least 1 and at most 0x20000 cycles.
  const uint64_t advanced = scheduler->eeClock() - before;
  EXPECT_GE(advanced, 1u);
  EXPECT_LE(advanced, 0x20000u);
  EXPECT_EQ(waiter.wakeupCount, 0);
  EXPECT_EQ(waiter.status, EeThreadStatus::Wait);
}

TEST_F(ThreadServicesTest, SuspendedWaiterEndsItsWaitSuspendedAndResumesReady) {
  EeThread& thread = waiting(EeWaitKind::Sleep);
  // Suspensions nest: two of them need two resumes. The wake-up ends only the wait, so WaitSuspend
  // becomes Suspend; the first resume takes the count from 2 to 1 and the second makes the thread
  // Ready.
  ASSERT_EQ(scheduler->suspendThread(thread.id, false), 0);
  ASSERT_EQ(scheduler->suspendThread(thread.id, false), 0);
  EXPECT_EQ(thread.status, EeThreadStatus::WaitSuspend);
  ASSERT_EQ(scheduler->wakeupThread(thread.id, false), 0);
  EXPECT_EQ(thread.status, EeThreadStatus::Suspend);
  ASSERT_EQ(scheduler->resumeThread(thread.id, false), 0);
  EXPECT_EQ(thread.status, EeThreadStatus::Suspend);
  EXPECT_EQ(thread.suspendCount, 1);
  ASSERT_EQ(scheduler->resumeThread(thread.id, false), 0);
  EXPECT_EQ(thread.status, EeThreadStatus::Ready);
}

TEST_F(ThreadServicesTest, SuspendingTheCallerGivesUpTheProcessor) {
  // Id 0 names the caller. Unlike a sleep, this returns normally, leaving no current thread (id 0)
  // and a switch request.
  ASSERT_EQ(scheduler->suspendThread(0, false), 0);
  EXPECT_EQ(scheduler->currentThreadId(), 0);
  EXPECT_EQ(status(1), EeThreadStatus::Suspend);
  EXPECT_TRUE(scheduler->isSwitchRequested());
}

TEST_F(ThreadServicesTest, ChangePriorityRequeuesAndRequestsSwitches) {
  const int32_t ready = started(60);
  int32_t old = 0;
  // From 60 to 70 the thread stays below the caller's 50, so no switch is needed. The old priority
  // is handed back, and the initial priority stays at 60.
  ASSERT_EQ(scheduler->changePriority(ready, 70, false, old), 0);
  EXPECT_EQ(old, 60);
  EXPECT_FALSE(scheduler->isSwitchRequested());
  EXPECT_EQ(scheduler->findThread(ready)->initialPriority, 60);
  // 20 is above the caller's 50, so now a switch is requested. This call passes true, and
  // yieldRequested must then read 1.
  ASSERT_EQ(scheduler->changePriority(ready, 20, true, old), 0);
  EXPECT_TRUE(scheduler->isSwitchRequested());
  EXPECT_EQ(runtime->yieldRequested.load(), 1u);
  EXPECT_EQ(scheduler->findThread(ready)->currentPriority, 20);
}

TEST_F(ThreadServicesTest, LoweringTheCallerBelowAReadyThreadRequestsASwitch) {
  started(60);
  int32_t old = 0;
  // At an equal 60 the caller keeps the processor; only 61, strictly below the ready thread, asks
  // for a switch.
  ASSERT_EQ(scheduler->changePriority(0, 60, false, old), 0);
  EXPECT_FALSE(scheduler->isSwitchRequested());
  ASSERT_EQ(scheduler->changePriority(0, 61, false, old), 0);
  EXPECT_TRUE(scheduler->isSwitchRequested());
}

TEST_F(ThreadServicesTest, RotateOfTheCallersPriorityHandsOverOnlyWhenSomeoneCanRun) {
  // Nobody else is ready at 50, so the caller simply goes on.
  ASSERT_EQ(scheduler->rotateReadyQueue(0, false), 0);
  EXPECT_EQ(scheduler->currentThreadId(), 1);
  EXPECT_FALSE(scheduler->isSwitchRequested());

  const int32_t peer = started(50);
  ASSERT_EQ(scheduler->rotateReadyQueue(50, false), 0);
  EXPECT_EQ(scheduler->currentThreadId(), 0);
  EXPECT_TRUE(scheduler->isSwitchRequested());
  // The caller joined the back of its own queue, behind the peer. Each pop takes the thread out,
  // so the order of these two checks matters.
  EXPECT_EQ(scheduler->popHighestReadyThread()->id, peer);
  EXPECT_EQ(scheduler->popHighestReadyThread()->id, 1);
}

TEST_F(ThreadServicesTest, RotateOfAnotherPriorityMovesItsHeadToTheBack) {
  const int32_t first = started(70);
  const int32_t second = started(70);
  // The queue goes from first, second to second, first. Thread 1 is still current and not queued,
  // so it is not popped ahead of them.
  ASSERT_EQ(scheduler->rotateReadyQueue(70, false), 0);
  EXPECT_EQ(scheduler->popHighestReadyThread()->id, second);
  EXPECT_EQ(scheduler->popHighestReadyThread()->id, first);
}

TEST_F(ThreadServicesTest, ReleaseWaitWakesWithReleaseCodeAndDropsTheResumeWork) {
  EeThread& thread = waiting(EeWaitKind::Vsync);
  bool resumed = false;
  // Gives the wait both kinds of follow-up work, a callback and a deferred action. A released wait
  // must carry neither over into pendingResume or pendingAction, and the callback must not run.
  thread.wait.resume = [&resumed](R5900Context&) { resumed = true; };
  thread.wait.action.kind = EeDeferredActionKind::SetPc;
  ASSERT_EQ(scheduler->releaseWait(thread.id, false), 0);
  EXPECT_EQ(thread.context.r[kV0].s64[0], -418);
  EXPECT_EQ(thread.status, EeThreadStatus::Ready);
  EXPECT_FALSE(thread.pendingResume);
  EXPECT_EQ(thread.pendingAction.kind, EeDeferredActionKind::None);
  EXPECT_FALSE(resumed);
}

TEST_F(ThreadServicesTest, TerminateAndDeleteHandBackAKernelStack) {
  const int32_t id = started(60);
  EeThread& thread = *scheduler->findThread(id);
  thread.stack = 0x00800000;
  thread.stackOwned = true;
  // Starts at a value other than the expected address, so the call must have written it.
  uint32_t stack = 1;
  ASSERT_EQ(scheduler->terminateThread(id, stack), 0);
  EXPECT_EQ(stack, 0x00800000u);
  EXPECT_FALSE(thread.stackOwned);
  EXPECT_EQ(thread.status, EeThreadStatus::Dormant);
  // Terminating cleared the flag along with handing the stack back, so it is set again to let
  // deleteThread hand back a stack of its own.
  thread.stackOwned = true;
  ASSERT_EQ(scheduler->deleteThread(id, stack), 0);
  EXPECT_EQ(stack, 0x00800000u);
  // Looked up by id, because the reference above no longer refers to a live record once the thread
  // is deleted.
  EXPECT_EQ(scheduler->findThread(id), nullptr);
}

TEST_F(ThreadServicesTest, TerminateTakesAWaiterOutOfItsSemaphore) {
  const int32_t sema = scheduler->createSema(0, 0, 0, 0);
  EeThread& thread = waiting(EeWaitKind::Sema);
  // A semaphore wait is linked from both sides: the thread's detail names the semaphore, and the
  // semaphore lists the thread. Termination must undo both, or the semaphore would keep the id of
  // a thread that no longer waits.
  thread.wait.detail = EeSemaWait{sema};
  scheduler->findSema(sema)->waiters.push_back(thread.id);
  uint32_t stack = 0;
  ASSERT_EQ(scheduler->terminateThread(thread.id, stack), 0);
  EXPECT_TRUE(scheduler->findSema(sema)->waiters.empty());
  EXPECT_EQ(thread.wait.kind, EeWaitKind::None);
}

TEST_F(ThreadServicesTest, ExitDeleteErasesTheRecordButKeepsThreadOne) {
  EXPECT_THROW(scheduler->exitCurrentThread(true), EeDispatcherTransfer);
  // The null check has to stop the test, because status would dereference a missing record. Thread
  // 1 ends Dormant with its record kept, although the exit asked for deletion.
  ASSERT_NE(scheduler->findThread(1), nullptr);
  EXPECT_EQ(status(1), EeThreadStatus::Dormant);
  EXPECT_EQ(scheduler->currentThreadId(), 0);
}

}  // namespace
