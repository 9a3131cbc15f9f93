#include "iop/iop_jit_block.h"

#include <cstring>
#include <optional>
#include <vector>

#include "iop/iop_cpu_state.h"
#include "iop/iop_jit_decode.h"
#include "iop/iop_library_registry.h"
#include "iop/iop_memory.h"

namespace zuno::iop {
namespace {

using namespace iop_jit_register;
using enum HostRegister;

constexpr uint32_t kBlockInstructionLimit = 24;
// The bits of a masked address that are set once it lies beyond RAM.
constexpr uint32_t kBeyondRamBits = kIopPhysicalMask & ~(kIopRamSize - 1);

uint32_t readWord(const uint8_t* ram, uint32_t offset) {
  uint32_t word;
  std::memcpy(&word, ram + offset, 4);
  return word;
}

HostAddress stateField(size_t offset) { return {kState, static_cast<int32_t>(offset)}; }
HostAddress gpr(uint32_t reg) { return stateField(offsetof(IopCpuState, gpr) + 4 * reg); }
const HostAddress kHi = stateField(offsetof(IopCpuState, hi));
const HostAddress kLo = stateField(offsetof(IopCpuState, lo));
const HostAddress kPc = stateField(offsetof(IopCpuState, pc));
const HostAddress kLoadDelayRegister = stateField(offsetof(IopCpuState, loadDelayRegister));
const HostAddress kLoadDelayValue = stateField(offsetof(IopCpuState, loadDelayValue));
const HostAddress kLoadDelayPending = stateField(offsetof(IopCpuState, loadDelayPending));
const HostAddress kBranchPending = stateField(offsetof(IopCpuState, branchPending));
const HostAddress kBranchTarget = stateField(offsetof(IopCpuState, branchTarget));
const HostAddress kExceptionTaken = stateField(offsetof(IopCpuState, exceptionTaken));

// A taken-or-not that the operands decide alone: BEQ and BNE of a register
// with itself, the zero branches of register 0.
std::optional<bool> knownOutcome(const IopJitInstruction& branch) {
  const auto condition = static_cast<HostCondition>(branch.operation);
  if (branch.form == IopJitForm::branchCompare && branch.rs == branch.rt) return condition == HostCondition::equal;
  if (branch.form == IopJitForm::branchZero && branch.rs == 0) {
    return condition == HostCondition::lessOrEqual || condition == HostCondition::greaterOrEqual;
  }
  return std::nullopt;
}

// Writes one block. The guest state is read and written in place; the
// translator tracks at translation time which register a pending load
// targets, so only its value (kPendingLoad) is carried in the host.
class BlockWriter {
 public:
  BlockWriter(IopJitEmitter& emitter, const uint8_t* ram) : emitter(emitter), ram(ram) {}

  uint32_t write(uint32_t pc) {
    uint32_t current = pc;
    for (uint32_t count = 0;;) {
      const uint32_t offset = current & kIopPhysicalMask;
      if (offset > kIopRamSize - 4 || isIopImportStub(ram, offset)) break;
      const IopJitInstruction decoded = decodeIopJitInstruction(readWord(ram, offset));
      if (isIopJitBranchForm(decoded.form)) {
        dependsUpTo(offset + 8);
        branch(decoded, current);
        return finish();
      }
      if (decoded.form == IopJitForm::none) break;
      instruction(decoded, current);
      dependsUpTo(offset + 4);
      current += 4;
      if (++count == kBlockInstructionLimit) break;
    }
    endBlock(current);
    return finish();
  }

 private:
  // Where a side exit leaves and what it restores: the budget (spent, or
  // the cycle just taken given back), the pending branch and load, and pc.
  struct SideExit {
    size_t patch;
    uint32_t pc;
    uint32_t pendingRegister;
    bool budgetUsed;
    bool inDelaySlot;
  };

  void dependsUpTo(uint32_t offset) { end = offset < kIopRamSize ? offset : kIopRamSize; }

  uint32_t finish() {
    for (const SideExit& exit : exits) writeSideExit(exit);
    return end;
  }

  void writeSideExit(const SideExit& exit) {
    emitter.patch(exit.patch, emitter.cursor());
    if (exit.budgetUsed) {
      emitter.alu(HostAlu::bitXor, kBudget, kBudget);
    } else {
      emitter.increment(kBudget);
    }
    if (exit.inDelaySlot) emitter.storeImmediate(kBranchPending, 1, 1);
    savePendingLoad(exit.pendingRegister);
    emitter.storeImmediate(kPc, exit.pc);
    emitter.jumpTo(exit.budgetUsed ? kIopJitBudgetExitStub : kIopJitInterpretStub);
  }

