/*
 * Tests the IOP timer library through its exports. The present cycle is an argument of each call,
 * so counts and due times can be checked to the cycle. A timer is allocated, set up, given a
 * handler and started, in that order, and calls out of turn get an error code. When fire() finds a
 * handler due, the recording executor notes the call and supplies the handler's result. The last
 * test checks the vertical blank times.
 */
#include "iop/iop_timers.h"

#include <gtest/gtest.h>

#include "library_call.h"
#include "recording_executor.h"

namespace {

using namespace zuno::iop;

constexpr uint32_t kHandler = 0x4000;
constexpr int32_t kNoTimer = -150;

// Shifting the register block right by 4 leaves the top four bits at 0, and the timer's number,
// counted from 1, goes there. Timer 0 gives 0x0BF80110 | 0x10000000 = 0x1BF80110. The numbers end
// at 6, so an id is positive as an int32_t and cannot be taken for an error such as kNoTimer.
uint32_t idOf(size_t index) {
  constexpr uint32_t kBlocks[] = {0xBF801100, 0xBF801110, 0xBF801120, 0xBF801480, 0xBF801490, 0xBF8014A0};
  return kBlocks[index] >> 4 | static_cast<uint32_t>(index + 1) << 28;
}

struct TimersTest : ::testing::Test {
  int32_t call(uint16_t exportNumber, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
               uint64_t now = 0) {
    IopCpuState cpu = libraryCall(a0, a1, a2, a3);
    EXPECT_TRUE(timers.call(exportNumber, cpu, now));
    return static_cast<int32_t>(cpu.gpr[kV0]);
  }
  // A 16-bit timer on the IOP clock, set up, with a compare handler.
  uint32_t startedCompareTimer(uint32_t compare, uint64_t now) {
    // The order matters: a start needs a setup before it, and a running timer refuses a new
    // handler. The compare falls due at now + compare cycles.
    const auto id = static_cast<uint32_t>(call(4, 1, 16, 1));
    EXPECT_EQ(call(22, id, 1, 0, 1), 0);
    EXPECT_EQ(call(20, id, compare, kHandler, 0x99), 0);
    EXPECT_EQ(call(23, id, 0, 0, 0, now), 0);
    return id;
  }

