/*
 * Drives the EE timers of a PS2Memory through their guest registers and checks counts, remainders,
 * interrupt masks and event forecasts. A test programs a timer, advances time in EE cycles and
 * compares the returned mask, where bit n stands for timer n, with the timer's own state.
 * Advancing adds cycles times the timer's rate to the remainder in `fraction`, and whole multiples
 * of the EE clock become counts. The equal and overflow flags stay set in the mode until cleared,
 * and a set flag holds back further interrupts of its kind.
 */
#include <gtest/gtest.h>

#include "runtime/ps2_memory.h"

namespace {

constexpr uint64_t kClock = ee_timer::kEeClockHz;

class EeTimersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(memory.initialize()); }

    // Programs timer `index` through its registers, as the guest does.
    void program(uint32_t index, uint32_t mode, uint32_t count, uint32_t compare) {
        const uint32_t base = ee_timer::kTimerBase + index * ee_timer::kTimerStride;
        memory.writeHardwareRegister(base + 0x20, compare);
        memory.writeHardwareRegister(base + 0x10, mode);
        memory.writeHardwareRegister(base, count);
    }

    // EE cycles that make exactly `counts` ticks on the bus clock from a zero remainder.
    static uint64_t busCycles(uint64_t counts) { return counts * 2; }

    PS2Memory memory;
};

