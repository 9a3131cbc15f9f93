#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernel/ee_scheduler.h"
#include "tests/kernel/kernel_test_support.h"
#include "tests/platform/scoped_environment.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

// Far more guest time than the program needs: its alarm is 100 lines away.
constexpr uint64_t kStopAfterVblanks = 2;

struct Step {
  uint32_t code;
  uint16_t value;
};

// The program's entries in the order the kernel's rules give them. Main runs
// at priority 0, so creating and starting threads never preempts it; the
// threads run only once it blocks, highest priority (lowest number) first,
// whatever order they were started in. A woken thread preempts only a
// running thread of strictly lower priority, and the preempted thread goes
// back to the front of its ready queue. The alarm fires while every thread
// waits, so its handler runs on a pseudo-thread of priority 0 to its end
// before the threads it made ready run.
constexpr Step kExpected[] = {
    {0x11, 1},       // main is thread 1
    {0x12, 1},       // semaphore ids count from 1
    {0x13, 2},       //
    {0x14, 1},       // so do event-flag ids
    {0x15, 2},       // created thread ids count from 2: high
    {0x16, 3},       // middle
    {0x17, 4},       // low
    {0x18, 0},       // StartThread low, middle, high: no preemption of main
    {0x19, 0},       //
    {0x1A, 0},       //
    {0x1B, 0},       // WakeupThread of the ready low thread counts a wake-up
    // main waits on its semaphore: high (10) runs first.
    {0xA1, 0xA},     // start argument in a0
    // high waits AND 0x3 with clear; middle (20) runs.
    {0xB1, 0xB},     //
    {0xB2, 0},       // flag 0x41: not all of 0x3, high keeps waiting
    // middle sleeps; low (30) runs.
    {0xC1, 0xC},     //
    {0xC2, 0},       // the counted wake-up: SleepThread returns at once
    // low sets 0x2: flag 0x43 satisfies high, which preempts low.
    {0xA2, 0},       // the wait ends with 0
    {0xA3, 0x43},    // the pattern before clearing; the flag keeps 0x40
    {0xA4, 0},       // WakeupThread of the sleeping middle: ready, no preemption
    {0xA5, 1},       // the first alarm id
    // high sleeps; middle (20) before low (30, at the front of its queue).
    {0xB3, 0},       // SleepThread ended by the wake-up
    // middle waits on the work semaphore; low runs again.
    {0xC3, 0},       // SetEventFlag's own result after the preemption
    // low waits OR 0xC with clear-all against 0x40: nobody can run, the
    // clock jumps to the alarm.
    {0xD1, 100},     // a1 = the alarm's time
    {0xD2, 0x77},    // a2 = its argument
    {0xD3, 0},       // iWakeupThread of high
    {0xD4, 2},       // iSignalSema hands the semaphore to middle
    // high (10) first.
    {0xA6, 0},       // SleepThread ended by the handler
    {0xA7, 0},       // flag 0x58 satisfies low, which does not preempt high
    // high exits; middle runs.
    {0xB4, 2},       // WaitSema answers the semaphore id
    // middle signals main, which preempts it.
    {0x1C, 1},       //
    // main drops to 40, below both threads still ready.
    {0xB5, 1},       // SignalSema answers the semaphore id; middle returns
    {0xC4, 0},       //
    {0xC5, 0x58},    // clear-all took the bit low did not wait for as well
    // low returns; main is the only thread left.
    {0x1D, 0},       // ChangeThreadPriority
    {0x1E, 0xFE5B},  // PollEventFlag: -421, the flag was cleared to 0
    {0x1F, 0},       // ReferThreadStatus of high
    {0x20, 16},      // high is DORMANT after ExitThread
    // A sleeper of priority 10 preempts main (40) as soon as it starts.
    {0xE1, 0xE},     //
    {0x21, 0},       // StartThread, answered once the sleeper sleeps
    // main sets an alarm and spins until its handler runs on top of it.
    {0xE2, 1},       // the handler runs on main's thread
    {0xE3, 0},       // its iWakeupThread lets the sleeper run next,
    {0xE4, 1},       // before main continues its loop
    {0x22, 2},       // the second alarm id
    {0x23, 1},       // main saw the handler's mark
};

void runFromEntry(GuestProgramHarness& program) {
  runFromEntryFor(program.runtime(), program.symbolAddress("_start"), GuestProgramHarness::kStackTop,
                  kStopAfterVblanks);
}

TEST(ThreadHandoff, ThreadsOfThreePrioritiesHandWorkOnInTheKernelsOrder) {
  // Guest time follows the charged cycles, not the host clock.
  ScopedEnvironment environment{"VORLANE_TURBO"};
  environment.set("VORLANE_TURBO", "1");
  GuestProgramHarness program(GUEST_ELF);
  runFromEntry(program);

  const uint32_t results = program.symbolAddress("results");
  const uint32_t count = program.readWord(program.symbolAddress("result_count"));
  const uint32_t capacity = program.symbolSize("results") / 4;
  ASSERT_LE(count, capacity);
  std::vector<Step> seen;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = program.readWord(results + 4 * i);
    seen.push_back({entry >> 16, static_cast<uint16_t>(entry & 0xFFFF)});
  }
  const size_t expectedCount = sizeof(kExpected) / sizeof(kExpected[0]);
  for (size_t i = 0; i < std::max(seen.size(), expectedCount); ++i) {
    SCOPED_TRACE(testing::Message() << "entry " << i);
    ASSERT_LT(i, seen.size()) << "missing: " << std::hex << kExpected[i].code;
    ASSERT_LT(i, expectedCount) << "extra: " << std::hex << seen[i].code;
    EXPECT_EQ(seen[i].code, kExpected[i].code) << std::hex << seen[i].code << " " << kExpected[i].code;
    EXPECT_EQ(seen[i].value, kExpected[i].value) << std::hex << "code " << seen[i].code;
  }

  // main returned into crt0's Exit; the workers ended by ExitThread or by
  // returning from their entries.
  EeScheduler& scheduler = *program.runtime().scheduler();
  for (const int32_t id : {1, 2, 3, 4, 5}) {
    const EeThread* thread = scheduler.findThread(id);
    ASSERT_NE(thread, nullptr) << id;
    EXPECT_EQ(thread->status, EeThreadStatus::Dormant) << id;
  }
  // crt0's set-up: the main thread's stack below the top of RAM, its gp, and
  // the heap from the end of the program to the kernel's limit.
  const EeThread& mainThread = *scheduler.findThread(1);
  EXPECT_EQ(mainThread.currentPriority, 40);
  EXPECT_EQ(mainThread.stack, 0x2000000u - 0x20000u);
  EXPECT_EQ(mainThread.stackSize, 0x20000u);
  EXPECT_EQ(mainThread.gp, program.symbolAddress("_gp"));
  EXPECT_EQ(program.runtime().guestHeapBase(), (program.symbolAddress("_end") + 15) & ~15u);
  EXPECT_EQ(program.runtime().guestHeapEnd(), 0x1FF8000u);
  for (const int32_t id : {1, 2}) {
    const EeSemaphore* sema = scheduler.findSema(id);
    ASSERT_NE(sema, nullptr) << id;
    EXPECT_EQ(sema->count, 0) << id;  // every signal went to a waiter
    EXPECT_TRUE(sema->waiters.empty()) << id;
  }
  const EeEventFlag* flag = scheduler.findEventFlag(1);
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->bits, 0u);
  EXPECT_TRUE(flag->waiters.empty());
  EXPECT_EQ(scheduler.pendingInvocationCount(), 0u);
}

}  // namespace
