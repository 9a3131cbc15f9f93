/*
 * Emulates the EE timers by advancing them in bulk over elapsed EE cycles. takeTicks turns cycles
 * into whole counts, advance applies them and reports a newly raised interrupt, and
 * cyclesUntilEvent works out the reverse, how long until the next one. The PS2Memory methods
 * decode register accesses and mirror each timer's enable bit in sideFlags, which lets
 * advanceTimers return early. Register accesses call the sync hook with 0 before touching a timer,
 * and writes call it with 1 afterwards.
 */
#include "runtime/ee_timers.h"

#include <algorithm>

#include "runtime/ps2_memory.h"

namespace ee_timer {
namespace {
// Counts per emulated second, indexed by the clock select bits; the second and third entries are
// 1/16 and 1/256 of the first.
constexpr uint64_t kRates[4] = {147'456'000, 9'216'000, 576'000, 15'734};

struct Distances {
    uint32_t toCompare;   // counts until count equals compare (a full wrap when already equal)
    uint32_t toOverflow;  // counts until count wraps past 0xFFFF
};

// Both distances lie between 1 and 0x10000. With count 0xFFF0 and compare 0x10, overflow is 0x10
// counts away and compare 0x20.
Distances distancesOf(const EeTimer& timer) {
    const uint32_t count = timer.count & 0xFFFF;
    const uint32_t compare = timer.compare & 0xFFFF;
    const uint32_t toCompare = (compare - count) & 0xFFFF;
    return {toCompare == 0 ? 0x10000u : toCompare, 0x10000u - count};
}

// Whole counts in `cycles` EE cycles, carrying the exact remainder in fraction.
uint64_t takeTicks(EeTimer& timer, uint64_t cycles, uint64_t rate) {
    // Each cycle adds rate to fraction, and kEeClockHz of those units make one count. Longer spans
    // are split into whole seconds, worth exactly rate counts each, so that the multiplication
    // stays within 64 bits.
    if (cycles < kEeClockHz) {
        const uint64_t total = timer.fraction + cycles * rate;
        timer.fraction = total % kEeClockHz;
        return total / kEeClockHz;
    }
    const uint64_t wholeSeconds = cycles / kEeClockHz;
    const uint64_t total = (cycles % kEeClockHz) * rate + timer.fraction;
    timer.fraction = total % kEeClockHz;
    return wholeSeconds * rate + total / kEeClockHz;
}
}  // namespace

uint64_t rateForMode(uint32_t mode) {
    return kRates[mode & kModeClockSelect];
}

// Returns true only when this call raises a flag that was clear. Several compare hits within one
// call count as one.
bool advance(EeTimer& timer, uint64_t cycles) {
    const uint64_t ticks = takeTicks(timer, cycles, rateForMode(timer.mode));
    if (ticks == 0) return false;
    const auto [toCompare, toOverflow] = distancesOf(timer);
    const uint32_t count = timer.count & 0xFFFF;
    const uint32_t compare = timer.compare & 0xFFFF;
    const bool zeroReturn = (timer.mode & kModeZeroReturn) != 0;
    const bool reachedCompare = ticks >= toCompare;
    // With zero return on, the count goes back to 0 at compare, so it overflows only if the wrap
    // comes no later than compare, as when count starts above compare.
    const bool overflowed = ticks >= toOverflow && (!zeroReturn || toOverflow <= toCompare);
    if (zeroReturn && reachedCompare) {
        const uint64_t past = ticks - toCompare;
        // With compare 100, count 90 and 225 ticks, compare is reached after 10, leaving 215, and
        // the count ends at 15. Compare 0 would divide by zero; its period is a full 0x10000
        // counts.
        timer.count = static_cast<uint32_t>(compare != 0 ? past % compare : past & 0xFFFF);
    } else {
        timer.count = static_cast<uint32_t>((count + ticks) & 0xFFFF);
    }
    bool fired = false;
    // A flag that is still set blocks another interrupt until the guest clears it.
    if (reachedCompare && (timer.mode & kModeCompareInterrupt) && !(timer.mode & kModeEqualFlag)) {
        timer.mode |= kModeEqualFlag;
        fired = true;
    }
    if (overflowed && (timer.mode & kModeOverflowInterrupt) && !(timer.mode & kModeOverflowFlag)) {
        timer.mode |= kModeOverflowFlag;
        fired = true;
    }
    return fired;
}

uint64_t cyclesUntilEvent(const EeTimer& timer) {
    if (!(timer.mode & kModeCountEnable)) return kNoEvent;
    const auto [toCompare, toOverflow] = distancesOf(timer);
    uint64_t counts = kNoEvent;
    // True only when the interrupt is enabled and its flag is clear, the same condition under
    // which advance fires.
    if ((timer.mode & (kModeCompareInterrupt | kModeEqualFlag)) == kModeCompareInterrupt) counts = toCompare;
    const bool overflowReachable = !(timer.mode & kModeZeroReturn) || toOverflow <= toCompare;
    if (overflowReachable && (timer.mode & (kModeOverflowInterrupt | kModeOverflowFlag)) == kModeOverflowInterrupt) {
        counts = std::min<uint64_t>(counts, toOverflow);
    }
    if (counts == kNoEvent) return kNoEvent;
    const uint64_t rate = rateForMode(timer.mode);
    // Rounds up to the fewest cycles at which takeTicks yields counts, allowing for the part
    // already in fraction. fraction is below kEeClockHz and counts is at least 1, so the
    // subtraction cannot wrap.
    const uint64_t cycles = (counts * kEeClockHz - timer.fraction + rate - 1) / rate;
    return std::max<uint64_t>(cycles, 1);
}

uint32_t modeAfterWrite(uint32_t oldMode, uint32_t value) {
    // A flag written as 1 is cleared and one written as 0 is kept, while the low ten bits are
    // simply replaced.
    return (oldMode & ~value & (kModeEqualFlag | kModeOverflowFlag)) | (value & 0x3FF);
}
}  // namespace ee_timer

