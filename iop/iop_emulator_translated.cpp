// The run loop's translated path: straight runs of guest code go to the code
// translator, bounded by the next due interrupt or timed callback so that
// translated code never runs past an event.

#include <algorithm>

#include "iop/iop_emulator_impl.h"

namespace zuno::iop::detail {

bool IopEmulator::Impl::runTranslated(IopCpuState& cpu, uint64_t begin, uint64_t maxCycles) {
  if (cpu.loadDelayPending || cpu.branchPending) return false;
  if (cpu.pc == kIopThreadExitAddress || cpu.pc == kIopCallReturnAddress) return false;
  if ((cpu.pc & 3) != 0 || (cpu.pc & kIopPhysicalMask) >= kIopRamSize) return false;
  if (interpreter.checkInterrupt(cpu)) return true;
  uint64_t room = maxCycles - (instructionsExecuted - begin);
  if (memory.iCtrl != 0) {
    if (!servicingInterrupts && nextInterruptDue > clock) room = std::min(room, nextInterruptDue - clock);
    if (!servicingCallbacks && nextCallbackDue > clock) room = std::min(room, nextCallbackDue - clock);
  }
  room = std::min<uint64_t>(room, UINT32_MAX);
  if (room == 0) return false;
  const IopJitRun run = jit.run(cpu, static_cast<uint32_t>(room));
  instructionsExecuted += run.cycles;
  clock += run.cycles;
  if (run.exit == IopJitExit::budgetUsed) return true;
  if (run.exit == IopJitExit::noBlock && jit.compileBlock(cpu.pc)) return true;
  // A block that hands over on its last allowed cycle leaves the loop's own
  // checks first, so the interpreter never steps past the budget or an event.
  return run.cycles == room;
}

}  // namespace zuno::iop::detail
