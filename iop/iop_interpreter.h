#pragma once
// The R3000A interpreter: one instruction at a time on an IopCpuState, with
// the load delay slot, the branch delay slot and the COP0 exception model.

#include <cstdint>
#include <optional>

#include "iop/iop_cpu_state.h"
#include "iop/iop_memory.h"

namespace zuno::iop {

enum class IopException : uint32_t {
  interrupt = 0,
  addressLoad = 4,
  addressStore = 5,
  syscall = 8,
  breakpoint = 9,
  reservedInstruction = 10,
  overflow = 12,
};

// Pushes the KU/IE stack, records EPC, Cause and BadVaddr, drops the pending
// load and branch, and continues at the exception vector.
void raiseIopException(IopCpuState& cpu, IopException code, uint32_t pc, bool inDelaySlot,
                       std::optional<uint32_t> badAddress = std::nullopt);

class IopInterpreter {
 public:
  explicit IopInterpreter(IopMemory& memory) : memory(&memory) {}

  // Executes the instruction at pc; false once exitRequested is set.
  bool step(IopCpuState& cpu);
  // Takes a pending controller interrupt when the state accepts one; never
  // while a load or a branch is in its delay slot, so the exception always
  // returns to an instruction boundary.
  bool checkInterrupt(IopCpuState& cpu);

 private:
  IopMemory* memory;
};

}  // namespace zuno::iop
