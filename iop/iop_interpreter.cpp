/*
 * Executes guest instructions one at a time and takes interrupts between them. A step fetches a
 * word, lets a short-lived executor decode and run it, then commits the delayed load and the next
 * pc. Direct register writes happen at once, while loads and taken branches are only recorded,
 * because on this processor both act one instruction late. The pending load and branch live in the
 * processor state between steps, so anything else that runs guest code must respect them.
 * Exceptions set the new pc themselves and bypass the commit.
 */
#include "iop/iop_interpreter.h"

#include <cstring>

namespace zuno::iop {
namespace {

constexpr uint32_t kStatusInterruptEnable = 1u << 0;
constexpr uint32_t kStatusKernelUser = 1u << 1;
constexpr uint32_t kStatusBootVectors = 1u << 22;
constexpr uint32_t kCauseBranchDelay = 1u << 31;
constexpr uint32_t kCauseInterruptLine = 1u << 10;
constexpr uint32_t kBootExceptionVector = 0xBFC00180;
constexpr uint32_t kExceptionVector = 0x80000080;

// What one instruction did, committed after it unless it raised an exception.
struct Effect {
  // Lets the commit see that this instruction overwrote the register an earlier load was about to
  // fill.
  uint32_t written = 0;  // register written directly; 0 for none
  bool isLoad = false;
  uint32_t loadRegister = 0;
  uint32_t loadValue = 0;
  bool taken = false;
  uint32_t target = 0;
};

struct Fields {
  explicit Fields(uint32_t word)
      : op(word >> 26),
        rs(word >> 21 & 31),
        rt(word >> 16 & 31),
        rd(word >> 11 & 31),
        sa(word >> 6 & 31),
        funct(word & 63),
        immediate(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFF)))),
        unsignedImmediate(word & 0xFFFF),
        jumpIndex(word & 0x03FFFFFF) {}
  uint32_t op, rs, rt, rd, sa, funct, immediate, unsignedImmediate, jumpIndex;
};

// Overflow means both operands share a sign that the sum lacks. For 0x7FFFFFFF + 1 the sum is
// 0x80000000, which differs from both in the top bit.
bool addOverflows(uint32_t a, uint32_t b, uint32_t sum) { return ((a ^ sum) & (b ^ sum) & 0x80000000u) != 0; }
bool subtractOverflows(uint32_t a, uint32_t b, uint32_t difference) {
  // A difference can overflow only when the operands' signs differ, and then its sign departs from
  // a's: 0x80000000 - 1 gives 0x7FFFFFFF.
  return ((a ^ b) & (a ^ difference) & 0x80000000u) != 0;
}

uint32_t shiftRightArithmetic(uint32_t value, uint32_t amount) {
  // The signed cast copies the sign bit downwards: 0x80000000 by 4 gives 0xF8000000. The amount
  // must stay below 32, which callers ensure with a five-bit field or a mask.
  return static_cast<uint32_t>(static_cast<int32_t>(value) >> amount);
}

void divideSigned(IopCpuState& cpu, uint32_t dividend, uint32_t divisor) {
  const auto signedDividend = static_cast<int32_t>(dividend);
  // Division by zero raises no exception: the quotient is 1 for a negative dividend and all ones
  // otherwise, and the remainder is the dividend.
  if (divisor == 0) {
    cpu.lo = signedDividend < 0 ? 1 : 0xFFFFFFFF;
    cpu.hi = dividend;
  } else if (dividend == 0x80000000u && divisor == 0xFFFFFFFFu) {
    // The true quotient, 2^31, does not fit in a signed word, and the C++ division would be
    // undefined, so the result is set by hand.
    cpu.lo = 0x80000000u;
    cpu.hi = 0;
  } else {
    // C++ truncates towards zero and gives the remainder the dividend's sign: -7 by 2 leaves lo at
    // -3 and hi at -1.
    cpu.lo = static_cast<uint32_t>(signedDividend / static_cast<int32_t>(divisor));
    cpu.hi = static_cast<uint32_t>(signedDividend % static_cast<int32_t>(divisor));
  }
}

