#pragma once
// The four EE timers, counted in EE clock cycles with the remainder carried
// exactly, so guest time never drifts from the scheduler's clock.

#include <cstdint>

struct EeTimer {
    uint32_t count;     // 16 bits used
    uint32_t mode;      // 12 bits used
    uint32_t compare;   // 16 bits
    uint32_t hold;      // 16 bits, a plain store
    uint64_t fraction;  // remainder in units of EE cycles x timer rate
};

namespace ee_timer {
constexpr uint64_t kEeClockHz = 294'912'000;
constexpr uint32_t kTimerCount = 4;
constexpr uint32_t kTimerBase = 0x10000000;
constexpr uint32_t kTimerStride = 0x800;
constexpr uint64_t kNoEvent = ~uint64_t{0};

constexpr uint32_t kModeClockSelect = 0x3;
constexpr uint32_t kModeZeroReturn = 1u << 6;
constexpr uint32_t kModeCountEnable = 1u << 7;
constexpr uint32_t kModeCompareInterrupt = 1u << 8;
constexpr uint32_t kModeOverflowInterrupt = 1u << 9;
constexpr uint32_t kModeEqualFlag = 1u << 10;
constexpr uint32_t kModeOverflowFlag = 1u << 11;

// Counts per second for each clock select: bus clock, /16, /256, horizontal blank.
uint64_t rateForMode(uint32_t mode);

// Advances one counting timer; true when its compare or overflow interrupt fired.
bool advance(EeTimer& timer, uint64_t cycles);

// EE cycles (at least 1) until the timer next fires an interrupt, or kNoEvent.
uint64_t cyclesUntilEvent(const EeTimer& timer);

// The MODE register write: flags are write-1-to-clear, bits above 11 dropped.
uint32_t modeAfterWrite(uint32_t oldMode, uint32_t value);
}  // namespace ee_timer
