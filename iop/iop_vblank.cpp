// The vblank library: the calling thread sleeps until the next blank starts
// or ends, on a fixed period counted from cycle 0.

#include "iop/iop_timers.h"

namespace zuno::iop {

uint64_t nextVblankStart(uint64_t now) { return (now / kIopVblankPeriod + 1) * kIopVblankPeriod; }

uint64_t nextVblankEnd(uint64_t now) {
  const uint64_t end = now / kIopVblankPeriod * kIopVblankPeriod + kIopVblankLength;
  return end > now ? end : end + kIopVblankPeriod;
}

bool IopVblankModule::call(uint16_t exportNumber, IopCpuState& cpu, uint64_t now) {
  switch (exportNumber) {
    case 4:
    case 6:
      threads.delayCurrentUntil(nextVblankStart(now), cpu);
      break;
    case 5:
    case 7:
      threads.delayCurrentUntil(nextVblankEnd(now), cpu);
      break;
    case 8:
    case 9:
      break;
    default:
      return false;
  }
  cpu.gpr[kV0] = 0;
  return true;
}

}  // namespace zuno::iop