void divideUnsigned(IopCpuState& cpu, uint32_t dividend, uint32_t divisor) {
  cpu.lo = divisor == 0 ? 0xFFFFFFFF : dividend / divisor;
  cpu.hi = divisor == 0 ? dividend : dividend % divisor;
}

uint32_t mergeLeft(uint32_t registerValue, uint32_t word, uint32_t k) {
  // k is the address's low two bits; the word's low k + 1 bytes go to the top of the register.
  // With register 0xAABBCCDD, word 0x11223344 and k = 1 the result is 0x3344CCDD.
  return k == 3 ? word : (registerValue & (0x00FFFFFFu >> k * 8)) | word << (24 - k * 8);
}
uint32_t mergeRight(uint32_t registerValue, uint32_t word, uint32_t k) {
  // The counterpart fills the register from the bottom with the word's upper 4 - k bytes. The same
  // values give 0xAA112233.
  return k == 0 ? word : (registerValue & (0xFFFFFF00u << (24 - k * 8))) | word >> k * 8;
}
uint32_t storeLeft(uint32_t word, uint32_t registerValue, uint32_t k) {
  // Puts the register's top k + 1 bytes at the bottom of the memory word: word 0x11223344,
  // register 0xAABBCCDD and k = 1 give 0x1122AABB.
  return k == 3 ? registerValue : (word & (0xFFFFFF00u << k * 8)) | registerValue >> (24 - k * 8);
}
uint32_t storeRight(uint32_t word, uint32_t registerValue, uint32_t k) {
  // Puts the register's low 4 - k bytes at the top of the memory word and keeps the k bytes below:
  // the same values give 0xBBCCDD44.
  return k == 0 ? registerValue : (word & (0x00FFFFFFu >> (24 - k * 8))) | registerValue << k * 8;
}

// One instruction's execution; every RAM path is inline, the rest goes
// through the bus.
class Executor {
 public:
  // Serves a single instruction, since the recorded effect is never reset. The pc is that
  // instruction's own address, from which branch targets, links and exception addresses are
  // computed.
  Executor(IopMemory& memory, IopCpuState& cpu, uint32_t pc, bool inDelaySlot)
      : memory(memory), cpu(cpu), pc(pc), inDelaySlot(inDelaySlot) {}

  Effect run(uint32_t word) {
    const Fields f(word);
    switch (f.op) {
      case 0x00:
        special(f);
        break;
      case 0x01:
        regimm(f);
        break;
      case 0x02:
        jump(f, false);
        break;
      case 0x03:
        jump(f, true);
        break;
      case 0x04:
        branch(f, cpu.gpr[f.rs] == cpu.gpr[f.rt]);
        break;
      case 0x05:
        branch(f, cpu.gpr[f.rs] != cpu.gpr[f.rt]);
        break;
      case 0x06:
        branch(f, static_cast<int32_t>(cpu.gpr[f.rs]) <= 0);
        break;
      case 0x07:
        branch(f, static_cast<int32_t>(cpu.gpr[f.rs]) > 0);
        break;
      case 0x08: {
        const uint32_t sum = cpu.gpr[f.rs] + f.immediate;
        // The check comes before the write, so an overflowing add leaves its destination register
        // unchanged.
        if (addOverflows(cpu.gpr[f.rs], f.immediate, sum)) return raise(IopException::overflow);
        write(f.rt, sum);
        break;
      }
      case 0x09:
        write(f.rt, cpu.gpr[f.rs] + f.immediate);
        break;
      case 0x0A:
        write(f.rt, static_cast<int32_t>(cpu.gpr[f.rs]) < static_cast<int32_t>(f.immediate) ? 1 : 0);
        break;
      case 0x0B:
        // The immediate is sign-extended first and then compared unsigned, so 0xFFFF stands for
        // 0xFFFFFFFF and not 65535.
        write(f.rt, cpu.gpr[f.rs] < f.immediate ? 1 : 0);
        break;
      case 0x0C:
        write(f.rt, cpu.gpr[f.rs] & f.unsignedImmediate);
        break;
      case 0x0D:
        write(f.rt, cpu.gpr[f.rs] | f.unsignedImmediate);
        break;
      case 0x0E:
        write(f.rt, cpu.gpr[f.rs] ^ f.unsignedImmediate);
        break;
      case 0x0F:
        write(f.rt, f.unsignedImmediate << 16);
        break;
      case 0x10:
        cop0(f);
        break;
      case 0x20:
      case 0x21:
      case 0x22:
      case 0x23:
      case 0x24:
      case 0x25:
      case 0x26:
        load(f);
        break;
      case 0x28:
      case 0x29:
      case 0x2A:
      case 0x2B:
      case 0x2E:
        store(f);
        break;
      default:
        return raise(IopException::reservedInstruction);
    }
    return effect;
  }