  // The instruction at pc never runs when the budget is spent.
  void checkBudget(uint32_t pc) {
    emitter.decrement(kBudget);
    exits.push_back({emitter.jumpIf(HostCondition::sign), pc, pending, true, inTakenDelaySlot});
    if (!exceptionFlagCleared) {
      // No translated instruction raises one.
      emitter.storeImmediate(kExceptionTaken, 0, 1);
      exceptionFlagCleared = true;
    }
  }

  // The interpreter performs the instruction at pc instead.
  void refundWhen(HostCondition condition, uint32_t pc) {
    exits.push_back({emitter.jumpIf(condition), pc, pending, false, inTakenDelaySlot});
  }

  void savePendingLoad(uint32_t reg) {
    if (reg == 0) return;
    emitter.storeImmediate(kLoadDelayPending, 1, 1);
    emitter.storeImmediate(kLoadDelayRegister, reg);
    emitter.store(kLoadDelayValue, kPendingLoad);
  }

  // The pending load lands unless the instruction wrote its register itself.
  void commitPendingLoad(uint32_t written) {
    if (pending != 0 && pending != written) emitter.store(gpr(pending), kPendingLoad);
    pending = 0;
  }

  void readRegister(HostRegister to, uint32_t reg) {
    if (reg == 0) return emitter.alu(HostAlu::bitXor, to, to);
    emitter.load(to, gpr(reg));
  }

  // value = value op register
  void combine(HostAlu operation, HostRegister value, uint32_t reg) {
    if (reg == 0) return emitter.aluImmediate(operation, value, 0);
    emitter.alu(operation, value, gpr(reg));
  }

  void instruction(const IopJitInstruction& decoded, uint32_t pc) {
    checkBudget(pc);
    if (decoded.form == IopJitForm::load) return load(decoded, pc);
    if (decoded.form == IopJitForm::store) {
      store(decoded, pc);
      return commitPendingLoad(0);
    }
    commitPendingLoad(arithmetic(decoded));
  }

  // Answers the register written, 0 for none.
  uint32_t arithmetic(const IopJitInstruction& in) {
    switch (in.form) {
      case IopJitForm::moveToHi:
      case IopJitForm::moveToLo:
        readRegister(rax, in.rs);
        emitter.store(in.form == IopJitForm::moveToHi ? kHi : kLo, rax);
        return 0;
      case IopJitForm::multiply:
        multiply(in);
        return 0;
      case IopJitForm::divide:
        divide(in);
        return 0;
      case IopJitForm::aluImmediate:
      case IopJitForm::setLessImmediate:
      case IopJitForm::loadUpper:
        return in.rt == 0 ? 0 : immediateResult(in);
      default:
        return in.rd == 0 ? 0 : registerResult(in);
    }
  }

  uint32_t registerResult(const IopJitInstruction& in) {
    switch (in.form) {
      case IopJitForm::shiftImmediate:
        readRegister(rax, in.rt);
        emitter.shift(static_cast<HostShift>(in.operation), rax, static_cast<uint8_t>(in.sa));
        break;
      case IopJitForm::shiftVariable:
        readRegister(rcx, in.rs);
        readRegister(rax, in.rt);
        emitter.shiftByCl(static_cast<HostShift>(in.operation), rax);
        break;
      case IopJitForm::moveFromHi:
      case IopJitForm::moveFromLo:
        emitter.load(rax, in.form == IopJitForm::moveFromHi ? kHi : kLo);
        break;
      case IopJitForm::aluRegister:
        readRegister(rax, in.rs);
        combine(static_cast<HostAlu>(in.operation), rax, in.rt);
        break;
      case IopJitForm::norRegister:
        readRegister(rax, in.rs);
        combine(HostAlu::bitOr, rax, in.rt);
        emitter.unary(HostUnary::bitNot, rax);
        break;
      default:  // setLessRegister
        readRegister(rax, in.rs);
        combine(HostAlu::compare, rax, in.rt);
        setFromComparison(in.isSigned);
        break;
    }
    emitter.store(gpr(in.rd), rax);
    return in.rd;
  }

  uint32_t immediateResult(const IopJitInstruction& in) {
    if (in.form == IopJitForm::loadUpper) {
      emitter.storeImmediate(gpr(in.rt), in.immediate << 16);
      return in.rt;
    }
    const auto operation = static_cast<HostAlu>(in.operation);
    if (in.form == IopJitForm::aluImmediate && in.rs == 0) {
      emitter.storeImmediate(gpr(in.rt), operation == HostAlu::bitAnd ? 0 : in.immediate);
      return in.rt;
    }
    readRegister(rax, in.rs);
    if (in.form == IopJitForm::aluImmediate) {
      emitter.aluImmediate(operation, rax, static_cast<int32_t>(in.immediate));
    } else {
      emitter.aluImmediate(HostAlu::compare, rax, static_cast<int32_t>(in.immediate));
      setFromComparison(in.isSigned);
    }
    emitter.store(gpr(in.rt), rax);
    return in.rt;
  }

