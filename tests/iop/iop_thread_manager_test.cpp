/*
 * Drives the thread manager as guest code would: arguments go into a register set, an export of
 * thbase, thsemap or thevent is called and the result is read from v0. The tests also play the
 * scheduler, taking a thread with pickNextThread, making calls on its registers and handing it
 * back with endSlice, which is when a thread that deleted itself goes away. Calls on the outside
 * register set belong to no thread and so cannot block. The present time is an argument, which
 * makes wake times exact.
 */
#include "iop/iop_thread_manager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zuno::iop;

constexpr uint32_t kParameter = 0x1000;
constexpr uint32_t kInfo = 0x1100;
constexpr uint32_t kEntry = 0x8000;
constexpr uint64_t kNow = 1000;

class ThreadManagerTest : public ::testing::Test {
 protected:
  // A call of one export with up to four arguments; its v0.
  int32_t thbase(uint16_t exportNumber, IopCpuState& cpu, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
    // The arguments go straight into the caller's registers. With thread.cpu as the caller,
    // requests to reschedule or exit are left on that thread, where the tests look for them.
    setArguments(cpu, a0, a1, a2, 0);
    EXPECT_TRUE(threads.handleThbase(exportNumber, cpu, kNow));
    return static_cast<int32_t>(cpu.gpr[kV0]);
  }
  int32_t thsemap(uint16_t exportNumber, IopCpuState& cpu, uint32_t a0 = 0, uint32_t a1 = 0) {
    setArguments(cpu, a0, a1, 0, 0);
    EXPECT_TRUE(threads.handleThsemap(exportNumber, cpu));
    return static_cast<int32_t>(cpu.gpr[kV0]);
  }
  int32_t thevent(uint16_t exportNumber, IopCpuState& cpu, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
                  uint32_t a3 = 0) {
    setArguments(cpu, a0, a1, a2, a3);
    EXPECT_TRUE(threads.handleThevent(exportNumber, cpu));
    return static_cast<int32_t>(cpu.gpr[kV0]);
  }
  static void setArguments(IopCpuState& cpu, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    cpu.gpr[kA0] = a0;
    cpu.gpr[kA1] = a1;
    cpu.gpr[kA2] = a2;
    cpu.gpr[kA3] = a3;
  }

  int32_t create(uint32_t priority, uint32_t stackSize = 0x800) {
    // The create call finds the entry at +8, the stack size at +12 and the priority at +16.
    // kParameter is shared with the semaphore and event flag calls, so it is filled anew for each
    // thread.
    const uint32_t words[] = {0, 0, kEntry, stackSize, priority};
    for (uint32_t i = 0; i < 5; ++i) memory.write32(kParameter + i * 4, words[i]);
    return thbase(4, outside, kParameter);
  }
  int32_t createStarted(uint32_t priority) {
    const int32_t id = create(priority);
    EXPECT_EQ(thbase(6, outside, id, 0x42), 0);
    return id;
  }
  IopThread& picked() {
    // Needs a thread that is ready at kNow, because the pointer is followed right after the check.
    IopThread* thread = threads.pickNextThread(kNow);
    EXPECT_NE(thread, nullptr);
    return *thread;
  }
  int32_t createSemaphore(int32_t count, int32_t max) {
    const uint32_t words[] = {0, 0, static_cast<uint32_t>(count), static_cast<uint32_t>(max)};
    for (uint32_t i = 0; i < 4; ++i) memory.write32(kParameter + i * 4, words[i]);
    return thsemap(4, outside, kParameter);
  }
  // Runs every ready thread once with the given call, most urgent first.
  template <typename Call>
  void eachReadyThread(Call call) {
    // The loop ends only when no thread is ready, so the call must block its thread or end it. One
    // that did neither would be picked again and again.
    while (IopThread* thread = threads.pickNextThread(kNow)) {
      call(*thread);
      threads.endSlice(*thread, kIopThreadExitAddress);
    }
  }

  IopMemory memory;
  IopThreadManager threads{memory};
  IopCpuState outside;  // a caller outside any thread
};