 private:
  void write(uint32_t reg, uint32_t value) {
    // Register 0 may be written here too; step sets it back to zero before the next instruction
    // can read it.
    cpu.gpr[reg] = value;
    effect.written = reg;
  }

  void take(uint32_t target) {
    // Only records the target; step lets the following instruction run before pc moves there.
    effect.taken = true;
    effect.target = target;
  }

  Effect raise(IopException code, std::optional<uint32_t> badAddress = std::nullopt) {
    raiseIopException(cpu, code, pc, inDelaySlot, badAddress);
    return effect;
  }

  void jump(const Fields& f, bool link) {
    // The link skips the delay slot: a call at 0x1000 returns to 0x1008.
    if (link) write(kRa, pc + 8);
    // The upper four bits come from the delay slot's address, so a jump stays in its 256 MiB
    // region. At 0x80001000 an index of 0x800 leads to 0x80002000.
    take(((pc + 4) & 0xF0000000u) | f.jumpIndex << 2);
  }

  void branch(const Fields& f, bool condition) {
    // The offset counts words from the delay slot, so an immediate of 0xFFFF, or -1, branches back
    // to the branch itself.
    if (condition) take(pc + 4 + (f.immediate << 2));
  }

  void special(const Fields& f) {
    const uint32_t s = cpu.gpr[f.rs];
    const uint32_t t = cpu.gpr[f.rt];
    switch (f.funct) {
      case 0x00:
        return write(f.rd, t << f.sa);
      case 0x02:
        return write(f.rd, t >> f.sa);
      case 0x03:
        return write(f.rd, shiftRightArithmetic(t, f.sa));
      case 0x04:
        // Variable shifts use the low five bits of the register, so 33 shifts by 1; an unmasked
        // count of 32 or more would be undefined in C++.
        return write(f.rd, t << (s & 31));
      case 0x06:
        return write(f.rd, t >> (s & 31));
      case 0x07:
        return write(f.rd, shiftRightArithmetic(t, s & 31));
      case 0x08:
        return take(s);
      case 0x09: {
        write(f.rd == 0 ? kRa : f.rd, pc + 8);
        return take(cpu.gpr[f.rs]);
      }
      case 0x0C:
        raise(IopException::syscall);
        return;
      case 0x0D:
        raise(IopException::breakpoint);
        return;
      case 0x10:
        return write(f.rd, cpu.hi);
      case 0x11:
        cpu.hi = s;
        return;
      case 0x12:
        return write(f.rd, cpu.lo);
      case 0x13:
        cpu.lo = s;
        return;
      case 0x18: {
        // Both operands are sign-extended before a 64-bit multiply. 0xFFFFFFFF times 2 is -2 here
        // and leaves hi at 0xFFFFFFFF; the unsigned form below leaves hi at 1.
        const int64_t product = int64_t{static_cast<int32_t>(s)} * static_cast<int32_t>(t);
        cpu.lo = static_cast<uint32_t>(product);
        cpu.hi = static_cast<uint32_t>(static_cast<uint64_t>(product) >> 32);
        return;
      }
      case 0x19: {
        const uint64_t product = uint64_t{s} * t;
        cpu.lo = static_cast<uint32_t>(product);
        cpu.hi = static_cast<uint32_t>(product >> 32);
        return;
      }
      case 0x1A:
        return divideSigned(cpu, s, t);
      case 0x1B:
        return divideUnsigned(cpu, s, t);
      case 0x20:
        if (addOverflows(s, t, s + t)) {
          raise(IopException::overflow);
          return;
        }
        return write(f.rd, s + t);
      case 0x21:
        return write(f.rd, s + t);
      case 0x22:
        if (subtractOverflows(s, t, s - t)) {
          raise(IopException::overflow);
          return;
        }
        return write(f.rd, s - t);
      case 0x23:
        return write(f.rd, s - t);
      case 0x24:
        return write(f.rd, s & t);
      case 0x25:
        return write(f.rd, s | t);
      case 0x26:
        return write(f.rd, s ^ t);
      case 0x27:
        return write(f.rd, ~(s | t));
      case 0x2A:
        return write(f.rd, static_cast<int32_t>(s) < static_cast<int32_t>(t) ? 1 : 0);
      case 0x2B:
        return write(f.rd, s < t ? 1 : 0);
      default:
        raise(IopException::reservedInstruction);
    }
  }

