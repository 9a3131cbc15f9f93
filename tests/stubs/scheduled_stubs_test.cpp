/*
 * Checks library replacements that suspend a guest thread, call back into guest code or raise an
 * interrupt cause. A dispatch table maps guest addresses to host functions: the test thread starts
 * at kCallPc, runs the stub with pc already at kReturnPc, and recordReturn notes v0 and the blank
 * count once the loop dispatches that address. Handlers are plain function pointers, so they share
 * their data with the tests through two globals. The DMA test calls its stub directly and never
 * starts the loop.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/ee_scheduler.h"
#include "stubs/ps2_stubs.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

constexpr uint32_t kBootPc = 0x100000;
constexpr uint32_t kSleepPc = 0x100010;
constexpr uint32_t kCallPc = 0x100100;
constexpr uint32_t kReturnPc = 0x100200;
constexpr uint32_t kGameIpuSetup = 0x126428;
constexpr uint32_t kIpuCtrl = 0x10002010;
constexpr uint32_t kDmacHandlerPc = 0x100300;

// Lists rather than single values, so that their size also proves a thread resumed, or the setup
// ran, exactly once.
struct Observed {
  std::vector<int64_t> resumedV0;
  std::vector<uint64_t> resumedAtVsync;
  std::vector<uint32_t> setupA0;
  bool ipuTouchedBeforeSetupReturned = false;
};
Observed observed;
void (*stubUnderTest)(uint8_t*, R5900Context*, PS2Runtime*) = nullptr;

void sleepForever(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  // With pc set here before blocking, a thread that wakes is dispatched to this function again and
  // goes back to sleep.
  ctx->pc = kSleepPc;
  EeWaitInfo wait;
  wait.kind = EeWaitKind::Sleep;
  runtime->scheduler()->blockOnWait(std::move(wait));
}

// As a binding wrapper does: pc is the return address before the replacement runs.
void callStub(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ctx->pc = kReturnPc;
  stubUnderTest(rdram, ctx, runtime);
}

void recordReturn(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  observed.resumedV0.push_back(ctx->r[kV0].s64[0]);
  observed.resumedAtVsync.push_back(runtime->scheduler()->vsyncCount());
  sleepForever(rdram, ctx, runtime);
}

void gameIpuSetup(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  observed.setupA0.push_back(ctx->r[kA0].u32[0]);
  // Sampled while the setup still runs, so a stub that wrote the control register first would be
  // caught.
  observed.ipuTouchedBeforeSetupReturned = runtime->memory.wasRegisterWritten(kIpuCtrl);
  // Returns as guest code does, through ra, which the stub must have pointed at the place where it
  // continues.
  ctx->pc = ctx->r[kRa].u32[0];
}

// The scheduler loop with one guest thread that calls the stub under test.
class ScheduledStubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VORLANE_TURBO", "1", 1);
    runtime = makeRuntimeWithMemory();
    ASSERT_NE(runtime, nullptr);
    scheduler = runtime->scheduler();
    // The handlers append to these lists, so results of an earlier run must go.
    observed = Observed{};
    table.set(kBootPc, sleepForever);
    table.set(kSleepPc, sleepForever);
    table.set(kCallPc, callStub);
    table.set(kReturnPc, recordReturn);
    R5900Context boot;
    boot.resetForBoot();
    boot.pc = kBootPc;
    boot.r[kSp].u64[0] = kBootStackPointer;
    scheduler->resetAndAttach(runtime->memory.rdram(), &boot);
  }
  void TearDown() override { unsetenv("VORLANE_TURBO"); }

  void runThreadCalling(void (*stub)(uint8_t*, R5900Context*, PS2Runtime*), uint64_t untilCycle) {
    stubUnderTest = stub;
    EeThreadParameters parameters;
    parameters.entry = kCallPc;
    parameters.initialPriority = 10;
    EeThread& thread = *scheduler->findThread(scheduler->createThread(parameters));
    thread.context.pc = kCallPc;
    scheduler->makeReady(thread, false);
    // Both threads end up asleep for good, so this event is what ends the loop.
    scheduler->addTimedEvent(untilCycle, 0, {EeTimedEventKind::Stop, 0, 0});
    runLoopWithWatchdog(*runtime);
  }

  static void setInterlace(uint8_t interlace) {
    // Byte 4 of the saved record carries the interlace mode; restoring a record sets it without a
    // guest call.
    const uint8_t record[8] = {1, 0, 0, 0, interlace, 0, 0, 0};
    size_t offset = 0;
    ASSERT_TRUE(ps2_stubs::restoreGsStubState(record, sizeof(record), offset));
  }

  // The range must cover the guest code addresses used here, up to kGameIpuSetup at 0x126428.
  TestDispatchTable table{0x100000, 0x130000};
  std::unique_ptr<PS2Runtime> runtime;
  EeScheduler* scheduler = nullptr;
};

TEST_F(ScheduledStubTest, SyncVResumesAfterTheNextBlankWithOneOrTheFieldParity) {
  for (uint8_t interlace : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(interlace));
    // Each mode needs a new runtime whose blank count starts at zero.
    SetUp();
    setInterlace(interlace);
    // Time for two blanks, so a thread that waited for the second one would show a count of 2
    // instead of a missing result.
    runThreadCalling(ps2_stubs::sceGsSyncV, 2 * scheduler->cyclesPerVsync() + 0x1000);
    ASSERT_EQ(observed.resumedV0.size(), 1u);
    EXPECT_EQ(observed.resumedAtVsync[0], 1u);
    EXPECT_EQ(observed.resumedV0[0], interlace ? 0 : 1) << "blank 1 is odd: parity 0";
  }
  // The mode lives outside the runtime and would otherwise carry over into later tests.
  setInterlace(0);
}

TEST_F(ScheduledStubTest, IpuInitRunsTheGamesSetupFirstThenResetsTheUnit) {
  table.set(kGameIpuSetup, gameIpuSetup);
  runThreadCalling(ps2_stubs::sceIpuInit, 0x100000);
  EXPECT_EQ(observed.setupA0, (std::vector<uint32_t>{1}));
  EXPECT_FALSE(observed.ipuTouchedBeforeSetupReturned);
  EXPECT_EQ(observed.resumedV0, (std::vector<int64_t>{0}));
  EXPECT_TRUE(runtime->memory.wasRegisterWritten(kIpuCtrl));
}

TEST_F(ScheduledStubTest, AGifSendRaisesItsDmacCauseOnce) {
  table.set(kDmacHandlerPc, sleepForever);
  const int32_t id = scheduler->addHandler(EeScheduler::kDmacTable, 2, kDmacHandlerPc, true, 0, 0, 0);
  scheduler->setHandlerEnabled(EeScheduler::kDmacTable, id, true);
  scheduler->setCauseEnabled(EeScheduler::kDmacTable, 2, true);
  // An END tag with a quadword count of 0: the chain finishes without moving data, yet must still
  // signal completion.
  const uint32_t endTag[4] = {0x70000000, 0, 0, 0};
  std::memcpy(runtime->memory.rdram() + 0x5000, endTag, sizeof(endTag));

  R5900Context ctx;
  ctx.reset();
  ctx.r[kA0].u64[0] = 2;
  ctx.r[kA0 + 1].u64[0] = 0x5000;
  const size_t before = scheduler->pendingInvocationCount();
  ps2_stubs::sceDmaSend(runtime->memory.rdram(), &ctx, runtime.get());
  EXPECT_EQ(ctx.r[kV0].s64[0], 0);
  // The handler call is only queued, because the loop isn't running.
  EXPECT_EQ(scheduler->pendingInvocationCount(), before + 1);
}

}  // namespace
