/*
 * Runs the scheduler with a boot thread that goes straight to sleep, so that queued events move
 * guest time on: blanks, alarms and a Stop event. The first four tests attach, queue what they
 * need, run the loop and then read the clock, registers or guest RAM; the last two query the
 * scheduler without running it. Host handlers log their calls in alarmCalls, which outlives a test
 * and so is cleared by the tests that use it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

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

// The stop at 2 * perVsync + 1000 falls between the start and the end of the second blank, so two
// starts but only one end have happened. The clock must equal stopAt exactly, which a jump past
// the event would miss.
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

struct AlarmCall {
  uint32_t a0;
  uint32_t a1;
  uint32_t a2;
  uint64_t clock;
  int32_t thread;
};
std::vector<AlarmCall> alarmCalls;

constexpr uint32_t kAlarmPc = 0x100400;
constexpr uint32_t kCallbackPc = 0x100500;

// The second call ends the run, so the alarm test needs no Stop event.
void alarmHandler(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  alarmCalls.push_back({ctx->r[kA0].u32[0], ctx->r[kA0 + 1].u32[0], ctx->r[kA0 + 2].u32[0],
                        runtime->scheduler()->eeClock(), runtime->scheduler()->currentThreadId()});
  if (alarmCalls.size() >= 2) {
    runtime->requestStop();
  }
  ctx->pc = 0;
}

TEST_F(TurboGuestTimeTest, AlarmsFireAfterTheirLinesUnlessReleased) {
  alarmCalls.clear();
  table.set(kBootPc, sleepForever);
  table.set(kAlarmPc, alarmHandler);
  attach(kBootPc);
  // Neither refused call uses up an id: the next alarm still gets 1.
  EXPECT_EQ(scheduler->setAlarm(1, kNoCode, 0, 0, 0), ee_error::kNoResource);
  EXPECT_EQ(scheduler->setAlarm(1, 0, 0, 0, 0), ee_error::kNoResource);
  // Due after two lines, 37,750 cycles, between the other two at 18,875 and 56,625. If it still
  // fired after its release, it would be the second recorded call and end the run too early.
  const int32_t released = scheduler->setAlarm(2, kAlarmPc, 0x66, 0, 0);
  const int32_t first = scheduler->setAlarm(0, kAlarmPc, 0x77, 0, 0);
  const int32_t second = scheduler->setAlarm(3, kAlarmPc, 0x88, 0, 0);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(scheduler->releaseAlarm(released), 0);
  EXPECT_EQ(scheduler->releaseAlarm(released), ee_error::kNoResource);

  runLoopBounded();

  ASSERT_EQ(alarmCalls.size(), 2u);
  // Time 0 counts as one line of 18,875 cycles; a1 carries the time.
  EXPECT_EQ(alarmCalls[0].a0, static_cast<uint32_t>(first));
  EXPECT_EQ(alarmCalls[0].a1, 0u);
  EXPECT_EQ(alarmCalls[0].a2, 0x77u);
  EXPECT_GE(alarmCalls[0].clock, 18875u);
  EXPECT_LT(alarmCalls[0].clock, 18875u + 64);
  EXPECT_LT(alarmCalls[0].thread, 0);  // nobody else could run: a pseudo-thread
  EXPECT_EQ(alarmCalls[1].a0, static_cast<uint32_t>(second));
  EXPECT_EQ(alarmCalls[1].a1, 3u);
  EXPECT_GE(alarmCalls[1].clock, 3 * 18875u);
}

void vsyncCallback(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  alarmCalls.push_back({ctx->r[kA0].u32[0], 0, 0, runtime->scheduler()->eeClock(), 0});
  ctx->pc = 0;
}

// The flag is checked at plain kFlag, so address bit 0x20000000 must not matter. The 0xEE fill
// spans both words and makes the zeroing visible. The Stop comes 1000 cycles after the first
// blank, hence one callback and a count of 1.
TEST_F(TurboGuestTimeTest, VsyncFlagWordsAreOneShotAndTheCallbackRunsAtEveryBlank) {
  alarmCalls.clear();
  table.set(kBootPc, sleepForever);
  table.set(kCallbackPc, vsyncCallback);
  attach(kBootPc);
  constexpr uint32_t kFlag = 0x00200000;
  constexpr uint32_t kCount = 0x00200010;
  std::memset(rdram + kFlag, 0xEE, 32);
  scheduler->setVsyncFlagAddresses(kFlag | 0x20000000, kCount);
  uint32_t flag = 0;
  uint64_t count = ~uint64_t{0};
  std::memcpy(&flag, rdram + kFlag, 4);
  std::memcpy(&count, rdram + kCount, 8);
  EXPECT_EQ(flag, 0u);  // zeroed at once
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(scheduler->setVsyncCallback(kCallbackPc, 0x1234), 0u);
  scheduler->addTimedEvent(scheduler->cyclesPerVsync() + 1000, 0, {EeTimedEventKind::Stop, 0, 0});

  runLoopBounded();

  std::memcpy(&flag, rdram + kFlag, 4);
  std::memcpy(&count, rdram + kCount, 8);
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(alarmCalls.size(), 1u);
  EXPECT_EQ(alarmCalls[0].a0, 1u);  // the new vsync count
  EXPECT_EQ(scheduler->setVsyncCallback(0, 0), kCallbackPc);
}

// A 4-byte flag at 0x01FFFFFE would end 2 bytes past RAM, and an 8-byte count at 0x01FFFFFC would
// end 4 bytes past. Neither may be written even in part, so the last 8 bytes must keep their fill.
TEST_F(TurboGuestTimeTest, FlagWordsThatWouldRunPastMainRamAreNotWritten) {
  table.set(kBootPc, sleepForever);
  attach(kBootPc);
  constexpr uint32_t kRamEnd = 0x02000000;
  std::memset(rdram + kRamEnd - 8, 0xEE, 8);
  scheduler->setVsyncFlagAddresses(kRamEnd - 2, kRamEnd - 4);
  scheduler->addTimedEvent(scheduler->cyclesPerVsync() + 1000, 0, {EeTimedEventKind::Stop, 0, 0});

  runLoopBounded();

  ASSERT_EQ(scheduler->vsyncCount(), 1u);
  for (uint32_t offset = kRamEnd - 8; offset < kRamEnd; ++offset) {
    EXPECT_EQ(rdram[offset], 0xEE) << std::hex << offset;
  }
}

// The count is 0 after attach: a last-seen value of 0 shows no change and a zero timeout gives
// false, while 5 differs at once and gives true.
TEST_F(TurboGuestTimeTest, TickWaitsEndAtOnceWithoutTimeoutOrAfterStop) {
  attach(kBootPc);
  EXPECT_FALSE(scheduler->waitForVsyncTickChange(0, 0));
  EXPECT_TRUE(scheduler->waitForVsyncTickChange(5, 0));
  scheduler->requestStop();
  EXPECT_FALSE(scheduler->waitForVsyncTickChange(0, 60000));  // would otherwise wait a minute
}

TEST_F(TurboGuestTimeTest, SaveStateIsSafeOnlyWithoutGuestCallsInFlight) {
  attach(kBootPc);
  EXPECT_TRUE(scheduler->isSafeToSaveState());
  scheduler->queueGuestInvocation(GuestInvocation{});
  EXPECT_FALSE(scheduler->isSafeToSaveState());

  // Makes a new runtime without the queued call, so the next check depends on the nested call
  // alone. The new scheduler has to be attached again.
  KernelTest::SetUp();
  attach(kBootPc);
  scheduler->findThread(1)->nestedInvocations.emplace_back();
  EXPECT_FALSE(scheduler->isSafeToSaveState());
  // Emptied first, so that pendingResume alone makes the state unsafe.
  scheduler->findThread(1)->nestedInvocations.clear();
  scheduler->findThread(1)->pendingResume = [](R5900Context&) {};
  EXPECT_FALSE(scheduler->isSafeToSaveState());
}

}  // namespace