  void regimm(const Fields& f) {
    const bool linked = f.rt == 0x10 || f.rt == 0x11;
    if (f.rt != 0x00 && f.rt != 0x01 && !linked) {
      raise(IopException::reservedInstruction);
      return;
    }
    if (linked) write(kRa, pc + 8);
    const bool negative = static_cast<int32_t>(cpu.gpr[f.rs]) < 0;
    // The low bit of rt selects the test: even values branch on a negative register, odd ones on
    // zero or above.
    branch(f, (f.rt & 1) == 0 ? negative : !negative);
  }

  void cop0(const Fields& f) {
    if (f.rs == 0x00) {
      // A coprocessor read goes through the load delay like a memory load, so the next instruction
      // still sees the old register.
      setLoad(f.rt, cpu.cop0[f.rd]);
    } else if (f.rs == 0x04) {
      cpu.cop0[f.rd] = cpu.gpr[f.rt];
    } else if (f.rs == 0x10 && f.funct == 0x10) {
      const uint32_t status = cpu.cop0[kStatus];
      // Returning from an exception shifts the status stack down by two bits, undoing
      // raiseIopException's push, and leaves the third pair in place. A low part of 0x04 becomes
      // 0x01.
      cpu.cop0[kStatus] = (status & ~0xFu) | (status >> 2 & 0xFu);
    } else {
      raise(IopException::reservedInstruction);
    }
  }

  void setLoad(uint32_t reg, uint32_t value) {
    // A load into register 0 still performs its memory read, but queues no value.
    effect.isLoad = reg != 0;
    effect.loadRegister = reg;
    effect.loadValue = value;
  }

  uint32_t alignedWord(uint32_t address) {
    // Rounded down before the range check, so an unaligned access reads the whole word that
    // contains its byte.
    const uint32_t physical = address & kIopPhysicalMask & ~3u;
    if (physical + 3 < kIopRamSize) {
      uint32_t word;
      std::memcpy(&word, memory.ram() + physical, 4);
      return word;
    }
    return memory.read32(address & ~3u);
  }

