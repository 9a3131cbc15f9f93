#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"
#include "tests/platform/generous_wait.h"
#include "tests/runtime/runtime_test_support.h"

// Guest addresses of the host functions that stand in for generated code.
inline constexpr uint32_t kCodeStart = 0x100000;
inline constexpr uint32_t kCodeEnd = 0x110000;
inline constexpr uint32_t kNoCode = 0x200000;  // outside the table

inline constexpr uint32_t kBootStackPointer = 0x00F00000;

inline constexpr int kV0 = 2;
inline constexpr int kA0 = 4;
inline constexpr int kS0 = 16;
inline constexpr int kSp = 29;
inline constexpr int kRa = 31;

// Runs the scheduler loop on this thread. A watchdog stops a loop that has
// not ended after a long grace period, so a broken scheduler fails the test
// instead of hanging it.
inline void runLoopWithWatchdog(PS2Runtime& runtime) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool fired = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!done.wait_for(lock, kGenerousWait, [&] { return finished; })) {
      fired = true;
      runtime.requestStop();
    }
  });
  const auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      finished = true;
    }
    done.notify_all();
    watchdog.join();
  };
  try {
    runtime.scheduler()->runLoop();
  } catch (...) {
    finish();
    throw;
  }
  finish();
  EXPECT_FALSE(fired) << "the loop did not stop by itself";
}

// Attaches the scheduler with a boot thread at entry and runs the loop until
// the given number of vertical blanks has passed.
inline void runFromEntryFor(PS2Runtime& runtime, uint32_t entry, uint32_t stackPointer, uint64_t vblanks) {
  R5900Context boot;
  boot.resetForBoot();
  boot.pc = entry;
  boot.r[kSp].u64[0] = stackPointer;
  EeScheduler& scheduler = *runtime.scheduler();
  scheduler.resetAndAttach(runtime.memory.rdram(), &boot);
  scheduler.addTimedEvent(vblanks * scheduler.cyclesPerVsync(), 0, {EeTimedEventKind::Stop, 0, 0});
  runLoopWithWatchdog(runtime);
}

// A runtime with guest memory, a dispatch table and an attached scheduler.
class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime = makeRuntimeWithMemory();
    ASSERT_NE(runtime, nullptr);
    scheduler = runtime->scheduler();
    rdram = runtime->memory.rdram();
  }

  void attach(uint32_t bootPc) {
    R5900Context boot;
    boot.resetForBoot();
    boot.pc = bootPc;
    // Below the stack area that invocation stacks come from.
    boot.r[kSp].u64[0] = kBootStackPointer;
    scheduler->resetAndAttach(rdram, &boot);
  }

  // A DORMANT thread made READY at entry, as a started thread would be.
  EeThread& addReadyThread(uint32_t entry, int32_t priority) {
    EeThreadParameters parameters;
    parameters.entry = entry;
    parameters.initialPriority = priority;
    const int32_t id = scheduler->createThread(parameters);
    EeThread& thread = *scheduler->findThread(id);
    thread.context.pc = entry;
    scheduler->makeReady(thread, false);
    return thread;
  }

  void runLoopBounded() { runLoopWithWatchdog(*runtime); }

  std::unique_ptr<PS2Runtime> runtime;
  EeScheduler* scheduler = nullptr;
  uint8_t* rdram = nullptr;
  TestDispatchTable table{kCodeStart, kCodeEnd};
};

// Ends a host function that ran more often than a test allows.
inline bool overLimit(PS2Runtime* runtime, int calls, int limit) {
  if (calls <= limit) {
    return false;
  }
  ADD_FAILURE() << "guest code ran more often than expected";
  runtime->requestStop();
  return true;
}

// The vsync rate and cycles per vsync lie side by side in the scheduler's
// save-state record, the vsync count just before them and the rotate trace
// count just after; found by their values, searched from the end.
inline size_t vsyncRateOffset(const EeScheduler& scheduler, const std::vector<uint8_t>& record) {
  const uint64_t pair[2] = {scheduler.vsyncRateHz(), scheduler.cyclesPerVsync()};
  for (size_t at = record.size() - sizeof pair; at > 0; --at) {
    if (std::memcmp(record.data() + at, pair, sizeof pair) == 0) {
      return at;
    }
  }
  ADD_FAILURE() << "no vsync rate in the record";
  return 0;
}