  // eax = 1 when the comparison found the first operand below the second.
  void setFromComparison(bool isSigned) {
    emitter.setCondition(isSigned ? HostCondition::less : HostCondition::carry, rax);
    emitter.zeroExtendByte(rax, rax);
  }

  void multiply(const IopJitInstruction& in) {
    if (in.rs == 0 || in.rt == 0) {
      emitter.storeImmediate(kLo, 0);
      emitter.storeImmediate(kHi, 0);
      return;
    }
    emitter.load(rax, gpr(in.rs));
    emitter.unary(in.isSigned ? HostUnary::multiplySigned : HostUnary::multiply, gpr(in.rt));
    emitter.store(kLo, rax);
    emitter.store(kHi, rdx);
  }

  // A zero divisor gives the interpreter's fixed answers; the one signed
  // overflow, 0x80000000 / -1, is exact as a 64-bit division.
  void divide(const IopJitInstruction& in) {
    readRegister(rax, in.rs);
    readRegister(rcx, in.rt);
    emitter.aluImmediate(HostAlu::compare, rcx, 0);
    const size_t toZeroDivisor = emitter.jumpIf(HostCondition::equal);
    if (in.isSigned) {
      emitter.signExtend64(rax, rax);
      emitter.signExtend64(rcx, rcx);
      emitter.signExtendRaxIntoRdx();
      emitter.unary64(HostUnary::divideSigned, rcx);
    } else {
      emitter.alu(HostAlu::bitXor, rdx, rdx);
      emitter.unary(HostUnary::divide, rcx);
    }
    emitter.store(kLo, rax);
    emitter.store(kHi, rdx);
    const size_t toDone = emitter.jump();
    emitter.patch(toZeroDivisor, emitter.cursor());
    emitter.store(kHi, rax);
    if (in.isSigned) {
      // lo = 1 for a negative dividend, else -1.
      emitter.shift(HostShift::rightArithmetic, rax, 31);
      emitter.aluImmediate(HostAlu::bitOr, rax, 1);
      emitter.unary(HostUnary::negate, rax);
      emitter.store(kLo, rax);
    } else {
      emitter.storeImmediate(kLo, 0xFFFFFFFF);
    }
    emitter.patch(toDone, emitter.cursor());
  }

  // ecx = the RAM offset of rs + immediate; unaligned and beyond-RAM
  // addresses are the interpreter's (its exception, its device access).
  void ramAddress(const IopJitInstruction& in, uint32_t pc) {
    readRegister(rcx, in.rs);
    if (in.immediate != 0) emitter.aluImmediate(HostAlu::add, rcx, static_cast<int32_t>(in.immediate));
    emitter.aluImmediate(HostAlu::bitAnd, rcx, static_cast<int32_t>(kIopPhysicalMask));
    emitter.testImmediate(rcx, kBeyondRamBits | (in.width - 1u));
    refundWhen(HostCondition::notEqual, pc);
  }

  void load(const IopJitInstruction& in, uint32_t pc) {
    ramAddress(in, pc);
    if (in.rt != 0) emitter.loadExtended(rax, HostAddress(kRam, rcx), in.width, in.isSigned);
    commitPendingLoad(0);
    if (in.rt == 0) return;
    emitter.move(kPendingLoad, rax);
    pending = in.rt;
  }

  // The RAM store rule: a store into a page that holds translated code is
  // the interpreter's, which discards the translations.
  void store(const IopJitInstruction& in, uint32_t pc) {
    ramAddress(in, pc);
    emitter.move(rdx, rcx);
    emitter.shift(HostShift::rightLogical, rdx, kIopCodePageShift + 6);
    emitter.load64(rdx, HostAddress(kCodePages, rdx, 8));
    emitter.move(rax, rcx);
    emitter.shift(HostShift::rightLogical, rax, kIopCodePageShift);
    emitter.bitTest64(rdx, rax);
    refundWhen(HostCondition::carry, pc);
    readRegister(rax, in.rt);
    emitter.store(HostAddress(kRam, rcx), rax, in.width);
    emitter.storeImmediate(HostAddress(kShadow, rcx), 0x01010101u >> (8 * (4 - in.width)), in.width);
  }

