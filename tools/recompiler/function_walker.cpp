/*
 * Turns one guest function into an ordered series of CodeEmitter calls, in two passes over its
 * words. layOut first finds the delay slots and the addresses that need a label; walkFunction then
 * emits labels, plain instructions and control transfers. Both passes must step alike, 4 bytes for
 * a plain instruction and 8 for a transfer with its delay slot, or a label could fall on an
 * address the second pass never stops at.
 */
#include "tools/recompiler/function_walker.h"

#include <algorithm>
#include <set>

namespace recompiler {

namespace {

Instruction decodeAt(const ProgramImage& image, uint32_t address) {
  return decodeInstruction(image.readWord(address).value_or(0), address);
}

// JR and JALR take their target from a register, so they give no value here.
std::optional<uint32_t> staticTarget(const Instruction& instruction, uint32_t address) {
  switch (instruction.control()) {
    case Control::Branch:
    case Control::BranchLink:
      return instruction.branchTarget(address);
    case Control::Jump:
    case Control::JumpLink:
      return instruction.jumpTarget(address);
    default:
      return std::nullopt;
  }
}

// The transfers that go to a label when their target lies in the function:
// branches, J and the linking branches, which write ra either way (BAL to a
// local label is how code takes its own address). JAL is always a call.
bool jumpsLocally(Control control) {
  return control == Control::Branch || control == Control::BranchLink || control == Control::Jump;
}

// The layout of a function: which addresses are delay slots of its
// branches, and which need a label.
struct FunctionLayout {
  std::set<uint32_t> delaySlots;
  std::set<uint32_t> labels;
  std::set<uint32_t> delaySlotLabels;
};

FunctionLayout layOut(const ProgramImage& image, const GuestFunctionPlan& function) {
  FunctionLayout layout;
  // The start is reached by falling into the body; it needs a label only as
  // a branch target.
  std::set<uint32_t> wanted(function.entryPoints.begin(), function.entryPoints.end());
  wanted.erase(function.start);
  uint32_t address = function.start;
  while (address < function.end) {
    const Instruction instruction = decodeAt(image, address);
    if (!instruction.isControlTransfer()) {
      address += 4;
      continue;
    }
    // When the transfer is the function's last word, this slot lies past the function's end.
    layout.delaySlots.insert(address + 4);
    const std::optional<uint32_t> target = staticTarget(instruction, address);
    if (target && jumpsLocally(instruction.control()) && function.contains(*target)) {
      wanted.insert(*target);
    }
    const auto table = function.jumpTables.find(address);
    if (table != function.jumpTables.end()) {
      wanted.insert(table->second.begin(), table->second.end());
    }
    // Stepping over the slot keeps a jump that stands in a delay slot from being laid out as a
    // transfer of its own.
    address += 8;
  }
  for (uint32_t wantedAddress : wanted) {
    // The walk never stops at a delay slot, so a wanted slot gets a separate entry, and the word
    // after it a label to continue at. With a branch at 0x1000 and 0x1004 wanted, 0x1004 goes to
    // delaySlotLabels and 0x1008 to labels.
    if (layout.delaySlots.count(wantedAddress) != 0 && function.contains(wantedAddress)) {
      layout.delaySlotLabels.insert(wantedAddress);
      layout.labels.insert(wantedAddress + 4);
    } else {
      layout.labels.insert(wantedAddress);
    }
  }
  return layout;
}

// The local test comes first, so J to the function's own start is a backward jump and not a tail
// call. JAL fails both tests and is Outside even when its target lies in this function.
TargetPlacement placeTarget(const ProgramAnalysis& analysis, const GuestFunctionPlan& function,
                            const Instruction& instruction, uint32_t address) {
  const std::optional<uint32_t> target = staticTarget(instruction, address);
  if (!target) {
    return TargetPlacement::Register;
  }
  const Control control = instruction.control();
  if (jumpsLocally(control) && function.contains(*target)) {
    // A branch to itself is classed as backward.
    return *target > address ? TargetPlacement::InsideForward : TargetPlacement::InsideBackward;
  }
  if (control == Control::Jump && analysis.directTailCalls && analysis.hostFunctionAt(*target)) {
    return TargetPlacement::FunctionEntry;
  }
  return TargetPlacement::Outside;
}

}  // namespace

void walkFunction(const ProgramImage& image, const ProgramAnalysis& analysis, const GuestFunctionPlan& function,
                  CodeEmitter& emitter) {
  const FunctionLayout layout = layOut(image, function);
  emitter.beginFunction(function, {layout.delaySlotLabels.begin(), layout.delaySlotLabels.end()});
  uint32_t address = function.start;
  while (address < function.end) {
    if (layout.labels.count(address) != 0) {
      emitter.label(address);
    }
    const Instruction instruction = decodeAt(image, address);
    if (!instruction.isControlTransfer()) {
      emitter.instruction(instruction, address);
      address += 4;
      continue;
    }
    const Instruction delaySlot = decodeAt(image, address + 4);
    const TargetPlacement placement = placeTarget(analysis, function, instruction, address);
    const auto table = function.jumpTables.find(address);
    // Register jumps get 0 here; their placement, Register, is what tells them apart.
    const uint32_t target = staticTarget(instruction, address).value_or(0);
    // The table pointer refers into function.jumpTables and is null without a resolved table. The
    // last field falls back to the target itself when no host function is registered there.
    const ControlSite site{instruction,
                           address,
                           delaySlot,
                           target,
                           placement,
                           table != function.jumpTables.end() ? &table->second : nullptr,
                           analysis.hostFunctionAt(target).value_or(target)};
    emitter.controlTransfer(site);
    if (layout.delaySlotLabels.count(address + 4) != 0) {
      emitter.delaySlotEntry({delaySlot, address});
    }
    address += 8;
  }
  // A wanted delay slot in the last word puts its continuation label at the end: in 0x1000-0x1010
  // with a jump at 0x1008, the label 0x1010 is reached only here.
  if (layout.labels.count(address) != 0) {
    emitter.label(address);
  }
  // The address passed can lie one word past function.end, when the last word is a transfer whose
  // slot follows the function.
  emitter.endFunction(address);
}

}  // namespace recompiler
