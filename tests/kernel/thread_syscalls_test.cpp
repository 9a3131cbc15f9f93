/*
 * Calls the thread, semaphore and event flag handlers the way guest code does: arguments go into
 * the registers of thread 1's context, the handler runs, and the result is read back from v0.
 * Records travel through guest RAM at kRecord, which the tests fill and read word by word. Set-up
 * enters the kernel before it takes the context, because the context belongs to the thread the
 * scheduler then reports as current. Where a test needs a waiting thread, it writes the wait into
 * the scheduler's own structures instead of blocking.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/calls/thread_syscalls.h"
#include "kernel/ee_scheduler.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

constexpr uint32_t kRecord = 0x00090000;
constexpr uint32_t kEntry = 0x100100;

// The guest calls as thread 1 makes them, with its own context.
class ThreadSyscallTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    table.set(kEntry, [](uint8_t*, R5900Context*, PS2Runtime*) {});
    attach(kCodeStart);
    R5900Context boot;
    boot.reset();
    // Has to come before currentThread() is dereferenced. The context used from here on is the one
    // inside the thread, not the local boot, which ends with this function.
    scheduler->enterKernelCall(&boot, rdram);
    ctx = &scheduler->currentThread()->context;
  }

  int64_t call(GuestFunction handler, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    const uint32_t args[] = {a0, a1, a2, a3};
    for (int i = 0; i < 4; ++i) {
      // Sign-extends, as the EE does with 32-bit values: 0x80000000 goes in as 0xFFFFFFFF80000000.
      ctx->r[kA0 + i].s64[0] = static_cast<int32_t>(args[i]);
    }
    handler(rdram, ctx, runtime.get());
    return ctx->r[kV0].s64[0];
  }

  void putWords(uint32_t address, std::initializer_list<uint32_t> words) {
    for (const uint32_t word : words) {
      std::memcpy(rdram + address, &word, 4);
      address += 4;
    }
  }

  uint32_t word(uint32_t address) {
    uint32_t value = 0;
    std::memcpy(&value, rdram + address, 4);
    return value;
  }

  int64_t createThread(uint32_t stack, uint32_t stackSize, int32_t priority = 10) {
    putWords(kRecord, {0, kEntry, stack, stackSize, 0x180000, static_cast<uint32_t>(priority), 0, 0x11, 0x22});
    return call(ps2_syscalls::CreateThread, kRecord);
  }

  R5900Context* ctx = nullptr;
};

TEST_F(ThreadSyscallTest, CreateThreadChecksTheRecordAndTheStack) {
  struct Case {
    const char* name;
    uint32_t stack;
    uint32_t stackSize;
    bool accepted;
  };
  // A stack may touch the end of its memory but not pass it: 0x01FFF000 + 0x1000 is 0x02000000,
  // the end of the 32 MB, while a size of 0x2000 runs over. The scratchpad ends at 0x70004000, so
  // 0x4000 bytes fit from its start but not from 0x70001000.
  const Case cases[] = {
      {"kernel-allocated stack", 0, 0x4000, true},
      {"stack ending at the end of RAM", 0x01FFF000, 0x1000, true},
      {"stack past the end of RAM", 0x01FFF000, 0x2000, false},
      {"negative stack size", 0x100000, 0x80000000, false},
      {"stack in the scratchpad", 0x70000000, 0x4000, true},
      {"stack past the scratchpad", 0x70001000, 0x4000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Thread 1 is the caller, so a created thread has a higher id, while errors are negative.
    EXPECT_EQ(createThread(c.stack, c.stackSize) > 1, c.accepted);
  }
  EXPECT_EQ(call(ps2_syscalls::CreateThread, 0), -1);
  EXPECT_EQ(call(ps2_syscalls::CreateThread, kRecord + 2), -1);
  EXPECT_EQ(call(ps2_syscalls::CreateThread, 0x01FFFFF0), -1);
  EXPECT_EQ(createThread(0, 0, 128), -403);
}

TEST_F(ThreadSyscallTest, StartThreadAllocatesTheStackThatReferThreadStatusReports) {
  // A stack address of 0 leaves the allocation to StartThread, which needs a heap to take it from.
  runtime->configureGuestHeap(0x00400000, 0x00800000);
  const int32_t id = static_cast<int32_t>(createThread(0, 0x4000));
  ASSERT_EQ(call(ps2_syscalls::StartThread, id, 5), 0);
  const EeThread& thread = *scheduler->findThread(id);
  EXPECT_TRUE(thread.stackOwned);
  EXPECT_NE(thread.stack, 0u);
  EXPECT_EQ(thread.stack % 16, 0u);

  // The fill shows that the zeros expected below were written and not left over; 48 bytes are the
  // record's 12 words.
  std::memset(rdram + kRecord, 0xEE, 48);
  ASSERT_EQ(call(ps2_syscalls::ReferThreadStatus, id, kRecord), 0);
  const uint32_t expected[] = {2, kEntry, thread.stack, 0x4000, 0x180000, 10, 10, 0x11, 0x22, 0, 0, 0};
  for (uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(word(kRecord + i * 4), expected[i]) << "word " << i;
  }
  EXPECT_EQ(call(ps2_syscalls::StartThread, id, 5), -414);
  EXPECT_EQ(call(ps2_syscalls::StartThread, 99, 5), -407);
}

TEST_F(ThreadSyscallTest, ReferThreadStatusOfTheCallerAndOfAWaiter) {
  ASSERT_EQ(call(ps2_syscalls::ReferThreadStatus, 0, kRecord), 0);
  EXPECT_EQ(word(kRecord), 1u);  // RUN
  EXPECT_EQ(call(ps2_syscalls::ReferThreadStatus, 99, kRecord), -407);
  EXPECT_EQ(call(ps2_syscalls::ReferThreadStatus, 0, kRecord + 1), -1);
  EXPECT_EQ(call(ps2_syscalls::ReferThreadStatus, 0, 0x01FFFFE0), -1);

  const int32_t sema = scheduler->createSema(0, 0, 0, 0);
  const int32_t id = static_cast<int32_t>(createThread(0, 0));
  EeThread& thread = *scheduler->findThread(id);
  // Sets the state by hand, as no thread blocks here. The wait bit 4 and the suspend bit 8 give
  // the status 12, and word 9 names a semaphore wait with 2.
  thread.status = EeThreadStatus::WaitSuspend;
  thread.wait.kind = EeWaitKind::Sema;
  thread.wait.detail = EeSemaWait{sema};
  thread.wakeupCount = 3;
  ASSERT_EQ(call(ps2_syscalls::ReferThreadStatus, id, kRecord), 0);
  EXPECT_EQ(word(kRecord), 12u);
  EXPECT_EQ(word(kRecord + 36), 2u);
  EXPECT_EQ(word(kRecord + 40), static_cast<uint32_t>(sema));
  EXPECT_EQ(word(kRecord + 44), 3u);
}

TEST_F(ThreadSyscallTest, EventFlagWaitChecksComeInOrder) {
  putWords(kRecord, {0, 0, 0x1});
  const int32_t single = static_cast<int32_t>(call(ps2_syscalls::CreateEventFlag, kRecord));
  ASSERT_GT(single, 0);
  struct Case {
    const char* name;
    uint32_t id;
    uint32_t bits;
    uint32_t mode;
    uint32_t resultAddress;
    int64_t expected;
  };
  // Id 99 with mode 0x02 is wrong twice and gets the mode's error, so the mode is checked before
  // the lookup.
  const Case cases[] = {
      {"bad mode before unknown id", 99, 1, 0x02, 0, -405},
      {"no bits", static_cast<uint32_t>(single), 0, 0x11, 0, -423},
      {"unknown id", 99, 1, 0, 0, -409},
      {"misaligned result word", static_cast<uint32_t>(single), 1, 0, kRecord + 2, -1},
      {"condition not met", static_cast<uint32_t>(single), 2, 0, 0, -421},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(ps2_syscalls::PollEventFlag, c.id, c.bits, c.mode, c.resultAddress), c.expected);
    // With the condition unmet, WaitEventFlag would block the caller instead of answering.
    if (c.expected != -421) {
      EXPECT_EQ(call(ps2_syscalls::WaitEventFlag, c.id, c.bits, c.mode, c.resultAddress), c.expected);
    }
  }
  EXPECT_EQ(call(ps2_syscalls::PollEventFlag, single, 1, 0x10, kRecord + 16), 0);
  EXPECT_EQ(word(kRecord + 16), 1u);

  // A flag created with attribute word 0 takes one waiter, so this entry makes the next wait fail.
  scheduler->findEventFlag(single)->waiters.push_back(7);
  EXPECT_EQ(call(ps2_syscalls::WaitEventFlag, single, 1, 0, 0), -422);
}

TEST_F(ThreadSyscallTest, SemaphoreAndEventFlagRecords) {
  // The 0xFF words are not taken over: word 0 comes back as the current count, 2 from the initial
  // count, and word 3 as the number of waiters, 0.
  putWords(kRecord, {0xFF, 5, 2, 0xFF, 0x7, 0x8});
  const int32_t sema = static_cast<int32_t>(call(ps2_syscalls::CreateSema, kRecord));
  ASSERT_GT(sema, 0);
  EXPECT_EQ(call(ps2_syscalls::CreateSema, 0), -1);
  ASSERT_EQ(call(ps2_syscalls::ReferSemaStatus, sema, kRecord + 64), 0);
  const uint32_t semaWords[] = {2, 5, 2, 0, 0x7, 0x8};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(word(kRecord + 64 + i * 4), semaWords[i]) << "word " << i;
  }
  EXPECT_EQ(call(ps2_syscalls::ReferSemaStatus, 99, kRecord), -408);

  putWords(kRecord, {0x2, 0x9, 0xF0});
  const int32_t flag = static_cast<int32_t>(call(ps2_syscalls::CreateEventFlag, kRecord));
  ASSERT_EQ(call(ps2_syscalls::SetEventFlag, flag, 0x1), 0);
  std::memset(rdram + kRecord + 64, 0xEE, 28);
  ASSERT_EQ(call(ps2_syscalls::ReferEventFlagStatus, flag, kRecord + 64), 0);
  const uint32_t flagWords[] = {0x2, 0x9, 0xF0, 0xF1, 0, 0, 0};
  for (uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(word(kRecord + 64 + i * 4), flagWords[i]) << "word " << i;
  }
  EXPECT_EQ(call(ps2_syscalls::ReferEventFlagStatus, 99, kRecord), -409);
}

TEST_F(ThreadSyscallTest, CancelWakeupFormsTreatIdZeroDifferently) {
  scheduler->currentThread()->wakeupCount = 2;
  EXPECT_EQ(call(ps2_syscalls::iCancelWakeupThread, 0), -406);
  EXPECT_EQ(scheduler->currentThread()->wakeupCount, 2);
  EXPECT_EQ(call(ps2_syscalls::CancelWakeupThread, 0), 2);
  EXPECT_EQ(call(ps2_syscalls::GetThreadId), 1);
}

// The interrupt forms wake and preempt without handing over the processor:
// the caller keeps running and only the yield word asks the loop to switch.
TEST_F(ThreadSyscallTest, InterruptFormsNeverSwitchInsideTheHandler) {
  int32_t old = 0;
  // A larger number is a lower priority: at 50 the caller falls behind the thread made with 10, so
  // waking that thread calls for a switch.
  scheduler->changePriority(0, 50, false, old);
  const int32_t sema = scheduler->createSema(0, 0, 0, 0);
  const int32_t id = static_cast<int32_t>(createThread(0, 0, 10));
  ASSERT_EQ(scheduler->startThread(id, 0, *ctx, true), 0);
  EeThread& thread = *scheduler->findThread(id);
  // The thread leaves the ready queue before it is marked as waiting. Its wait and the semaphore's
  // waiter list must name each other, as they would after a real wait.
  scheduler->removeFromReadyQueue(thread);
  thread.status = EeThreadStatus::Wait;
  thread.wait.kind = EeWaitKind::Sema;
  thread.wait.detail = EeSemaWait{sema};
  scheduler->findSema(sema)->waiters.push_back(id);

  EXPECT_NO_THROW(EXPECT_EQ(call(ps2_syscalls::iSignalSema, sema), sema));
  EXPECT_EQ(scheduler->currentThreadId(), 1);
  EXPECT_EQ(thread.status, EeThreadStatus::Ready);
  EXPECT_TRUE(scheduler->isSwitchRequested());
  EXPECT_EQ(runtime->yieldRequested.load(), 1u);
  EXPECT_NO_THROW(EXPECT_EQ(call(ps2_syscalls::iChangeThreadPriority, id, 20), 0));
  EXPECT_NO_THROW(EXPECT_EQ(call(ps2_syscalls::iRotateThreadReadyQueue, 20), 0));
  EXPECT_NO_THROW(EXPECT_EQ(call(ps2_syscalls::iWakeupThread, id), 0));
  EXPECT_EQ(thread.wakeupCount, 1);
  // The plain form leaves through an exception, since the woken thread at 20 still outranks the
  // caller at 50.
  EXPECT_THROW(call(ps2_syscalls::SignalSema, sema), EeDispatcherTransfer);
}

}  // namespace