  // The branch, then its delay slot on the taken and the not-taken path.
  void branch(const IopJitInstruction& in, uint32_t pc) {
    checkBudget(pc);
    uint32_t link = 0;
    if (in.links) {
      link = in.form == IopJitForm::jumpRegister && in.rd != 0 ? in.rd : kRa;
      emitter.storeImmediate(gpr(link), pc + 8);
    }
    if (in.form == IopJitForm::jump) {
      commitPendingLoad(link);
      return takenPath(pc, ((pc + 4) & 0xF0000000u) | in.jumpIndex << 2);
    }
    if (in.form == IopJitForm::jumpRegister) {
      readRegister(rax, in.rs);
      emitter.store(kBranchTarget, rax);
      commitPendingLoad(link);
      return takenPath(pc, std::nullopt);
    }
    const uint32_t target = pc + 4 + (in.immediate << 2);
    if (const std::optional<bool> taken = knownOutcome(in)) {
      commitPendingLoad(link);
      return *taken ? takenPath(pc, target) : notTakenPath(pc);
    }
    readRegister(rax, in.rs);
    if (in.form == IopJitForm::branchCompare) {
      combine(HostAlu::compare, rax, in.rt);
    } else {
      emitter.aluImmediate(HostAlu::compare, rax, 0);
    }
    // A plain store: the flags survive it.
    commitPendingLoad(link);
    const size_t toTaken = emitter.jumpIf(static_cast<HostCondition>(in.operation));
    notTakenPath(pc);
    emitter.patch(toTaken, emitter.cursor());
    // Both paths start right after the branch, where no load is pending.
    pending = 0;
    takenPath(pc, target);
  }

  std::optional<IopJitInstruction> translatableAt(uint32_t pc) const {
    const uint32_t offset = pc & kIopPhysicalMask;
    if (offset > kIopRamSize - 4) return std::nullopt;
    const IopJitInstruction decoded = decodeIopJitInstruction(readWord(ram, offset));
    if (decoded.form == IopJitForm::none || isIopJitBranchForm(decoded.form)) return std::nullopt;
    return decoded;
  }

  // target is empty for JR and JALR, whose target the state holds already.
  void takenPath(uint32_t pc, std::optional<uint32_t> target) {
    if (target) emitter.storeImmediate(kBranchTarget, *target);
    const uint32_t slot = pc + 4;
    const std::optional<IopJitInstruction> delaySlot = translatableAt(slot);
    if (!delaySlot) {
      emitter.storeImmediate(kBranchPending, 1, 1);
      emitter.storeImmediate(kPc, slot);
      return emitter.jumpTo(kIopJitInterpretStub);
    }
    inTakenDelaySlot = true;
    instruction(*delaySlot, slot);
    inTakenDelaySlot = false;
    if (target) {
      emitter.storeImmediate(kPc, *target);
    } else {
      emitter.load(rax, kBranchTarget);
      emitter.store(kPc, rax);
    }
    leave(pending != 0 ? kIopJitInterpretStub : kIopJitDispatchStub);
  }

  // Not taken, the delay slot is an ordinary instruction, as the interpreter
  // runs it.
  void notTakenPath(uint32_t pc) {
    const uint32_t slot = pc + 4;
    const std::optional<IopJitInstruction> delaySlot = translatableAt(slot);
    if (!delaySlot) return endBlock(slot);
    instruction(*delaySlot, slot);
    endBlock(slot + 4);
  }

  void endBlock(uint32_t nextPc) {
    emitter.storeImmediate(kPc, nextPc);
    leave(pending == 0 && canStartIopBlock(ram, nextPc) ? kIopJitDispatchStub : kIopJitInterpretStub);
  }

  void leave(size_t stub) {
    savePendingLoad(pending);
    emitter.jumpTo(stub);
  }

  IopJitEmitter& emitter;
  const uint8_t* ram;
  uint32_t pending = 0;  // the register the load in its delay slot targets
  bool inTakenDelaySlot = false;
  bool exceptionFlagCleared = false;
  uint32_t end = 0;
  std::vector<SideExit> exits;
};

}  // namespace

bool isIopImportStub(const uint8_t* ram, uint32_t offset) {
  if (offset > kIopRamSize - 8) return false;
  return readWord(ram, offset) == kImportStubReturn &&
         (readWord(ram, offset + 4) & kImportStubExportMask) == kImportStubExport;
}

bool canStartIopBlock(const uint8_t* ram, uint32_t pc) {
  const uint32_t offset = pc & kIopPhysicalMask;
  if ((pc & 3) != 0 || offset > kIopRamSize - 4 || isIopImportStub(ram, offset)) return false;
  return decodeIopJitInstruction(readWord(ram, offset)).form != IopJitForm::none;
}

uint32_t translateIopBlock(IopJitEmitter& emitter, const uint8_t* ram, uint32_t pc) {
  return BlockWriter(emitter, ram).write(pc);
}

}  // namespace zuno::iop