  IopTimers timers;
  RecordingExecutor executor;
};

TEST_F(TimersTest, AllocationFollowsTheTimersOrderAndSources) {
  // Timers are not handed out by number: a 16-bit request gets timer 2 first, then 0. The pixel
  // clock and the line clock each have a single 16-bit timer, so a second request finds none.
  const struct {
    const char* name;
    uint32_t source;
    uint32_t width;
    uint32_t prescale;
    int32_t first;
    int32_t second;
  } rows[] = {
      {"16-bit system clock", 1, 16, 1, static_cast<int32_t>(idOf(2)), static_cast<int32_t>(idOf(0))},
      {"32-bit prescale 256", 1, 32, 256, static_cast<int32_t>(idOf(5)), static_cast<int32_t>(idOf(4))},
      {"the pixel clock", 2, 16, 1, static_cast<int32_t>(idOf(0)), kNoTimer},
      {"the line clock", 4, 16, 1, static_cast<int32_t>(idOf(1)), kNoTimer},
      {"a prescale too large", 1, 16, 9, kNoTimer, kNoTimer},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    timers.reset();
    EXPECT_EQ(call(4, row.source, row.width, row.prescale), row.first);
    EXPECT_EQ(call(4, row.source, row.width, row.prescale), row.second);
  }
  timers.reset();
  // After timers 2, 0 and 1 the request fails although the 32-bit timers are all free: they are
  // not given out for a width of 16.
  EXPECT_EQ(call(4, 1, 16, 1), static_cast<int32_t>(idOf(2)));
  EXPECT_EQ(call(4, 1, 16, 1), static_cast<int32_t>(idOf(0)));
  EXPECT_EQ(call(4, 1, 16, 1), static_cast<int32_t>(idOf(1)));
  EXPECT_EQ(call(4, 1, 16, 1), kNoTimer);
  EXPECT_EQ(call(6, idOf(0)), 0);
  EXPECT_EQ(call(4, 1, 16, 1), static_cast<int32_t>(idOf(0))) << "a freed timer is free again";
}

TEST_F(TimersTest, ErrorsLeaveTheTimerAsItWas) {
  const auto id = static_cast<uint32_t>(call(4, 1, 32, 1));
  EXPECT_EQ(call(22, id, 1, 2, 1), -405) << "mode 2";
  EXPECT_EQ(call(22, id, 2, 0, 1), -152) << "a source the timer does not take";
  EXPECT_EQ(call(22, id, 1, 0, 0), -153);
  EXPECT_EQ(call(22, id, 1, 0, 257), -153);
  // The refused setups above do not count as one, so the timer still cannot start.
  EXPECT_EQ(call(23, id), -155) << "started before setup";
  EXPECT_EQ(call(24, id), -156) << "a stopped timer stopped";
  EXPECT_EQ(call(22, id, 1, 7, 256), 0);
  EXPECT_EQ(call(23, id), 0);
  EXPECT_EQ(call(23, id), -154) << "started twice";
  EXPECT_EQ(call(22, id, 1, 0, 1), -154);
  EXPECT_EQ(call(20, id, 5, kHandler, 0), -156);
  // Bit 31 is set while the timer runs, and the low bits are the mode 7 given at setup.
  EXPECT_EQ(call(8, id), static_cast<int32_t>(0x80000007));
  EXPECT_EQ(call(10, 0x12345678), -151);
  // The timer number in the top bits is still right here; only the block part differs.
  EXPECT_EQ(call(10, id ^ 0x10), -151) << "an id whose register block does not match";
  EXPECT_EQ(call(6, idOf(2)), -151) << "a timer not in use";
}

// 32-bit timer 5 on the IOP clock with prescale 256: one tick per 256 cycles.
TEST_F(TimersTest, CountsComeFromTheClock) {
  const auto id = static_cast<uint32_t>(call(4, 1, 32, 256));
  EXPECT_EQ(call(22, id, 1, 0, 256), 0);
  EXPECT_EQ(call(23, id, 0, 0, 0, 1000), 0);
  // 2047 cycles have passed since the start, one short of eight ticks, and the unfinished tick is
  // not counted.
  EXPECT_EQ(call(10, id, 0, 0, 0, 1000 + 256 * 7 + 255), 7);
  EXPECT_EQ(call(24, id, 0, 0, 0, 1000 + 256 * 9), 0);
  EXPECT_EQ(call(10, id, 0, 0, 0, 1u << 30), 9) << "a stopped timer keeps its count";
  // The count is written while the timer is stopped, and export 7 sets it going from there at
  // cycle 5000: 0xFFFFFFF0 + 0x20 ticks leaves 0x10.
  EXPECT_EQ(call(9, id, 0xFFFFFFF0, 0, 0, 5000), 0);
  EXPECT_EQ(call(7, id, 1, 0, 0, 5000), 0);
  EXPECT_EQ(call(10, id, 0, 0, 0, 5000 + 256 * 0x20), 0x10) << "the count wraps at 32 bits";

  const auto far = static_cast<uint32_t>(call(4, 1, 32, 256));
  EXPECT_EQ(call(22, far, 1, 0, 256), 0);
  EXPECT_EQ(call(23, far), 0);
  // 2^62 cycles are 2^54 ticks, a multiple of 2^32, so only the 5 extra ticks remain in the count.
  const uint64_t late = (uint64_t{1} << 62) + 256 * 5;
  EXPECT_EQ(call(10, far, 0, 0, 0, late), 5) << "the product needs more than 64 bits";
}

TEST_F(TimersTest, CompareHandlersRestartOrStopTheirTimer) {
  const uint32_t id = startedCompareTimer(1000, 0);
  EXPECT_EQ(timers.nextEventCycle(), 1000u);
  timers.fire(999, executor);
  EXPECT_TRUE(executor.calls.empty());

  // What the two handler calls return, in turn.
  executor.results = {500, 0};
  timers.fire(1000, executor);
  ASSERT_EQ(executor.calls.size(), 1u);
  EXPECT_EQ(executor.calls[0].entry, kHandler);
  EXPECT_EQ(executor.calls[0].arguments[0], 0x99u);
  // The handler runs with the gp of the caller that installed it.
  EXPECT_EQ(executor.calls[0].gp, kCallerGp);
  EXPECT_EQ(timers.nextEventCycle(), 1500u) << "the result is the next compare, counted from 0";
  EXPECT_EQ(call(12, id), 500);
  EXPECT_EQ(call(10, id, 0, 0, 0, 1200), 200);

  timers.fire(1500, executor);
  EXPECT_EQ(executor.calls.size(), 2u);
  EXPECT_EQ(timers.nextEventCycle(), kIopNever) << "a result of 0 stops the timer";
  EXPECT_EQ(call(8, id), 0);
}

TEST_F(TimersTest, LineClockTicksAndOverflows) {
  const auto id = static_cast<uint32_t>(call(4, 4, 16, 1));
  ASSERT_EQ(id, idOf(1));
  EXPECT_EQ(call(22, id, 4, 0, 1), 0);
  EXPECT_EQ(call(20, id, 1, kHandler, 0), 0);
  EXPECT_EQ(call(23, id), 0);
  EXPECT_EQ(timers.nextEventCycle(), 2343u) << "36,864,000 / 15,734 cycles, rounded up";

  const auto overflowing = static_cast<uint32_t>(call(4, 1, 16, 8));
  EXPECT_EQ(call(22, overflowing, 1, 0, 8), 0);
  EXPECT_EQ(call(21, overflowing, kHandler + 0x10, 0x5), 0);
  EXPECT_EQ(call(23, overflowing, 0, 0, 0, 100), 0);
  // 0x10000 ticks of 8 cycles are 524,288 cycles, counted from the start at 100. Index 2 is right
  // because timer 2 is the first one given out for a 16-bit request.
  EXPECT_EQ(timers.timer(2).overflowEventCycle, 100u + 0x10000 * 8);
}

TEST_F(TimersTest, HoldModesAndTheRecord) {
  // Number 9 selects the same hold mode as 1, and 0x1F is kept as its low four bits, 0xF. Number 0
  // stays untouched.
  EXPECT_EQ(call(13, 9, 0x1F), 0);
  EXPECT_EQ(call(14, 1), 0xF);
  EXPECT_EQ(call(14, 0), 0);
  startedCompareTimer(1000, 40);

  std::vector<uint8_t> saved;
  timers.saveState(saved);
  // A head of 8 bytes and six timers of 84 bytes: 8 + 6 * 84 = 512. The damaged offsets below
  // start from 8 + 84 * 2, the entry of timer 2, which is the one in use.
  ASSERT_EQ(saved.size(), 512u);
  IopTimers restored;
  size_t cursor = 0;
  ASSERT_TRUE(restored.loadState(saved.data(), saved.size(), cursor));
  EXPECT_EQ(cursor, 512u);
  EXPECT_EQ(restored.nextEventCycle(), 1040u);
  std::vector<uint8_t> again;
  restored.saveState(again);
  EXPECT_EQ(again, saved);

  std::vector<uint8_t> bad = saved;
  bad[8 + 84 * 2 + 5] = 7;
  cursor = 0;
  EXPECT_FALSE(restored.loadState(bad.data(), bad.size(), cursor)) << "a width no counter has";
  bad = saved;
  std::fill(bad.begin() + 8 + 84 * 2 + 14, bad.begin() + 8 + 84 * 2 + 18, 0);
  EXPECT_FALSE(restored.loadState(bad.data(), bad.size(), cursor)) << "a prescale of 0";
  // The cursor is not reset between these refusals, so the check after them covers each one.
  EXPECT_FALSE(restored.loadState(saved.data(), saved.size() - 1, cursor));
  EXPECT_EQ(cursor, 0u);
}

TEST(Vblank, WaitsEndAtTheNextStartOrEndOfABlank) {
  // Blanks start at multiples of 615,014 cycles, 0 included, and last 38,438. Both functions look
  // strictly ahead: asked on the very cycle of a start or an end, they give the next one.
  const struct {
    uint64_t now;
    uint64_t start;
    uint64_t end;
  } rows[] = {
      {0, 615014, 38438},
      {38438, 615014, 615014 + 38438},
      {615013, 615014, 615014 + 38438},
      {615014, 1230028, 615014 + 38438},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.now);
    EXPECT_EQ(nextVblankStart(row.now), row.start);
    EXPECT_EQ(nextVblankEnd(row.now), row.end);
  }
}

}  // namespace