  void load(const Fields& f) {
    const uint32_t address = cpu.gpr[f.rs] + f.immediate;
    const uint32_t physical = address & kIopPhysicalMask;
    const uint8_t* ram = memory.ram();
    switch (f.op) {
      case 0x20:
      case 0x24: {
        // The masked address serves only the RAM array; the bus receives the full guest address.
        const uint8_t byte = physical < kIopRamSize ? ram[physical] : memory.read8(address);
        // A byte of 0x80 becomes 0xFFFFFF80 for the signed opcode and stays 0x80 for the unsigned
        // one.
        return setLoad(f.rt, f.op == 0x20 ? static_cast<uint32_t>(static_cast<int8_t>(byte)) : byte);
      }
      case 0x21:
      case 0x25: {
        // Alignment is checked before memory is touched, so a faulting access reads nothing and
        // reports the guest address as it was computed.
        if ((address & 1) != 0) {
          raise(IopException::addressLoad, address);
          return;
        }
        uint16_t half;
        if (physical + 1 < kIopRamSize) {
          // The copy puts no alignment demand on the host pointer, but takes the bytes in host
          // order, so a little-endian host is assumed.
          std::memcpy(&half, ram + physical, 2);
        } else {
          half = memory.read16(address);
        }
        return setLoad(f.rt, f.op == 0x21 ? static_cast<uint32_t>(static_cast<int16_t>(half)) : half);
      }
      case 0x23: {
        if ((address & 3) != 0) {
          raise(IopException::addressLoad, address);
          return;
        }
        uint32_t word;
        if (physical + 3 < kIopRamSize) {
          std::memcpy(&word, ram + physical, 4);
        } else {
          word = memory.read32(address);
        }
        return setLoad(f.rt, word);
      }
      case 0x22:
        return setLoad(f.rt, mergeLeft(cpu.gpr[f.rt], alignedWord(address), address & 3));
      default:
        return setLoad(f.rt, mergeRight(cpu.gpr[f.rt], alignedWord(address), address & 3));
    }
  }

  void store(const Fields& f) {
    const uint32_t address = cpu.gpr[f.rs] + f.immediate;
    const uint32_t physical = address & kIopPhysicalMask;
    const uint32_t value = cpu.gpr[f.rt];
    switch (f.op) {
      case 0x28:
        if (physical < kIopRamSize) return memory.storeRam(physical, static_cast<uint8_t>(value));
        return memory.write8(address, static_cast<uint8_t>(value));
      case 0x29:
        if ((address & 1) != 0) {
          raise(IopException::addressStore, address);
          return;
        }
        if (physical + 1 < kIopRamSize) return memory.storeRam(physical, static_cast<uint16_t>(value));
        return memory.write16(address, static_cast<uint16_t>(value));
      case 0x2B:
        if ((address & 3) != 0) {
          raise(IopException::addressStore, address);
          return;
        }
        return memory.write32(address, value);
      case 0x2A:
        // A read, merge and write of the containing word, so the bytes outside the stored part are
        // written back with their old values.
        return memory.write32(address & ~3u, storeLeft(alignedWord(address), value, address & 3));
      default:
        return memory.write32(address & ~3u, storeRight(alignedWord(address), value, address & 3));
    }
  }

  IopMemory& memory;
  IopCpuState& cpu;
  uint32_t pc;
  bool inDelaySlot;
  Effect effect;
};

uint32_t fetch(IopMemory& memory, uint32_t pc) {
  const uint32_t physical = pc & kIopPhysicalMask;
  // The last byte of the word has to lie in RAM too; a misaligned pc or one outside RAM is read
  // through the bus.
  if ((pc & 3) == 0 && physical + 3 < kIopRamSize) {
    uint32_t word;
    std::memcpy(&word, memory.ram() + physical, 4);
    return word;
  }
  return memory.read32(pc);
}

}  // namespace

