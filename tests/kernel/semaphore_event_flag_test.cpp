/*
 * Checks semaphores and event flags at two levels. Most cases call the scheduler directly while
 * thread 1 is current, park other threads in hand-made wait states, and read the outcome from
 * return values, from v0 in a thread's context and from the object's count, bits and queue. The
 * last case runs guest threads through the scheduler loop instead: a setup thread starts three
 * waiters and a signaller, and the handlers share the semaphore id and their findings in one
 * global record, which the test resets before the loop starts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/calls/thread_syscalls.h"
#include "kernel/ee_scheduler.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

// Guest address given to event flag waits for their result pattern; it doubles as an offset into
// rdram when read back.
constexpr uint32_t kResultWord = 0x00080000;

// The address is a plain offset into rdram, so it must be physical, without segment bits.
uint32_t guestWord(const uint8_t* rdram, uint32_t address) {
  uint32_t value = 0;
  std::memcpy(&value, rdram + address, sizeof value);
  return value;
}

// Thread 1 is current at priority 0; other threads are put into waits as a
// blocked call leaves them.
class SyncObjectTest : public KernelTest {
 protected:
  // The calls under test act on the current thread, so the kernel is entered here on a cleared
  // context before each case.
  void SetUp() override {
    KernelTest::SetUp();
    attach(kCodeStart);
    caller.reset();
    scheduler->enterKernelCall(&caller, rdram);
  }

  // The status is forced to Wait without starting the thread, so no guest code has to run. The
  // caller must still fill in the wait and the object's queue. Tests hold the returned reference
  // while they create more threads, so it has to stay valid as the thread list grows.
  EeThread& waiter(int32_t priority) {
    EeThreadParameters parameters;
    parameters.entry = kCodeStart;
    parameters.initialPriority = priority;
    EeThread& thread = *scheduler->findThread(scheduler->createThread(parameters));
    thread.status = EeThreadStatus::Wait;
    return thread;
  }

  // Keeps both sides of the wait in step: the thread names the semaphore and the semaphore's queue
  // holds the thread id. Call order is queue order.
  EeThread& semaWaiter(int32_t sema) {
    EeThread& thread = waiter(10);
    thread.wait.kind = EeWaitKind::Sema;
    thread.wait.detail = EeSemaWait{sema};
    scheduler->findSema(sema)->waiters.push_back(thread.id);
    return thread;
  }

  // In mode, 0x01 accepts any of the bits, 0x10 clears the waited bits on success and 0x20 clears
  // them all. A resultAddress of 0 asks for no result word.
  EeThread& eventWaiter(int32_t flag, uint32_t bits, uint32_t mode, uint32_t resultAddress) {
    EeThread& thread = waiter(10);
    thread.wait.kind = EeWaitKind::Event;
    thread.wait.detail = EeEventWait{flag, bits, mode, resultAddress};
    scheduler->findEventFlag(flag)->waiters.push_back(thread.id);
    return thread;
  }

  // Reads the low 64 bits as signed, so negative error codes compare directly.
  static int64_t v0(const EeThread& thread) { return thread.context.r[kV0].s64[0]; }

  R5900Context caller;
};

// createSema takes the initial count, then the maximum. A start of 2 with a maximum of 1 is
// refused, as are negative values, while a maximum of 0 means no limit, which 1000 accepted
// signals show.
TEST_F(SyncObjectTest, SemaphoreCountsAndRefusals) {
  EXPECT_EQ(scheduler->createSema(2, 1, 0, 0), -1);
  EXPECT_EQ(scheduler->createSema(-1, 0, 0, 0), -1);
  EXPECT_EQ(scheduler->createSema(0, -1, 0, 0), -1);
  const int32_t unbounded = scheduler->createSema(0, 0, 0, 0);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(scheduler->signalSema(unbounded, false), unbounded);
  }
  EXPECT_EQ(scheduler->findSema(unbounded)->count, 1000);

  // Starts full at 1 of 1, so a signal is refused with -420. The first poll takes the count to 0
  // and the second gets -419. An unknown id gives -408 from each call.
  const int32_t bounded = scheduler->createSema(1, 1, 0, 0);
  EXPECT_EQ(scheduler->signalSema(bounded, false), -420);
  EXPECT_EQ(scheduler->pollSema(bounded), bounded);
  EXPECT_EQ(scheduler->pollSema(bounded), -419);
  EXPECT_EQ(scheduler->pollSema(99), -408);
  EXPECT_EQ(scheduler->signalSema(99, false), -408);
  EXPECT_EQ(scheduler->deleteSema(99, false), -408);
}

// At 1 of 1 a signal without a waiter would fail with -420, so getting the id back shows that the
// queue is served before the limit is tested. The unit goes straight to the waiter and the count
// stays at 1.
TEST_F(SyncObjectTest, SignalWithAWaiterWakesItAndKeepsTheCount) {
  const int32_t sema = scheduler->createSema(1, 1, 0, 0);
  EeThread& thread = semaWaiter(sema);
  EXPECT_EQ(scheduler->signalSema(sema, false), sema);
  EXPECT_EQ(thread.status, EeThreadStatus::Ready);
  EXPECT_EQ(v0(thread), sema);
  EXPECT_EQ(scheduler->findSema(sema)->count, 1);
}

// waitSema answers in the current thread's v0, or throws EeDispatcherTransfer once it has queued
// the thread. The order matters: the first successful wait takes the count from 1 to 0, which is
// what makes the next one block.
TEST_F(SyncObjectTest, WaitSemaTakesTheCountOrBlocksTheCaller) {
  const int32_t sema = scheduler->createSema(1, 0, 0, 0);
  EeThread& self = *scheduler->currentThread();
  scheduler->waitSema(99);
  EXPECT_EQ(v0(self), -408);
  scheduler->waitSema(sema);
  EXPECT_EQ(v0(self), sema);
  EXPECT_THROW(scheduler->waitSema(sema), EeDispatcherTransfer);
  EXPECT_EQ(self.wait.kind, EeWaitKind::Sema);
  EXPECT_EQ(scheduler->findSema(sema)->waiters.front(), 1);
}

// Success is the id for deleteSema but 0 for deleteEventFlag. A second delete of the flag finds
// nothing and gives -409.
TEST_F(SyncObjectTest, DeletingWakesEveryWaiterWithTheDeletedCode) {
  const int32_t sema = scheduler->createSema(0, 0, 0, 0);
  EeThread& first = semaWaiter(sema);
  EeThread& second = semaWaiter(sema);
  EXPECT_EQ(scheduler->deleteSema(sema, false), sema);
  EXPECT_EQ(v0(first), -425);
  EXPECT_EQ(v0(second), -425);
  EXPECT_EQ(scheduler->findSema(sema), nullptr);

  const int32_t flag = scheduler->createEventFlag(0, 0, 0);
  EeThread& flagWaiter = eventWaiter(flag, 1, 0, 0);
  EXPECT_EQ(scheduler->deleteEventFlag(flag, false), 0);
  EXPECT_EQ(v0(flagWaiter), -425);
  EXPECT_EQ(flagWaiter.status, EeThreadStatus::Ready);
  EXPECT_EQ(scheduler->deleteEventFlag(flag, false), -409);
}

// The id must leave the queue as well, or a later signal would be spent on a thread that no longer
// waits.
TEST_F(SyncObjectTest, ReleasedSemaphoreWaiterLeavesTheQueue) {
  const int32_t sema = scheduler->createSema(0, 0, 0, 0);
  EeThread& thread = semaWaiter(sema);
  ASSERT_EQ(scheduler->releaseWait(thread.id, false), 0);
  EXPECT_EQ(v0(thread), -418);
  EXPECT_TRUE(scheduler->findSema(sema)->waiters.empty());
}

TEST_F(SyncObjectTest, PollEventFlagModes) {
  struct Case {
    uint32_t bits;
    uint32_t waitBits;
    uint32_t mode;
    int32_t result;
    uint32_t bitsAfter;
  };
  const Case cases[] = {
      {0x3, 0x3, 0x00, 0, 0x3},      // AND met, nothing cleared
      {0x1, 0x3, 0x00, -421, 0x1},   // AND needs every bit
      {0x1, 0x3, 0x01, 0, 0x1},      // OR takes any bit
      {0x4, 0x3, 0x01, -421, 0x4},   // OR with none of the bits
      {0x7, 0x3, 0x10, 0, 0x4},      // clear the waited bits
      {0x7, 0x3, 0x20, 0, 0x0},      // clear everything
      {0x7, 0x3, 0x31, 0, 0x0},      // clear-all wins over clear-bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.bits << " mode " << c.mode);
    const int32_t flag = scheduler->createEventFlag(c.bits, 0, 0);
    // 0xDEAD is a marker. Success must store the bits as they were before clearing, so 0x7 is
    // reported even where 0x4 remains, and a refusal must leave the variable alone.
    uint32_t pattern = 0xDEAD;
    EXPECT_EQ(scheduler->pollEventFlag(flag, c.waitBits, c.mode, pattern), c.result);
    EXPECT_EQ(pattern, c.result == 0 ? c.bits : 0xDEADu);
    EXPECT_EQ(scheduler->findEventFlag(flag)->bits, c.bitsAfter);
  }
  uint32_t pattern = 0;
  EXPECT_EQ(scheduler->pollEventFlag(99, 1, 0, pattern), -409);
  EXPECT_EQ(scheduler->setEventFlag(99, 1, false), -409);
  EXPECT_EQ(scheduler->clearEventFlag(99, 1), -409);
}

// Setting 0x3 satisfies the first waiter, which gets 0x3 as its result and clears both bits, so
// the second is tested against 0 and stays. Setting 0x1 then wakes the second, whose mode clears
// nothing, and 0x1 remains.
TEST_F(SyncObjectTest, SetEventFlagTestsWaitersInOrderAgainstTheBitsLeftByEarlierOnes) {
  const int32_t flag = scheduler->createEventFlag(0, 2, 0);
  EeThread& first = eventWaiter(flag, 0x3, 0x10, kResultWord);
  EeThread& second = eventWaiter(flag, 0x1, 0x01, 0);
  ASSERT_EQ(scheduler->setEventFlag(flag, 0x3, false), 0);
  EXPECT_EQ(first.status, EeThreadStatus::Ready);
  EXPECT_EQ(v0(first), 0);
  EXPECT_EQ(guestWord(rdram, kResultWord), 0x3u);
  EXPECT_EQ(second.status, EeThreadStatus::Wait);
  EXPECT_EQ(scheduler->findEventFlag(flag)->bits, 0u);
  ASSERT_EQ(scheduler->setEventFlag(flag, 0x1, false), 0);
  EXPECT_EQ(second.status, EeThreadStatus::Ready);
  EXPECT_EQ(scheduler->findEventFlag(flag)->bits, 0x1u);
  EXPECT_TRUE(scheduler->findEventFlag(flag)->waiters.empty());
}

// The argument names the bits to keep, not those to clear: 0xF0F0 & 0x00FF leaves 0x00F0.
TEST_F(SyncObjectTest, ClearEventFlagKeepsTheMaskedBits) {
  const int32_t flag = scheduler->createEventFlag(0xF0F0, 0, 0);
  ASSERT_EQ(scheduler->clearEventFlag(flag, 0x00FF), 0);
  EXPECT_EQ(scheduler->findEventFlag(flag)->bits, 0x00F0u);
}

TEST_F(SyncObjectTest, WaitEventFlagWritesTheResultOnlyWhenAsked) {
  const int32_t flag = scheduler->createEventFlag(0x5, 0, 0);
  EeThread& self = *scheduler->currentThread();
  // Filler that must survive the first wait, which passes 0 as its result address.
  std::memcpy(rdram + kResultWord, "\x11\x11\x11\x11", 4);
  scheduler->waitEventFlag(flag, 0x1, 0x00, 0);
  EXPECT_EQ(v0(self), 0);
  EXPECT_EQ(guestWord(rdram, kResultWord), 0x11111111u);
  // The segment bit must be stripped to reach the same word. The result is 0x5, the bits before
  // 0x1 is cleared, and 0x4 remains, so the next wait for 0x1 blocks.
  scheduler->waitEventFlag(flag, 0x1, 0x10, kResultWord | 0x80000000);
  EXPECT_EQ(guestWord(rdram, kResultWord), 0x5u);
  EXPECT_EQ(scheduler->findEventFlag(flag)->bits, 0x4u);
  EXPECT_THROW(scheduler->waitEventFlag(flag, 0x1, 0x00, 0), EeDispatcherTransfer);
  EXPECT_EQ(self.status, EeThreadStatus::Wait);
  // An unknown flag must not block: a transfer thrown here would fail the case.
  scheduler->waitEventFlag(99, 1, 0, 0);
}

// Threads of one priority that wait in turn are woken by signals in the
// order they started waiting, through the scheduler loop.
struct FifoProbe {
  // Written by setup before the other threads start, then read by the waiters and the signaller.
  int32_t sema = 0;
  // Counts runs of the signaller, including the fourth, which only stops the loop.
  int signals = 0;
  // Parallel to results: the same index is the same wake.
  std::vector<int32_t> wokenOrder;
  std::vector<int64_t> results;
};
FifoProbe fifo;

// Addresses that the table maps to host functions. A handler chooses where its thread continues by
// storing one of them in pc.
constexpr uint32_t kSetupPc = 0x100000;
constexpr uint32_t kIdlePc = 0x100010;
constexpr uint32_t kWaiterPc = 0x100100;
constexpr uint32_t kAfterWaitPc = 0x100110;
constexpr uint32_t kSignallerPc = 0x100200;

int32_t startAt(EeScheduler& scheduler, const R5900Context& ctx, uint32_t entry, int32_t priority) {
  EeThreadParameters parameters;
  parameters.entry = entry;
  parameters.initialPriority = priority;
  const int32_t id = scheduler.createThread(parameters);
  scheduler.startThread(id, 0, ctx, false);
  return id;
}

// Runs as thread 1, so the three waiters get ids 2, 3 and 4. It calls the scheduler directly and
// therefore has to enter the kernel itself first.
void setup(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler& scheduler = *runtime->scheduler();
  scheduler.enterKernelCall(ctx, rdram);
  fifo.sema = scheduler.createSema(0, 0, 0, 0);
  for (int i = 0; i < 3; ++i) {
    startAt(scheduler, *ctx, kWaiterPc, 10);
  }
  // A larger number is a lower priority, so the three waiters at 10 are all queued before the
  // first signal.
  startAt(scheduler, *ctx, kSignallerPc, 20);
  ctx->pc = kIdlePc;
  ps2_syscalls::SleepThread(rdram, ctx, runtime);
}

void waitOnSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // Set before the call because a blocking wait unwinds out of this function; with the old pc the
  // thread would wait again on waking.
  ctx->pc = kAfterWaitPc;
  ctx->r[kA0].s64[0] = fifo.sema;
  ps2_syscalls::WaitSema(rdram, ctx, runtime);
}

void recordWake(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  fifo.wokenOrder.push_back(runtime->scheduler()->currentThreadId());
  fifo.results.push_back(ctx->r[kV0].s64[0]);
  ctx->pc = 0;
}

// The pc is left as it is, so the thread comes back here for its next signal.
void signalSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (overLimit(runtime, ++fifo.signals, 4) || fifo.signals == 4) {
    runtime->requestStop();
    return;
  }
  ctx->r[kA0].s64[0] = fifo.sema;
  ps2_syscalls::SignalSema(rdram, ctx, runtime);
}

void neverRuns(uint8_t*, R5900Context*, PS2Runtime* runtime) {
  ADD_FAILURE() << "the sleeping thread ran";
  runtime->requestStop();
}

TEST_F(KernelTest, SemaphoreWaitersWakeInTheOrderTheyStartedWaiting) {
  // The record is global, so a repeated run would otherwise append to the old wake order.
  fifo = FifoProbe{};
  table.set(kSetupPc, setup);
  table.set(kIdlePc, neverRuns);
  table.set(kWaiterPc, waitOnSema);
  table.set(kAfterWaitPc, recordWake);
  table.set(kSignallerPc, signalSema);
  attach(kSetupPc);

  runLoopBounded();

  EXPECT_EQ(fifo.wokenOrder, (std::vector<int32_t>{2, 3, 4}));
  // A successful wait answers with the semaphore id, hence three copies of it.
  EXPECT_EQ(fifo.results, (std::vector<int64_t>(3, fifo.sema)));
}

}  // namespace
