#pragma once
// The six IOP root counters as the kernel's timer manager offers them, and
// the vertical-blank waits. Counts are computed from the IOP clock: a timer
// keeps the count it had at a latch cycle and derives its present count from
// the cycles since.

#include <array>
#include <cstdint>
#include <vector>

#include "iop/iop_cpu_state.h"
#include "iop/iop_guest_executor.h"
#include "iop/iop_thread_manager.h"

namespace zuno::iop {

struct IopTimerHandler {
  uint32_t function = 0;
  uint32_t argument = 0;
  uint32_t gp = 0;
};

struct IopHardTimer {
  uint32_t registerAddress = 0;  // the counter's register block: only the id is made of it
  uint8_t sourceMask = 0;        // the clock sources the counter accepts
  uint8_t width = 16;
  uint16_t maxPrescale = 1;
  uint8_t interruptCode = 0;
  uint8_t useCount = 0;
  uint32_t source = 1;
  uint32_t prescale = 1;
  uint32_t mode = 0;
  uint32_t status = 0;   // mode | 0x80000000 while started, 0 when stopped
  uint32_t counter = 0;  // the count at latchCycle
  uint32_t compare = 0;
  uint64_t latchCycle = 0;
  uint64_t compareEventCycle = kIopNever;
  uint64_t overflowEventCycle = kIopNever;
  bool setUp = false;
  bool running = false;
  IopTimerHandler compareHandler;
  IopTimerHandler overflowHandler;
};

class IopTimers {
 public:
  IopTimers() { reset(); }

  // The timrman exports at the given cycle.
  bool call(uint16_t exportNumber, IopCpuState& cpu, uint64_t now);
  // The earliest compare or overflow event; kIopNever when none.
  uint64_t nextEventCycle() const;
  // Runs the handlers that are due; a handler's nonzero result restarts its
  // timer, 0 stops it.
  void fire(uint64_t now, detail::IopGuestExecutor& executor);

  void reset();
  void saveState(std::vector<uint8_t>& out) const;
  // Replaces every record only when the whole block reads and holds sane
  // widths and prescales.
  bool loadState(const uint8_t* data, size_t size, size_t& cursor);

  const IopHardTimer& timer(size_t index) const { return timers[index]; }

 private:
  IopHardTimer* find(uint32_t id);
  int32_t allocate(uint32_t source, uint32_t width, uint32_t prescale, uint64_t now);
  int32_t share(uint32_t source, uint32_t width, uint32_t mode, uint32_t modeMask);
  int32_t callOnTimer(uint16_t exportNumber, IopHardTimer& timer, const IopCpuState& cpu, uint64_t now);

  std::array<IopHardTimer, 6> timers;
  uint32_t holdModes = 0;
  bool firing = false;
};

// The vblank library: waits of the calling thread for the start or the end
// of the next vertical blank.
class IopVblankModule {
 public:
  explicit IopVblankModule(IopThreadManager& threads) : threads(threads) {}
  bool call(uint16_t exportNumber, IopCpuState& cpu, uint64_t now);

 private:
  IopThreadManager& threads;
};

inline constexpr uint64_t kIopVblankPeriod = 615014;
inline constexpr uint64_t kIopVblankLength = 38438;

// The first blank start after now, and the first blank end after now.
uint64_t nextVblankStart(uint64_t now);
uint64_t nextVblankEnd(uint64_t now);

}  // namespace zuno::iop
