#include <gtest/gtest.h>

#include <cstdlib>

#include "kernel/ee_scheduler.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

constexpr uint32_t kBootPc = 0x100000;
constexpr uint32_t kIntcStat = 0x1000F000;
constexpr uint64_t kCsrField = 1u << 13;

void sleepForever(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  ctx->pc = kBootPc + 4;
  EeWaitInfo wait;
  wait.kind = EeWaitKind::Sleep;
  runtime->scheduler()->blockOnWait(std::move(wait));
}

// Turbo makes guest time independent of the host clock.
class TurboGuestTimeTest : public KernelTest {
 protected:
  void SetUp() override {
    setenv("VORLANE_TURBO", "1", 1);
    KernelTest::SetUp();
  }
  void TearDown() override { unsetenv("VORLANE_TURBO"); }
};

TEST_F(TurboGuestTimeTest, IdleLoopJumpsTheClockFromEventToEventInsteadOfSpinning) {
  table.set(kBootPc, sleepForever);
  attach(kBootPc);
  ASSERT_TRUE(scheduler->isTurbo());
  const uint64_t perVsync = scheduler->cyclesPerVsync();
  const uint64_t stopAt = 2 * perVsync + 1000;
  scheduler->addTimedEvent(stopAt, 0, {EeTimedEventKind::Stop, 0, 0});

  runLoopBounded();

  EXPECT_EQ(scheduler->eeClock(), stopAt);
  EXPECT_EQ(scheduler->vsyncCount(), 2u);
  EXPECT_EQ(runtime->memory.gsPrivileged.tick, 2u);
  EXPECT_EQ(runtime->memory.gsPrivileged.csr & kCsrField, 0u);  // set after vsync 1, cleared after 2
  const uint32_t intc = runtime->memory.readRegisterRaw(kIntcStat);
  EXPECT_NE(intc & (1u << 2), 0u);  // vertical blank start
  EXPECT_NE(intc & (1u << 3), 0u);  // and end
  // Still pending: the end of the second blank, 0x24000 cycles after its start.
  EXPECT_EQ(scheduler->nextEventCycle(), 2 * perVsync + 0x24000);
  EXPECT_EQ(scheduler->findThread(1)->status, EeThreadStatus::Wait);
}

}  // namespace
