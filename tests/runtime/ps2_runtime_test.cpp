/*
 * Checks the state of a newly built runtime and how its control calls reach the scheduler and the
 * debug overlay. Tests build their own runtimes, but the dispatch generation and the overlay log
 * are global and outlive them.
 */
#include <gtest/gtest.h>

#include "kernel/ee_scheduler.h"
#include "runtime_test_support.h"

namespace {

TEST(PS2Runtime, AFreshRuntimeHasAnEmptyCacheAndTheBootContext) {
  const uint64_t generation = dispatchGeneration.load();
  auto runtime = makeRuntime();
  // The counter outlives each runtime, so only its increase can be checked. Having risen, it is at
  // least 1, and the zero generation in the cache entries cannot equal it.
  EXPECT_GT(dispatchGeneration.load(), generation);
  for (const DispatchCacheEntry& entry : runtime->dispatchCache) {
    EXPECT_EQ(entry.guestPc, 0xFFFFFFFFu);
    EXPECT_EQ(entry.generation, 0u);
    EXPECT_EQ(entry.function, nullptr);
  }
  const R5900Context& ctx = runtime->mainContext;
  EXPECT_EQ(ctx.vu0Q, 0x3F800000u);
  EXPECT_EQ(ctx.vu0R.u32[3], 0x3F800000u);
  EXPECT_EQ(ctx.vf[0].u32[3], 0x3F800000u);
  EXPECT_EQ(ctx.cop0Random, 47u);
  EXPECT_EQ(ctx.cop0Status, 0x10001u);
  EXPECT_EQ(ctx.cop0PRId, 0x2E20u);
  EXPECT_NE(runtime->scheduler(), nullptr);
  EXPECT_EQ(runtime->guestHeapBase(), 0x100000u);
  EXPECT_EQ(runtime->stackTop, 0x2000000u);
}

TEST(PS2Runtime, FastForwardStoresTwoOrThreeAndSetsTheSchedulerSpeed) {
  struct Case {
    bool on;
    int speed;
    int storedSpeed;
    float schedulerSpeed;
  };
  // When switched on, 5 is lowered to 3 and 1 is raised to 2. When switched off, the speed is
  // still stored but the scheduler runs at 1.0.
  const Case cases[] = {{true, 5, 3, 3.0f}, {true, 1, 2, 2.0f}, {false, 3, 3, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    auto runtime = makeRuntime();
    runtime->setFastForward(c.on, c.speed);
    EXPECT_EQ(runtime->fastForwardSpeed, c.storedSpeed);
    EXPECT_EQ(runtime->fastForward.load(), c.on ? 1 : 0);
    EXPECT_EQ(runtime->scheduler()->speedMultiplier(), c.schedulerSpeed);
  }
}

TEST(PS2Runtime, StopAndPauseReachTheScheduler) {
  auto runtime = makeRuntime();
  runtime->setPaused(true);
  EXPECT_TRUE(runtime->scheduler()->isPaused());
  runtime->setPaused(false);
  EXPECT_FALSE(runtime->scheduler()->isPaused());
  EXPECT_FALSE(runtime->isStopRequested());
  runtime->requestStop();
  EXPECT_TRUE(runtime->isStopRequested());
  EXPECT_EQ(runtime->yieldRequested.load(), 1u);
  EXPECT_TRUE(runtime->scheduler()->isStopRequested());
}

struct OverlayLog {
  int shutdowns = 0;
  void* lastUserData = nullptr;
};
OverlayLog overlayLog;

void recordShutdown(PS2Runtime*, void* userData) {
  ++overlayLog.shutdowns;
  overlayLog.lastUserData = userData;
}

TEST(PS2Runtime, ReplacingADebugOverlayShutsDownOnlyAnInitialisedOne) {
  // The log is global, so counts from an earlier run must be cleared.
  overlayLog = {};
  int first = 1;
  int second = 2;
  {
    auto runtime = makeRuntime();
    runtime->setDebugOverlay(nullptr, nullptr, recordShutdown, &first);
    runtime->setDebugOverlay(nullptr, nullptr, recordShutdown, &second);
    EXPECT_EQ(overlayLog.shutdowns, 0);  // the first never ran its init

    // Set by hand, as no init callback is supplied; this flag decides whether replacement calls
    // the shutdown.
    runtime->debugActive = 1;
    runtime->setDebugOverlay(nullptr, nullptr, recordShutdown, &first);
    EXPECT_EQ(overlayLog.shutdowns, 1);
    // The outgoing overlay receives its own user data, not that of its replacement.
    EXPECT_EQ(overlayLog.lastUserData, &second);
    EXPECT_EQ(runtime->debugActive, 0);
    runtime->debugActive = 1;
  }
  EXPECT_EQ(overlayLog.shutdowns, 2);  // the destructor shuts the active one down
  EXPECT_EQ(overlayLog.lastUserData, &first);
}

}  // namespace
