/*
 * Checks the diagnostic lines the scheduler writes to stderr when threads are created, started,
 * rotated or given a new priority. The first test walks a table of calls against one scheduler,
 * capturing stderr around each call and comparing it with the exact text the call's lambda
 * returns. The cases must run in table order, because thread ids, priorities and the rotate count
 * carry over from one to the next. Rotation cases reach distant counts by patching the scheduler's
 * saved state and loading it back. A derived fixture turns the switch off and checks that the
 * output stops while the count goes on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/ee_scheduler.h"
#include "tests/kernel/kernel_test_support.h"
#include "tests/platform/scoped_environment.h"

namespace {

// Creating and starting a thread with this entry is traced; with kOtherEntry it is silent, except
// for thread id 29.
constexpr uint32_t kTopThreadEntry = 0x11A6E0;
constexpr uint32_t kOtherEntry = 0x100100;

// Thread 1 is current at priority 20, the polling thread's; the scheduler
// reads the verbose switch when it is made.
class ThreadServiceTracesTest : public KernelTest {
 protected:
  void SetUp() override {
    // Has to come before the scheduler is made, as a later change of the variable would not be
    // read.
    environment.set("VORLANE_VERBOSE_LOGS", verboseValue());
    KernelTest::SetUp();
    attach(kCodeStart);
    caller.reset();
    scheduler->enterKernelCall(&caller, rdram);
    int32_t old = 0;
    ASSERT_EQ(scheduler->changePriority(0, 20, false, old), 0);
  }

  // Called from SetUp rather than from a constructor, so the override in a derived fixture is the
  // one that runs.
  virtual const char* verboseValue() const { return "1"; }

  int32_t create(uint32_t entry, int32_t priority, uint32_t stack = 0, uint32_t stackSize = 0) {
    EeThreadParameters parameters;
    parameters.entry = entry;
    parameters.initialPriority = priority;
    parameters.stack = stack;
    parameters.stackSize = stackSize;
    return scheduler->createThread(parameters);
  }

  // The vsync count sits before the vsync rate in the record, the rotate
  // count after cycles per vsync.
  void setCounts(uint64_t vsyncCount, uint64_t rotateCount) {
    // With the rate at offset 40, for example, the vsync count lies at 32, the rate at 40, cycles
    // per vsync at 48 and the rotate count at 56. A change in the record's layout around the rate
    // must be followed here and in savedRotateCount.
    std::vector<uint8_t> record;
    scheduler->saveState(record);
    const size_t rate = vsyncRateOffset(*scheduler, record);
    std::memcpy(record.data() + rate - 8, &vsyncCount, 8);
    std::memcpy(record.data() + rate + 16, &rotateCount, 8);
    size_t position = 0;
    // A failed ASSERT leaves only this helper; the calling case still goes on to its rotation.
    ASSERT_TRUE(scheduler->loadState(record.data(), record.size(), position));
  }

  uint64_t savedRotateCount() {
    std::vector<uint8_t> record;
    scheduler->saveState(record);
    uint64_t count = 0;
    std::memcpy(&count, record.data() + vsyncRateOffset(*scheduler, record) + 16, 8);
    return count;
  }

  // The rotate line as the scheduler's present time makes it.
  std::string rotateLine(uint64_t n, int32_t priority) const {
    // Reads the scheduler after the rotation, so the comparison relies on the rotation leaving the
    // clock, next event and slice end as they were when the line was written. The unsigned toNext
    // is held at 0 when the next event is not ahead of the clock, where a plain subtraction would
    // wrap.
    const uint64_t clock = scheduler->eeClock();
    const uint64_t next = scheduler->nextEventCycle();
    return "[vorlane:rotate-cycle] n=" + std::to_string(n) + " tick=" + std::to_string(scheduler->vsyncCount()) +
           " thread=1 prio=" + std::to_string(priority) + " eeCycle=" + std::to_string(clock) +
           " nextEvent=" + std::to_string(next) + " toNext=" + std::to_string(next > clock ? next - clock : 0) +
           " sliceEnd=" + std::to_string(scheduler->sliceEnd()) + "\n";
  }

  ScopedEnvironment environment{"VORLANE_VERBOSE_LOGS"};
  R5900Context caller;
};

TEST_F(ThreadServiceTracesTest, EachLineIsWrittenExactlyWhenItsConditionHolds) {
  // Shared by the cases: the start cases use the ids that the create cases store here.
  int32_t topThread = 0;
  int32_t bootThread = 0;
  int32_t old = 0;
  struct Case {
    const char* name;
    // Runs the call and answers the output it must give.
    std::function<std::string()> run;
  };
  const Case cases[] = {
      {"create at the top-page entry",
       [&] {
         topThread = create(kTopThreadEntry, 30, 0x200000, 0x4000);
         return "[vorlane:topthread-create] id=" + std::to_string(topThread) +
                " entry=0x11a6e0 priority=30 stack=0x200000 stackSize=0x4000\n";
       }},
      {"start at the top-page entry",
       [&] {
         EXPECT_EQ(scheduler->startThread(topThread, 7, caller, false), 0);
         return "[vorlane:topthread-start] id=" + std::to_string(topThread) + " priority=30 callerThread=1\n";
       }},
      {"create and start elsewhere up to id 28",
       [&] {
         // Uses up the ids so that the next creation gets 29. Priority 40 is below the caller's
         // 20, so thread 1 stays the one to run, and the threads left ready serve the later
         // rotation of queue 40.
         int32_t id = 0;
         while (id < 28) {
           id = create(kOtherEntry, 40);
           EXPECT_EQ(scheduler->startThread(id, 0, caller, false), 0);
         }
         return std::string();
       }},
      {"create id 29",
       [&] {
         // Same entry as the silent threads before it, so it is the id that brings this line out.
         bootThread = create(kOtherEntry, 41, 0x300000, 0x1000);
         EXPECT_EQ(bootThread, 29);
         return std::string(
             "[vorlane:boot117-thread29] stage=create id=29 entry=0x100100 stack=0x300000 stackSize=0x1000 "
             "priority=41\n");
       }},
      {"start id 29",
       [&] {
         EXPECT_EQ(scheduler->startThread(bootThread, 0xABC, caller, false), 0);
         return std::string(
             "[vorlane:boot117-thread29] stage=start id=29 entry=0x100100 arg=0xabc priority=41 callerThread=1\n");
       }},
      {"another thread to priority 1",
       [&] {
         // Priority 1 is traced for thread 1 in the last case, but not for this thread.
         EXPECT_EQ(scheduler->changePriority(create(kOtherEntry, 50), 1, false, old), 0);
         return std::string();
       }},
      {"self-rotation at vsync 162",
       [&] {
         // Priority 0 stands for the caller's own, here 20. No other thread is ready at 20, so
         // thread 1 stays current. Vsync 162 is still silent; 163 in the next case is the first to
         // write.
         setCounts(162, 0);
         EXPECT_EQ(scheduler->rotateReadyQueue(0, false), 0);
         return std::string();
       }},
      {"first self-rotation past vsync 162",
       [&] {
         setCounts(163, 0);
         EXPECT_EQ(scheduler->rotateReadyQueue(0, false), 0);
         return rotateLine(1, 20);
       }},
      {"sixteenth self-rotation",
       [&] {
         // The rotation raises the count before it is reported: 15 becomes n=16.
         setCounts(500, 15);
         EXPECT_EQ(scheduler->rotateReadyQueue(20, false), 0);
         return rotateLine(16, 20);
       }},
      {"seventeenth self-rotation",
       [&] {
         // Goes on from the count of 16 left by the case before, so this is number 17 and silent.
         EXPECT_EQ(scheduler->rotateReadyQueue(20, false), 0);
         return std::string();
       }},
      {"rotation of another priority's queue",
       [&] {
         EXPECT_EQ(scheduler->rotateReadyQueue(40, false), 0);
         return std::string();
       }},
      {"self-rotation number 8192",
       [&] {
         setCounts(500, 8191);
         EXPECT_EQ(scheduler->rotateReadyQueue(0, false), 0);
         return rotateLine(8192, 20);
       }},
      {"self-rotation at priority 21",
       [&] {
         // Vsync 500 and a count of 0 would give a line at priority 20, so only the priority keeps
         // this rotation silent.
         EXPECT_EQ(scheduler->changePriority(0, 21, false, old), 0);
         setCounts(500, 0);
         EXPECT_EQ(scheduler->rotateReadyQueue(0, false), 0);
         return std::string();
       }},
      {"main thread to priority 2",
       [&] {
         EXPECT_EQ(scheduler->changePriority(1, 2, false, old), 0);
         return std::string();
       }},
      {"main thread to priority 1",
       [&] {
         // The line's old=2 is the priority set by the case before.
         EXPECT_EQ(scheduler->changePriority(0, 1, false, old), 0);
         return std::string("[vorlane:main-priority-change] id=1 old=2 new=1 status=0\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture starts before the call and is read after it, so any other output to stderr
    // during the case fails it too.
    testing::internal::CaptureStderr();
    const std::string expected = c.run();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  }
}

class QuietThreadServiceTracesTest : public ThreadServiceTracesTest {
 protected:
  const char* verboseValue() const override { return "0"; }
};

// The count is part of the saved state, so a quiet run keeps it as a verbose one does.
TEST_F(QuietThreadServiceTracesTest, WritesNothingButStillCountsRotations) {
  // Past vsync 162 with a count of 0, the rotation below would write a line in a verbose run, as
  // would the creation and the change to priority 1. The change back to 20 restores the priority
  // at which rotations are traced.
  setCounts(163, 0);
  testing::internal::CaptureStderr();
  create(kTopThreadEntry, 30);
  int32_t old = 0;
  scheduler->changePriority(1, 1, false, old);
  scheduler->changePriority(1, 20, false, old);
  scheduler->rotateReadyQueue(0, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(savedRotateCount(), 1u);
}

}  // namespace