namespace {
constexpr uint32_t kGifStat = 0x10003020;
constexpr uint32_t kGifFifoCountBits = 0x1F000000;

enum class TimerField { Count, Mode, Compare, Hold };

struct TimerRegister {
    uint32_t index;
    TimerField field;
};

// Decodes COUNT, MODE, COMP and (timers 0 and 1) HOLD; false for any other address.
bool decodeTimerRegister(uint32_t address, TimerRegister& decoded) {
    const uint32_t offset = address - ee_timer::kTimerBase;
    // An address below kTimerBase wraps to a large offset and is refused here too.
    if (offset >= ee_timer::kTimerCount * ee_timer::kTimerStride) return false;
    decoded.index = offset / ee_timer::kTimerStride;
    switch (offset % ee_timer::kTimerStride) {
        case 0x00: decoded.field = TimerField::Count; return true;
        case 0x10: decoded.field = TimerField::Mode; return true;
        case 0x20: decoded.field = TimerField::Compare; return true;
        case 0x30: decoded.field = TimerField::Hold; return decoded.index < 2;
        default: return false;
    }
}
}  // namespace

bool PS2Memory::isTimerRegister(uint32_t address) const {
    TimerRegister decoded{};
    return decodeTimerRegister(address, decoded);
}

uint32_t PS2Memory::readTimerRegister(uint32_t address) {
    TimerRegister decoded{};
    // The result is ignored, so callers must have checked isTimerRegister first, as
    // readHardwareRegister does.
    decodeTimerRegister(address, decoded);
    callSyncHook(0);
    const EeTimer& timer = timers[decoded.index];
    switch (decoded.field) {
        case TimerField::Count: return timer.count & 0xFFFF;
        case TimerField::Mode: return timer.mode & 0xFFF;
        case TimerField::Compare: return timer.compare & 0xFFFF;
        case TimerField::Hold: return timer.hold & 0xFFFF;
    }
    return 0;
}

void PS2Memory::writeTimerRegister(uint32_t address, uint32_t value) {
    TimerRegister decoded{};
    decodeTimerRegister(address, decoded);
    callSyncHook(0);
    EeTimer& timer = timers[decoded.index];
    switch (decoded.field) {
        case TimerField::Count:
            timer.count = value & 0xFFFF;
            // Drops the partial count, so the next step takes a full period from the written
            // value.
            timer.fraction = 0;
            break;
        case TimerField::Mode: {
            // A new clock or a count enable change starts the remainder afresh.
            if ((timer.mode ^ value) & (ee_timer::kModeClockSelect | ee_timer::kModeCountEnable)) timer.fraction = 0;
            timer.mode = ee_timer::modeAfterWrite(timer.mode, value);
            const uint8_t bit = static_cast<uint8_t>(1u << decoded.index);
            if (timer.mode & ee_timer::kModeCountEnable) {
                sideFlags.timerEnableMask |= bit;
            } else {
                sideFlags.timerEnableMask &= static_cast<uint8_t>(~bit);
            }
            break;
        }
        case TimerField::Compare: timer.compare = value & 0xFFFF; break;
        case TimerField::Hold: timer.hold = value & 0xFFFF; break;
    }
    callSyncHook(1);
}

uint32_t PS2Memory::advanceTimers(uint64_t cycles) {
    if (cycles == 0) return 0;
    // A pending FIFO count is cleared even when no timer runs, so this test comes before the early
    // return.
    if (sideFlags.gifFifoPending) {
        // The FIFO a DMA run filled has drained by the time guest time moves on.
        if (wasRegisterWritten(kGifStat)) writeRegisterRaw(kGifStat, readRegisterRaw(kGifStat) & ~kGifFifoCountBits);
        sideFlags.gifFifoPending = 0;
    } else if (sideFlags.timerEnableMask == 0) {
        return 0;
    }
    uint32_t fired = 0;
    for (uint32_t index = 0; index < ee_timer::kTimerCount; ++index) {
        if (!(sideFlags.timerEnableMask & (1u << index))) continue;
        EeTimer& timer = timers[index];
        if (!(timer.mode & ee_timer::kModeCountEnable)) continue;
        // One result bit per timer: timers 0 and 2 firing together give 5.
        if (ee_timer::advance(timer, cycles)) fired |= 1u << index;
    }
    return fired;
}

uint64_t PS2Memory::cyclesUntilNextTimerEvent() const {
    if (sideFlags.timerEnableMask == 0) return ee_timer::kNoEvent;
    uint64_t soonest = ee_timer::kNoEvent;
    // Stopped timers report kNoEvent and so never win the minimum.
    for (const EeTimer& timer : timers) soonest = std::min(soonest, ee_timer::cyclesUntilEvent(timer));
    return soonest;
}

void PS2Memory::resetTimers() {
    timers = {};
    // Clears gifFifoPending along with the enable mask.
    sideFlags = {};
}