TEST_F(ThreadManagerTest, TheMostUrgentReadyThreadRunsAndRotatingDoesNotChangeThat) {
  // All five have priority 32 and thread 5 starts before thread 3, yet 3 runs: among equals the
  // lower id wins, not the earlier start. Export 16 asks for a reschedule, and 3 is still picked
  // in each of the three slices. Thread 5 gets its turn only when 3 goes to sleep.
  for (int i = 1; i <= 5; ++i) create(32);
  thbase(6, outside, 5);
  thbase(6, outside, 3);
  for (int slice = 0; slice < 3; ++slice) {
    IopThread& thread = picked();
    EXPECT_EQ(thread.id, 3);
    EXPECT_EQ(thbase(16, thread.cpu), 0);
    EXPECT_TRUE(thread.cpu.rescheduleRequested);
    threads.endSlice(thread, kIopThreadExitAddress);
  }
  IopThread& three = picked();
  thbase(24, three.cpu);
  threads.endSlice(three, kIopThreadExitAddress);
  EXPECT_EQ(picked().id, 5);
}

TEST_F(ThreadManagerTest, CreateThreadClampsPriorityAndStack) {
  // Priorities are held within 1 to 126 and compared as unsigned numbers, so 0xFFFFFFFF ends at
  // 126 and not at 1. A stack of 16 bytes is raised to 256.
  const struct {
    uint32_t priority;
    uint32_t stackSize;
    uint32_t expectedPriority;
    uint32_t expectedStack;
  } rows[] = {{0, 0x800, 1, 0x800}, {127, 0x800, 126, 0x800}, {0xFFFFFFFF, 0x800, 126, 0x800}, {64, 16, 64, 256}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.priority);
    const int32_t id = create(row.priority, row.stackSize);
    const IopThread* thread = threads.findThread(id);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->priority, row.expectedPriority);
    EXPECT_EQ(thread->initialPriority, row.expectedPriority);
    EXPECT_EQ(thread->stackSize, row.expectedStack);
    EXPECT_EQ(memory.findBlock(thread->stackBase)->size, row.expectedStack + 64);
    EXPECT_EQ(thread->state, IopThreadState::dormant);
    thbase(6, outside, id, 0x42);
    // The end of the stack is rounded up to 16 and then lowered by 16. Rounding adds at most 15,
    // so sp stays below the end: a base of 0x120000 with 0x800 bytes gives 0x1207F0.
    EXPECT_EQ(thread->cpu.gpr[kSp], ((thread->stackBase + thread->stackSize + 15) & ~15u) - 16);
    EXPECT_EQ(thread->cpu.gpr[kA0], 0x42u);
    // An entry function that returns lands on this address, which endSlice takes as the end of the
    // thread.
    EXPECT_EQ(thread->cpu.gpr[kRa], kIopThreadExitAddress);
    EXPECT_EQ(thread->cpu.pc, kEntry);
  }
}

TEST_F(ThreadManagerTest, AFailedCreateStillTakesAnId) {
  EXPECT_EQ(create(10), 1);
  // Takes the largest free run, so that no room is left for another stack.
  const uint32_t rest = memory.allocate(memory.largestFreeBlock(), 16);
  ASSERT_NE(rest, 0u);
  EXPECT_EQ(create(10), kIopErrorNoMemory);
  EXPECT_EQ(threads.threadCount(), 1u);
  memory.free(rest);
  // The failed create used up id 2, so the next thread is 3 although only one other exists.
  EXPECT_EQ(create(10), 3);
  // 0xFFFFFFF0 plus the 64 extra bytes of a stack block would be 0x30 in 32 bits, a size the heap
  // could easily supply.
  EXPECT_EQ(create(10, 0xFFFFFFF0), kIopErrorNoMemory) << "a stack size near 4 GiB does not wrap";
}