TEST_F(EeTimersTest, RemainderCarriesExactlyBetweenAdvances) {
    program(0, 0x80, 0, 0);
    EXPECT_EQ(memory.advanceTimers(2), 0u);
    EXPECT_EQ(memory.timers[0].count, 1u);
    EXPECT_EQ(memory.advanceTimers(1), 0u);
    EXPECT_EQ(memory.timers[0].count, 1u);
    // The bus clock runs at half the EE rate, so three cycles make one count and leave half of
    // kClock over.
    EXPECT_EQ(memory.timers[0].fraction, 147'456'000u);
    memory.advanceTimers(1);
    EXPECT_EQ(memory.timers[0].count, 2u);
    EXPECT_EQ(memory.timers[0].fraction, 0u);

    // Horizontal-blank clock: many small steps equal one large one.
    program(3, 0x83, 0, 0);
    // One step adds 18,743 * 15,734 = 294,902,362, just short of the 294,912,000 that make a
    // count. If the remainder were dropped between steps, the count would stay at 0 instead of
    // reaching 999.
    for (int i = 0; i < 1000; ++i) memory.advanceTimers(18'743);
    EXPECT_EQ(memory.timers[3].count, 18'743'000ull * 15'734 / kClock);
    EXPECT_EQ(memory.timers[3].fraction, 18'743'000ull * 15'734 % kClock);
}

TEST_F(EeTimersTest, LongAdvancesUseTheOverflowSafeForm) {
    program(1, 0x82, 0, 0);  // bus clock / 256
    // A nonzero start shows that the long form still adds the old remainder.
    memory.timers[1].fraction = 5;
    const uint64_t cycles = 3 * kClock + 1000;
    memory.advanceTimers(cycles);
    // Three seconds give 1,728,000 counts and the last 1000 cycles one more; 1,728,001 cut to 16
    // bits is 24,065.
    const uint64_t total = 3 * 576'000ull * kClock + 1000 * 576'000ull + 5;
    EXPECT_EQ(memory.timers[1].count, (total / kClock) & 0xFFFF);
    EXPECT_EQ(memory.timers[1].fraction, total % kClock);

    program(2, 0x80, 0, 0);
    memory.advanceTimers(~uint64_t{0});  // must not wrap in the multiply
    EXPECT_LT(memory.timers[2].fraction, kClock);
}

TEST_F(EeTimersTest, CompareWithZeroReturnFiresOnceWhileTheFlagStays) {
    program(0, 0x1C0, 0, 100);
    // Mode 0x1C0 is enable (0x80), zero return (0x40) and compare interrupt (0x100). Tick 100
    // turns the count into 0 and tick 101 leaves 1.
    EXPECT_EQ(memory.advanceTimers(busCycles(101)), 0x1u);
    EXPECT_EQ(memory.timers[0].count, 1u);
    EXPECT_TRUE(memory.timers[0].mode & ee_timer::kModeEqualFlag);
    // From 1, 150 ticks pass compare again and end at 51, but the equal flag is still set, so the
    // mask is 0.
    EXPECT_EQ(memory.advanceTimers(busCycles(150)), 0u);
    EXPECT_EQ(memory.timers[0].count, 51u);
    // Clearing the flag arms the interrupt again.
    memory.writeHardwareRegister(0x10000010, 0x5C0);
    // Writing 0x400 as one cleared the equal flag and kept the count at 51, so 49 ticks reach 100
    // again.
    EXPECT_EQ(memory.advanceTimers(busCycles(49)), 0x1u);
    EXPECT_EQ(memory.timers[0].count, 0u);
}

TEST_F(EeTimersTest, OverflowWrapsAndFiresOnItsFlag) {
    program(2, 0x280, 0xFFFF, 0);
    EXPECT_EQ(memory.advanceTimers(busCycles(1)), 0x4u);
    EXPECT_EQ(memory.timers[2].count, 0u);
    EXPECT_TRUE(memory.timers[2].mode & ee_timer::kModeOverflowFlag);
    // A full turn of 0x10000 counts overflows again, yet the flag set above keeps the mask at 0.
    EXPECT_EQ(memory.advanceTimers(busCycles(0x10000)), 0u);
}

TEST_F(EeTimersTest, CompareEqualToCountWaitsForAFullWrap) {
    program(1, 0x180, 50, 50);
    // A match needs a tick that arrives at compare, so starting equal does not fire: 0xFFFF ticks
    // end at 49 and the next one matches.
    EXPECT_EQ(memory.advanceTimers(busCycles(0xFFFF)), 0u);
    EXPECT_EQ(memory.cyclesUntilNextTimerEvent(), busCycles(1));
    EXPECT_EQ(memory.advanceTimers(busCycles(1)), 0x2u);
    EXPECT_EQ(memory.timers[1].count, 50u);
}

TEST_F(EeTimersTest, NextEventIsTheSoonestArmedInterrupt) {
    EXPECT_EQ(memory.cyclesUntilNextTimerEvent(), ee_timer::kNoEvent);
    program(3, 0x183, 0, 1);
    EXPECT_EQ(memory.cyclesUntilNextTimerEvent(), 18'744u);

    program(0, 0x280, 0xFFF0, 0);  // overflow in 16 bus counts
    EXPECT_EQ(memory.cyclesUntilNextTimerEvent(), busCycles(16));
    memory.advanceTimers(1);  // half a count already taken
    EXPECT_EQ(memory.cyclesUntilNextTimerEvent(), busCycles(16) - 1);

    // With zero return the overflow is not reached when compare comes first.
    program(0, 0x2C0, 0, 10);
    // Timer 3 has to stop, or its armed compare would still be reported.
    program(3, 0, 0, 0);
    EXPECT_EQ(memory.cyclesUntilNextTimerEvent(), ee_timer::kNoEvent);
    // Counting without an armed interrupt gives no event either.
    program(0, 0x80, 0, 10);
    EXPECT_EQ(memory.cyclesUntilNextTimerEvent(), ee_timer::kNoEvent);
    program(0, 0x180, 0, 10);
    // Set in the struct directly, since writing a one to this bit through the register clears it.
    memory.timers[0].mode |= ee_timer::kModeEqualFlag;  // compare already reached
    EXPECT_EQ(memory.cyclesUntilNextTimerEvent(), ee_timer::kNoEvent);
}

TEST_F(EeTimersTest, GifFifoBitsClearOnTheFirstRealAdvance) {
    memory.writeRegisterRaw(0x10003020, 0x1F000F00);
    memory.sideFlags.gifFifoPending = 1;
    EXPECT_EQ(memory.advanceTimers(0), 0u);
    EXPECT_EQ(memory.readRegisterRaw(0x10003020), 0x1F000F00u);
    EXPECT_EQ(memory.sideFlags.gifFifoPending, 1);
    memory.advanceTimers(1);
    EXPECT_EQ(memory.readRegisterRaw(0x10003020), 0x00000F00u);
    EXPECT_EQ(memory.sideFlags.gifFifoPending, 0);

    // GIF_STAT never stored: nothing is written.
    ASSERT_TRUE(memory.initialize());
    memory.sideFlags.gifFifoPending = 1;
    memory.advanceTimers(1);
    EXPECT_FALSE(memory.wasRegisterWritten(0x10003020));
}

TEST_F(EeTimersTest, ResetStopsEveryTimer) {
    program(0, 0x380, 5, 9);
    memory.sideFlags.gifFifoPending = 1;
    memory.resetTimers();
    EXPECT_EQ(memory.timers[0].count, 0u);
    EXPECT_EQ(memory.timers[0].mode, 0u);
    EXPECT_EQ(memory.sideFlags.timerEnableMask, 0);
    EXPECT_EQ(memory.sideFlags.gifFifoPending, 0);
    EXPECT_EQ(memory.advanceTimers(kClock), 0u);
    EXPECT_EQ(memory.timers[0].count, 0u);
}

}  // namespace
