#pragma once

#include <cstdint>
#include <vector>

#include "tools/recompiler/function_analysis.h"
#include "tools/recompiler/instruction.h"

namespace recompiler {

// Where the target of a branch or jump lies, as the walker decides it.
enum class TargetPlacement : uint8_t {
  InsideForward,   // a later address of the same function
  InsideBackward,  // the same or an earlier address: the budget is checked
  Outside,         // anywhere else
  FunctionEntry,   // the entry address of another function (J: direct call)
  Register,        // JR/JALR: known only at run time
};

// One branch or jump with its delay slot, resolved by the walker.
struct ControlSite {
  const Instruction& branch;
  uint32_t address;
  const Instruction& delaySlot;
  uint32_t target;  // unused for Register placement
  TargetPlacement placement;
  const std::vector<uint32_t>* jumpTableCases;  // resolved JR: its case addresses; else null
  uint32_t targetFunction;  // FunctionEntry: the address naming the host function to call
};

// Emission of one entry reached at a delay slot (every-instruction form):
// the delay-slot instruction alone, then the code after it.
struct DelaySlotEntry {
  const Instruction& delaySlot;
  uint32_t branchAddress;
};

// What the walker asks of a back end; the C++ emitter is the one in use.
class CodeEmitter {
 public:
  virtual ~CodeEmitter() = default;

  // delaySlotEntries: the addresses, sorted, that are delay slots of this
  // function's branches and are entered or branched to from elsewhere.
  virtual void beginFunction(const GuestFunctionPlan& function, const std::vector<uint32_t>& delaySlotEntries) = 0;
  virtual void label(uint32_t address) = 0;
  virtual void instruction(const Instruction& instruction, uint32_t address) = 0;
  virtual void controlTransfer(const ControlSite& site) = 0;
  virtual void delaySlotEntry(const DelaySlotEntry& entry) = 0;
  // Control ran past the last instruction: continue at address.
  virtual void endFunction(uint32_t address) = 0;
};

}  // namespace recompiler