TEST_F(ThreadManagerTest, DelayThreadRoundsUpToWholeCycles) {
  // One microsecond is 36.864 cycles of the 36,864,000 Hz clock and becomes 37, so a thread does
  // not wake early. 1000 microseconds are exactly 36,864 cycles. A delay of 0 still takes one
  // cycle.
  const struct {
    uint32_t microseconds;
    uint64_t cycles;
  } rows[] = {{0, 1}, {1, 37}, {1000, 36864}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.microseconds);
    createStarted(10);
    IopThread& thread = picked();
    EXPECT_EQ(thbase(33, thread.cpu, row.microseconds), 0);
    EXPECT_EQ(thread.state, IopThreadState::delayed);
    EXPECT_EQ(thread.wakeTime, kNow + row.cycles);
    EXPECT_TRUE(thread.cpu.rescheduleRequested);
    EXPECT_EQ(threads.nextWakeTime(kIopNever), kNow + row.cycles);
    threads.endSlice(thread, kIopThreadExitAddress);
    // The limit is exact: one cycle before the wake time nothing is ready, and on it the same
    // thread is.
    EXPECT_EQ(threads.pickNextThread(kNow + row.cycles - 1), nullptr);
    IopThread* woken = threads.pickNextThread(kNow + row.cycles);
    ASSERT_EQ(woken, &thread);
    // Ends this row's thread. It has the same priority as the next row's thread and a lower id, so
    // if it stayed ready picked() would return it instead.
    thbase(8, thread.cpu);
    threads.endSlice(thread, kIopThreadExitAddress);
  }
}