void raiseIopException(IopCpuState& cpu, IopException code, uint32_t pc, bool inDelaySlot,
                       std::optional<uint32_t> badAddress) {
  // In a delay slot the saved address is the branch's, so that returning repeats the branch: a
  // fault at 0x1004 saves 0x1000 and sets the branch-delay bit in the cause.
  cpu.cop0[kEpc] = inDelaySlot ? pc - 4 : pc;
  // Clears the old code and delay bit but keeps the other cause bits, among them the interrupt
  // line that checkInterrupt sets just before.
  uint32_t cause = cpu.cop0[kCause] & ~(0x1Fu << 2) & ~kCauseBranchDelay;
  cause |= static_cast<uint32_t>(code) << 2;
  if (inDelaySlot) cause |= kCauseBranchDelay;
  cpu.cop0[kCause] = cause;
  if (badAddress) cpu.cop0[kBadVaddr] = *badAddress;
  const uint32_t status = cpu.cop0[kStatus];
  // Pushes the three mode pairs up by two bits, leaving interrupts disabled and kernel mode
  // current. A low part of 0x01 becomes 0x04; the oldest pair is dropped.
  cpu.cop0[kStatus] = (status & ~0x3Fu) | (status << 2 & 0x3Cu);
  cpu.loadDelayPending = false;
  cpu.branchPending = false;
  cpu.exceptionTaken = true;
  cpu.pc = (status & kStatusBootVectors) != 0 ? kBootExceptionVector : kExceptionVector;
}

bool IopInterpreter::step(IopCpuState& cpu) {
  const uint32_t pc = cpu.pc;
  const uint32_t word = fetch(*memory, pc);
  // Read before the flag is cleared below: a branch pending from the previous step is what makes
  // this instruction a delay slot, and its target is needed at the end.
  const bool inDelaySlot = cpu.branchPending;
  const uint32_t delayedTarget = cpu.branchTarget;
  cpu.branchPending = false;
  cpu.rescheduleRequested = false;
  cpu.exceptionTaken = false;

  const Effect effect = Executor(*memory, cpu, pc, inDelaySlot).run(word);
  // The exception has already chosen the new pc, so the normal commit must not run and overwrite
  // it.
  if (cpu.exceptionTaken) return !cpu.exitRequested;

  cpu.gpr[0] = 0;
  if (cpu.loadDelayPending) {
    // The earlier load lands only now, after this instruction has read its operands. If this
    // instruction wrote the same register itself, its newer value stays.
    if (cpu.loadDelayRegister != 0 && cpu.loadDelayRegister != effect.written) {
      cpu.gpr[cpu.loadDelayRegister] = cpu.loadDelayValue;
    }
    cpu.loadDelayPending = false;
  }
  if (effect.isLoad) {
    // Queued after the earlier load is settled, since both share the same fields. A load at 0x1000
    // can first be read by the instruction at 0x1008.
    cpu.loadDelayPending = true;
    cpu.loadDelayRegister = effect.loadRegister;
    cpu.loadDelayValue = effect.loadValue;
  }
  cpu.gpr[0] = 0;
  if (inDelaySlot) {
    cpu.pc = delayedTarget;
  } else {
    cpu.branchTarget = effect.target;
    cpu.pc = pc + 4;
    // A taken branch leaves pc on the delay slot; the step after that goes to branchTarget.
    cpu.branchPending = effect.taken;
  }
  return !cpu.exitRequested;
}

bool IopInterpreter::checkInterrupt(IopCpuState& cpu) {
  // raiseIopException clears both pending flags, so an interrupt taken here would lose the load or
  // the jump. Refusing merely postpones it to a later check.
  if (cpu.loadDelayPending || cpu.branchPending) return false;
  const uint32_t status = cpu.cop0[kStatus];
  if ((status & kStatusInterruptEnable) == 0 || (status & kStatusKernelUser) != 0) return false;
  // The controller must be enabled as a whole, and at least one source must be both raised and
  // unmasked.
  if (memory->iCtrl == 0 || (memory->iStat & memory->iMask) == 0) return false;
  cpu.cop0[kCause] |= kCauseInterruptLine;
  // The saved address is the next instruction to run, which has not started, so a return resumes
  // there without repeating or skipping work.
  raiseIopException(cpu, IopException::interrupt, cpu.pc, false);
  return true;
}

}  // namespace zuno::iop
