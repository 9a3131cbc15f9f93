// The timrman exports on the six root counters, their events and handlers,
// and their record.

#include <algorithm>

#include "common/flag_scope.h"
#include "iop/iop_record_io.h"
#include "iop/iop_timers.h"

namespace zuno::iop {
namespace {

// Emulates six counters by arithmetic instead of stepping them: a timer holds a count and the
// cycle at which that count was true, and the present value is computed when needed. Guest calls
// enter through call, which resolves an id with find and passes timer operations to callOnTimer.
// reschedule converts compare and overflow points into absolute cycles, nextEventCycle reports the
// earliest, and fire runs the guest handlers that are due. A handler's return value decides
// whether its timer goes on. Changes to the count, rate or compare value of a running timer must
// be followed by new event cycles, or the stored ones are stale.
struct FixedTimer {
  uint32_t registerAddress;
  uint8_t sourceMask;
  uint8_t width;
  uint16_t maxPrescale;
  uint8_t interruptCode;
};

// The row position is the timer index, from which timerId builds ids. The second column is a mask
// tested against the requested source, so 0x0B accepts 1, 2 and 8.
constexpr FixedTimer kFixedTimers[6] = {
    {0xBF801100, 0x0B, 16, 1, 4},  {0xBF801110, 0x0D, 16, 1, 5},   {0xBF801120, 0x01, 16, 8, 6},
    {0xBF801480, 0x05, 32, 1, 14}, {0xBF801490, 0x01, 32, 256, 15}, {0xBF8014A0, 0x01, 32, 256, 16},
};
// The first fit wins, so the less flexible timers come first: among the 32-bit ones, 5 and 4
// accept just source 1, while 3 also accepts 4 and is tried after them.
constexpr size_t kAllocationOrder[6] = {2, 5, 4, 3, 0, 1};

constexpr uint32_t kHandlerBudget = 100000;
constexpr uint32_t kStartedBit = 0x80000000;
constexpr uint32_t kRecordVersion = 1;

constexpr int32_t kErrorNoTimer = -150;
constexpr int32_t kErrorBadId = -151;
constexpr int32_t kErrorSource = -152;
constexpr int32_t kErrorPrescale = -153;
constexpr int32_t kErrorRunning = -154;
constexpr int32_t kErrorNotSetUp = -155;
constexpr int32_t kErrorState = -156;
constexpr int32_t kErrorMode = -405;

using Wide = unsigned __int128;

IopHardTimer fixedTimer(size_t index) {
  const FixedTimer& fixed = kFixedTimers[index];
  IopHardTimer timer;
  timer.registerAddress = fixed.registerAddress;
  timer.sourceMask = fixed.sourceMask;
  timer.width = fixed.width;
  timer.maxPrescale = fixed.maxPrescale;
  timer.interruptCode = fixed.interruptCode;
  return timer;
}

uint32_t timerId(size_t index) {
  // Index 0 gives 0x0BF80110 with 1 in the top four bits, 0x1BF80110. The top digit goes no higher
  // than 6, so an id is positive as a signed result and cannot be mistaken for an error code.
  return kFixedTimers[index].registerAddress >> 4 | static_cast<uint32_t>(index + 1) << 28;
}

uint64_t clockRate(uint32_t source) {
  switch (source) {
    case 2:
      return 13500000;
    case 4:
      return 15734;
    // Sources 1 and 8 both land here and count at the processor clock.
    default:
      return kIopCyclesPerSecond;
  }
}

uint64_t fullRange(const IopHardTimer& timer) { return uint64_t{1} << timer.width; }

// Wraps to the timer's width: 0x10005 becomes 5 on a 16-bit timer and is unchanged on a 32-bit
// one.
uint32_t cut(const IopHardTimer& timer, Wide value) { return static_cast<uint32_t>(value % fullRange(timer)); }

bool accepts(const IopHardTimer& timer, uint32_t source) { return (timer.sourceMask & source) != 0; }

uint64_t saturate(Wide value) { return value > kIopNever ? kIopNever : static_cast<uint64_t>(value); }

// The products need more than 64 bits for long runs and wide prescales.
uint32_t presentCount(const IopHardTimer& timer, uint64_t now) {
  // The second test also keeps the unsigned subtraction below from wrapping when now is not past
  // the latch.
  if (!timer.running || now <= timer.latchCycle) return timer.counter;
  // Multiplying before the single division loses no more than the final fraction: 80 cycles of
  // source 1 at prescale 8 give exactly 10 ticks.
  const Wide ticks = Wide{now - timer.latchCycle} * clockRate(timer.source) /
                     (Wide{timer.prescale} * kIopCyclesPerSecond);
  return cut(timer, timer.counter + ticks);
}

// At least one cycle; 0 ticks stand for the whole range.
uint64_t cyclesForTicks(const IopHardTimer& timer, uint64_t ticks) {
  const Wide scaled = Wide{ticks == 0 ? fullRange(timer) : ticks} * timer.prescale;
  const uint64_t rate = clockRate(timer.source);
  // Rounds up so that an event does not come before its tick. One tick of source 4 lasts about
  // 2342.95 cycles, so it is placed at 2343, where presentCount first yields 1.
  const Wide cycles = rate == kIopCyclesPerSecond ? scaled : (scaled * kIopCyclesPerSecond + rate - 1) / rate;
  return std::max<uint64_t>(saturate(cycles), 1);
}

// Saturating at kIopNever keeps a very distant event from wrapping round to an early cycle.
uint64_t eventAt(uint64_t now, uint64_t cycles) { return saturate(Wide{now} + cycles); }

void stop(IopHardTimer& timer, uint64_t now) {
  // The count must be taken while running is still true, because presentCount returns the stored
  // value for a stopped timer.
  timer.counter = presentCount(timer, now);
  timer.latchCycle = now;
  timer.running = false;
  timer.status = 0;
  timer.compareEventCycle = kIopNever;
  timer.overflowEventCycle = kIopNever;
}

void reschedule(IopHardTimer& timer, uint64_t now) {
  // Cleared first, so a stopped timer or one without a handler has no event pending.
  timer.compareEventCycle = kIopNever;
  timer.overflowEventCycle = kIopNever;
  if (!timer.running) return;
  timer.counter = presentCount(timer, now);
  timer.latchCycle = now;
  if (timer.compareHandler.function != 0) {
    // The wrapped difference modulo the range is the forward distance: on 16 bits, compare 5 and
    // count 0xFFFE give 7. Equal values give 0, which cyclesForTicks takes as a full round.
    const uint64_t ticks = (uint64_t{timer.compare} - timer.counter) % fullRange(timer);
    timer.compareEventCycle = eventAt(now, cyclesForTicks(timer, ticks));
  }
  if (timer.overflowHandler.function != 0) {
    timer.overflowEventCycle = eventAt(now, cyclesForTicks(timer, fullRange(timer) - timer.counter));
  }
}

template <typename Io>
bool transferHandler(Io& io, IopTimerHandler& handler) {
  return io.field(handler.function) && io.field(handler.argument) && io.field(handler.gp);
}

template <typename Io>
bool transferTimer(Io& io, IopHardTimer& timer) {
  return io.field(timer.registerAddress) && io.field(timer.sourceMask) && io.field(timer.width) &&
         io.field(timer.maxPrescale) && io.field(timer.interruptCode) && io.field(timer.useCount) &&
         io.field(timer.source) && io.field(timer.prescale) && io.field(timer.mode) && io.field(timer.status) &&
         io.field(timer.counter) && io.field(timer.compare) && io.field(timer.latchCycle) &&
         io.field(timer.compareEventCycle) && io.field(timer.overflowEventCycle) && io.flag(timer.setUp) &&
         io.flag(timer.running) && transferHandler(io, timer.compareHandler) &&
         transferHandler(io, timer.overflowHandler);
}

// The width is a shift count in fullRange and the prescale a divisor in presentCount, so a loaded
// record must not bring in a zero prescale or an odd width.
bool saneTimer(const IopHardTimer& timer) { return (timer.width == 16 || timer.width == 32) && timer.prescale >= 1; }

}  // namespace

IopHardTimer* IopTimers::find(uint32_t id) {
  // Limits the top digit to 1 through 6, which keeps the index below within 0 to 5.
  if (id < 0x10000000 || id > 0x6FFFFFFF) return nullptr;
  const size_t index = (id >> 28) - 1;
  IopHardTimer& timer = timers[index];
  // The remaining bits must match the timer's address too, and the id of a timer nobody holds is
  // refused.
  if (timer.useCount == 0 || (id & 0x0FFFFFFF) != timer.registerAddress >> 4) return nullptr;
  return &timer;
}

int32_t IopTimers::allocate(uint32_t source, uint32_t width, uint32_t prescale, uint64_t now) {
  for (const size_t index : kAllocationOrder) {
    IopHardTimer& timer = timers[index];
    // The requested prescale is a lower bound on what the timer supports: 16 bits, source 1 and
    // prescale 8 fit index 2 alone.
    if (timer.useCount != 0 || !accepts(timer, source) || timer.width != width || timer.maxPrescale < prescale) {
      continue;
    }
    timer.useCount = 1;
    timer.source = source;
    // Zero is taken as 1, because the prescale later serves as a divisor.
    timer.prescale = prescale == 0 ? 1 : prescale;
    timer.latchCycle = now;
    return static_cast<int32_t>(timerId(index));
  }
  return kErrorNoTimer;
}

int32_t IopTimers::share(uint32_t source, uint32_t width, uint32_t mode, uint32_t modeMask) {
  for (size_t index = 0; index < timers.size(); ++index) {
    IopHardTimer& timer = timers[index];
    // Joins a timer that is already held and has a non-zero status; the status bits under the mask
    // must equal the requested mode.
    if (timer.useCount == 0 || timer.status == 0 || !accepts(timer, source) || timer.width != width ||
        (timer.status & modeMask) != mode) {
      continue;
    }
    // Stops at 255, since a use count of zero would mark the timer as free.
    if (timer.useCount < UINT8_MAX) ++timer.useCount;
    return static_cast<int32_t>(timerId(index));
  }
  return kErrorNoTimer;
}

bool IopTimers::call(uint16_t exportNumber, IopCpuState& cpu, uint64_t now) {
  const uint32_t a0 = cpu.gpr[kA0];
  const uint32_t a1 = cpu.gpr[kA1];
  int32_t result = 0;
  switch (exportNumber) {
    // These exports are accepted and return 0 without any effect.
    case 3:
    case 15:
    case 18:
      break;
    case 4:
      result = allocate(a0, a1, cpu.gpr[kA2], now);
      break;
    case 5:
      result = share(a0, a1, cpu.gpr[kA2], cpu.gpr[kA3]);
      break;
    case 13: {
      // Eight 4-bit fields share one word, chosen by the low three bits of a0: a0 of 2 replaces
      // bits 8 to 11 and leaves the rest.
      const uint32_t shift = (a0 & 7) * 4;
      holdModes = (holdModes & ~(0xFu << shift)) | (a1 & 0xF) << shift;
      break;
    }
    case 14:
      result = static_cast<int32_t>(holdModes >> (a0 & 7) * 4 & 0xF);
      break;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 16:
    case 17:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24: {
      IopHardTimer* timer = find(a0);
      result = timer == nullptr ? kErrorBadId : callOnTimer(exportNumber, *timer, cpu, now);
      break;
    }
    default:
      return false;
  }
  cpu.gpr[kV0] = static_cast<uint32_t>(result);
  return true;
}

int32_t IopTimers::callOnTimer(uint16_t exportNumber, IopHardTimer& timer, const IopCpuState& cpu, uint64_t now) {
  const uint32_t a1 = cpu.gpr[kA1];
  const uint32_t a2 = cpu.gpr[kA2];
  const uint32_t a3 = cpu.gpr[kA3];
  switch (exportNumber) {
    case 6:
      // find has ensured a non-zero use count, so the decrement cannot wrap. The index comes from
      // the element's address, so the reference must point into the timers array and not to a
      // copy.
      if (--timer.useCount == 0) timer = fixedTimer(static_cast<size_t>(&timer - timers.data()));
      return 0;
    case 7:
      if (a1 == 0) {
        stop(timer, now);
      } else {
        timer.status = a1;
        timer.running = true;
        // Without a new latch, reschedule would add the cycles that passed while the timer stood
        // still.
        timer.latchCycle = now;
        reschedule(timer, now);
      }
      return 0;
    case 8:
    case 17:
      return static_cast<int32_t>(timer.status);
    case 9:
      timer.counter = cut(timer, a1);
      // Relatching before reschedule matters: otherwise the cycles since the old latch would be
      // added to the value just set.
      timer.latchCycle = now;
      reschedule(timer, now);
      return 0;
    case 10:
      return static_cast<int32_t>(presentCount(timer, now));
    case 11:
      timer.compare = cut(timer, a1);
      reschedule(timer, now);
      return 0;
    case 12:
      return static_cast<int32_t>(timer.compare);
    case 16:
      return timer.interruptCode;
    case 20:
      // Handlers change just while the timer is stopped, so no event needs recomputing here; the
      // next start does that.
      if (timer.running) return kErrorState;
      timer.compare = cut(timer, a1);
      // The caller's gp is stored because the handler runs later, from fire, and is given this
      // value again.
      timer.compareHandler = {a2, a3, cpu.gpr[kGp]};
      return 0;
    case 21:
      if (timer.running) return kErrorState;
      timer.overflowHandler = {a1, a2, cpu.gpr[kGp]};
      return 0;
    case 22:
      if (timer.running) return kErrorRunning;
      if (a2 != 0 && a2 != 1 && a2 != 3 && a2 != 5 && a2 != 7) return kErrorMode;
      if (!accepts(timer, a1)) return kErrorSource;
      // Unlike allocate, a zero prescale is an error here.
      if (a3 == 0 || a3 > timer.maxPrescale) return kErrorPrescale;
      timer.source = a1;
      timer.mode = a2;
      timer.prescale = a3;
      timer.setUp = true;
      return 0;
    case 23:
      if (timer.running) return kErrorRunning;
      if (!timer.setUp) return kErrorNotSetUp;
      timer.counter = 0;
      timer.latchCycle = now;
      timer.running = true;
      // The added bit makes the status non-zero even for mode 0, so share recognises the timer as
      // started.
      timer.status = timer.mode | kStartedBit;
      reschedule(timer, now);
      return 0;
    case 24:
      if (!timer.running) return kErrorState;
      stop(timer, now);
      return 0;
    default:
      return 0;
  }
}

uint64_t IopTimers::nextEventCycle() const {
  uint64_t next = kIopNever;
  for (const IopHardTimer& timer : timers) next = std::min({next, timer.compareEventCycle, timer.overflowEventCycle});
  return next;
}

void IopTimers::fire(uint64_t now, detail::IopGuestExecutor& executor) {
  // A handler runs guest code, which could lead back here; a nested call returns without running
  // further handlers.
  if (firing) return;
  const FlagScope busy(firing);
  for (IopHardTimer& timer : timers) {
    if (!timer.running) continue;
    // When both events are due, the compare handler is the one that runs.
    const bool compareDue = now >= timer.compareEventCycle;
    if (!compareDue && now < timer.overflowEventCycle) continue;
    // Cleared before the handler runs, so nextEventCycle does not report a past event in the
    // meantime.
    timer.compareEventCycle = kIopNever;
    timer.overflowEventCycle = kIopNever;
    const IopTimerHandler handler = compareDue ? timer.compareHandler : timer.overflowHandler;
    const uint32_t result = handler.function == 0 ? 0
                                                  : executor.callFunctionWithBudget(handler.function, handler.argument,
                                                                                    0, 0, 0, handler.gp, kHandlerBudget);
    // The handler may itself have stopped or freed the timer through the exports; its result is
    // then ignored.
    if (!timer.running) continue;
    // Zero ends the timer, and that includes an event with no handler function.
    if (result == 0) {
      stop(timer, now);
      continue;
    }
    // A non-zero result from the compare handler is the next compare value, counted from zero:
    // 1000 on source 1 with prescale 1 fires 1000 cycles from now. After an overflow it just means
    // continue.
    if (compareDue) timer.compare = cut(timer, result);
    timer.counter = 0;
    timer.latchCycle = now;
    if (timer.compareHandler.function != 0) {
      timer.compareEventCycle = eventAt(now, cyclesForTicks(timer, timer.compare));
    }
    // The count has just restarted at zero, so the overflow is a full range away, which 0 ticks
    // expresses.
    if (timer.overflowHandler.function != 0) timer.overflowEventCycle = eventAt(now, cyclesForTicks(timer, 0));
  }
}

void IopTimers::reset() {
  for (size_t index = 0; index < timers.size(); ++index) timers[index] = fixedTimer(index);
  holdModes = 0;
  firing = false;
}

void IopTimers::saveState(std::vector<uint8_t>& out) const {
  IopRecordWriter io(out);
  io.field(kRecordVersion);
  io.field(holdModes);
  // Iterates over copies, because transferTimer needs a mutable reference and this method is
  // const.
  for (IopHardTimer timer : timers) transferTimer(io, timer);
}

bool IopTimers::loadState(const uint8_t* data, size_t size, size_t& cursor) {
  IopRecordReader io(data, size, cursor);
  uint32_t version = 0;
  uint32_t loadedHoldModes = 0;
  if (!io.field(version) || version != kRecordVersion || !io.field(loadedHoldModes)) return false;
  std::array<IopHardTimer, 6> loaded;
  for (IopHardTimer& timer : loaded) {
    // Timers are read into a separate array, so a failure at the sixth leaves the live ones
    // untouched.
    if (!transferTimer(io, timer) || !saneTimer(timer)) return false;
  }
  timers = loaded;
  holdModes = loadedHoldModes;
  // This flag is not part of the record, so a load clears it.
  firing = false;
  cursor = io.position();
  return true;
}

}  // namespace zuno::iop