TEST_F(ThreadManagerTest, ClockConversions) {
  // Fractions of a microsecond are dropped: 37 cycles are about 1.004 microseconds and give 1, a
  // single cycle gives 0. In the last row the clock times 1,000,000 is about 3.7e19, more than the
  // 1.8e19 that 64 bits can hold.
  const struct {
    const char* name;
    uint64_t clock;
    uint32_t seconds;
    uint32_t microseconds;
  } rows[] = {
      {"one second", 36864000, 1, 0},
      {"one cycle", 1, 0, 0},
      {"37 cycles", 37, 0, 1},
      {"a product past 64 bits", 36864000ull * 1000000, 1000000, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The clock is one 64-bit value in two words, low word first.
    memory.write32(0x2000, static_cast<uint32_t>(row.clock));
    memory.write32(0x2004, static_cast<uint32_t>(row.clock >> 32));
    EXPECT_EQ(thbase(40, outside, 0x2000, 0x2010, 0x2014), 0);
    EXPECT_EQ(memory.read32(0x2010), row.seconds);
    EXPECT_EQ(memory.read32(0x2014), row.microseconds);
  }
  thbase(40, outside, 0x2000, 0, 0);
  EXPECT_EQ(memory.read32(0x0), 0u) << "a zero address receives nothing";

  thbase(39, outside, 1000000, 0x2030);
  EXPECT_EQ(memory.read32(0x2030), 36864000u);
  EXPECT_EQ(memory.read32(0x2034), 0u);
  thbase(34, outside, 0x2040);
  EXPECT_EQ(memory.read32(0x2040), kNow);
}

TEST_F(ThreadManagerTest, SignalSemaHandsTheCountToTheMostUrgentWaiter) {
  // The count starts at 0, so all three threads block. The least urgent one is created first,
  // which shows that priority goes before age; the two of priority 10 are served in the order they
  // were created.
  const int32_t semaphore = createSemaphore(0, 1);
  const int32_t late = createStarted(20);
  const int32_t urgent = createStarted(10);
  const int32_t urgentSecond = createStarted(10);
  eachReadyThread([&](IopThread& thread) { EXPECT_EQ(thsemap(8, thread.cpu, semaphore), 0); });
  for (const int32_t expected : {urgent, urgentSecond, late}) {
    // Each signal makes one thread ready. That thread exits before the next signal, so every round
    // starts with waiters only.
    EXPECT_EQ(thsemap(6, outside, semaphore), 0);
    EXPECT_EQ(threads.findThread(expected)->state, IopThreadState::ready);
    eachReadyThread([&](IopThread& thread) { thbase(8, thread.cpu); });
  }
  // Nobody waits any more, so this signal raises the count to 1 and the next one, at the maximum
  // of 1, leaves it there. The two polls through export 9 agree: one takes the count, the other
  // finds 0.
  EXPECT_EQ(thsemap(6, outside, semaphore), 0);
  EXPECT_EQ(thsemap(6, outside, semaphore), 0) << "a signal at the maximum is kept without an error";
  EXPECT_EQ(thsemap(11, outside, semaphore, kInfo), 0);
  EXPECT_EQ(memory.read32(kInfo + 16), 1u);
  EXPECT_EQ(thsemap(9, outside, semaphore), 0);
  EXPECT_EQ(thsemap(9, outside, semaphore), kIopErrorSemaphoreZero);
  EXPECT_EQ(thsemap(8, outside, semaphore), kIopErrorSemaphoreZero) << "a wait outside any thread cannot block";
  EXPECT_EQ(thsemap(6, outside, 99), kIopErrorNotFound);
}

TEST_F(ThreadManagerTest, DeletingASemaphoreReleasesItsWaiters) {
  const int32_t semaphore = createSemaphore(0, 4);
  const int32_t waiter = createStarted(10);
  eachReadyThread([&](IopThread& thread) { thsemap(8, thread.cpu, semaphore); });
  EXPECT_EQ(thsemap(5, outside, semaphore), 0);
  const IopThread* thread = threads.findThread(waiter);
  EXPECT_EQ(thread->state, IopThreadState::ready);
  // The release writes into the saved registers of the blocked thread. Its wait call thus returns
  // -1 when it runs again, in place of the 0 stored when the wait began.
  EXPECT_EQ(static_cast<int32_t>(thread->cpu.gpr[kV0]), -1);
  EXPECT_EQ(thsemap(5, outside, semaphore), kIopErrorNotFound);
}

TEST_F(ThreadManagerTest, SetEventFlagReleasesAndWaitersUntilTheBitsAreCleared) {
  // The flag starts with no bits set, so that both waits below block.
  memory.write32(kParameter + 8, 0);
  const int32_t flag = thevent(4, outside, kParameter);
  const int32_t first = createStarted(10);
  const int32_t second = createStarted(20);
  IopThread& one = picked();
  EXPECT_EQ(thevent(10, one.cpu, flag, 0x1, kWaitClearOnRelease, 0x3000), 0);
  threads.endSlice(one, kIopThreadExitAddress);
  IopThread& two = picked();
  thevent(10, two.cpu, flag, 0x2, 0, 0);
  threads.endSlice(two, kIopThreadExitAddress);

  // 0x3 would satisfy both waits. The first thread is served first, though, and its mode clears
  // the whole flag, including the 0x2 it did not ask for, so the second goes on waiting. What the
  // first receives at 0x3000 is the value before the clearing.
  EXPECT_EQ(thevent(6, outside, flag, 0x3), 0);
  EXPECT_EQ(threads.findThread(first)->state, IopThreadState::ready);
  EXPECT_EQ(memory.read32(0x3000), 0x3u);
  EXPECT_EQ(threads.findThread(second)->state, IopThreadState::waitEventFlag);
  EXPECT_EQ(thevent(13, outside, flag, kInfo), 0);
  EXPECT_EQ(memory.read32(kInfo + 8), 0u);
  EXPECT_EQ(memory.read32(kInfo + 16), 1u);
  EXPECT_EQ(thevent(11, outside, flag, 0x2, 0, 0), kIopErrorEventFlagCondition);
  // With no thread to put to sleep, the wait fails at once, just as the poll above it does.
  EXPECT_EQ(thevent(10, outside, flag, 0x2, 0, 0), kIopErrorEventFlagCondition);
  EXPECT_EQ(thevent(5, outside, flag), 0);
  EXPECT_EQ(threads.findThread(second)->state, IopThreadState::ready);
  EXPECT_EQ(static_cast<int32_t>(threads.findThread(second)->cpu.gpr[kV0]), -1);
}

TEST_F(ThreadManagerTest, DeletedThreadsLeaveAtTheEndOfTheirSlice) {
  const int32_t exiting = createStarted(10);
  IopThread& thread = picked();
  // Copied now because the thread, and this reference to it, no longer exist after endSlice.
  const uint32_t stack = thread.stackBase;
  EXPECT_EQ(thbase(9, thread.cpu), 0);
  EXPECT_TRUE(thread.cpu.exitRequested);
  // The call only asks for the exit. A running thread keeps its object and its stack until its
  // slice ends.
  EXPECT_NE(threads.findThread(exiting), nullptr);
  threads.endSlice(thread, kIopThreadExitAddress);
  EXPECT_EQ(threads.findThread(exiting), nullptr);
  EXPECT_FALSE(memory.findBlock(stack).has_value());
  EXPECT_EQ(thbase(22, outside, exiting, kInfo), kIopErrorNotFound);

  const int32_t deleting = createStarted(10);
  const int32_t idle = create(20);
  IopThread& self = picked();
  EXPECT_EQ(thbase(5, self.cpu, deleting), 0) << "the running thread deletes itself";
  EXPECT_EQ(threads.findThread(deleting), &self);
  // idle is not running, so it is removed at once instead of at the end of a slice.
  EXPECT_EQ(thbase(5, self.cpu, idle), 0);
  EXPECT_EQ(threads.findThread(idle), nullptr);
  threads.endSlice(self, kIopThreadExitAddress);
  EXPECT_EQ(threads.findThread(deleting), nullptr);
  EXPECT_EQ(threads.threadCount(), 0u);
  // The heap is back at its start only if the stacks of all three threads were freed.
  EXPECT_EQ(memory.heapTop(), kIopHeapStart);
}

TEST_F(ThreadManagerTest, AWakeupBeforeSleepIsKept) {
  const int32_t id = createStarted(10);
  // The thread is not asleep yet, so this wakeup is remembered. The sleep that follows uses it up
  // and returns without a reschedule.
  EXPECT_EQ(thbase(25, outside, id), 0);
  IopThread& thread = picked();
  EXPECT_EQ(thbase(24, thread.cpu), 0);
  EXPECT_FALSE(thread.cpu.rescheduleRequested);
  EXPECT_EQ(thread.state, IopThreadState::running);
  EXPECT_EQ(thbase(27, thread.cpu, id), 0);
  EXPECT_EQ(thbase(20, thread.cpu), id);
  // An id of 0 means the calling thread.
  EXPECT_EQ(thbase(22, thread.cpu, 0, kInfo), 0);
  EXPECT_EQ(memory.read32(kInfo + 8), 1u) << "running";
  // Stands for the entry function having returned through ra.
  thread.cpu.pc = kIopThreadExitAddress;
  threads.endSlice(thread, kIopThreadExitAddress);
  EXPECT_EQ(thread.state, IopThreadState::dormant);
}

TEST_F(ThreadManagerTest, AWakeTimeSurvivesSaveAndLoad) {
  const int32_t id = createStarted(10);
  createSemaphore(2, 3);
  IopThread& thread = picked();
  setArguments(thread.cpu, 0, 0, 0, 0);
  // Called directly because thbase() passes kNow. Taking off the length of the shortest delay puts
  // the wake time at exactly 5,000,000.
  threads.handleThbase(33, thread.cpu, 5000000 - iopDelayCycles(0));
  threads.endSlice(thread, kIopThreadExitAddress);
  std::vector<uint8_t> record;
  threads.saveState(record);

  IopMemory otherMemory;
  IopThreadManager restored(otherMemory);
  size_t cursor = 0;
  ASSERT_TRUE(restored.loadState(record.data(), record.size(), cursor));
  EXPECT_EQ(cursor, record.size());
  EXPECT_EQ(restored.nextWakeTime(kIopNever), 5000000u);
  EXPECT_EQ(restored.findThread(id)->state, IopThreadState::delayed);
  std::vector<uint8_t> again;
  restored.saveState(again);
  // Saving the loaded state again must give the same bytes, which also covers fields that no check
  // above reads.
  EXPECT_EQ(again, record);

  std::vector<uint8_t> bad = record;
  // One value out of range refuses the whole record: the cursor does not move and no thread is
  // left half loaded.
  bad[33 + 4] = 9;  // the first thread's state byte
  IopThreadManager untouched(otherMemory);
  cursor = 0;
  EXPECT_FALSE(untouched.loadState(bad.data(), bad.size(), cursor));
  EXPECT_EQ(cursor, 0u);
  EXPECT_EQ(untouched.threadCount(), 0u);
}

}  // namespace
