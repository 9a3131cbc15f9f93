#pragma once
// The R3000A instructions the translator takes, as one table from encoding
// to form and operands. Everything that can raise an exception, touches a
// coprocessor or merges unaligned words has no form and is interpreted.

#include <cstdint>

namespace zuno::iop {

enum class IopJitForm : uint8_t {
  none,
  shiftImmediate,    // rd = rt shift sa
  shiftVariable,     // rd = rt shift (rs & 31)
  moveFromHi,        // rd = hi
  moveFromLo,        // rd = lo
  moveToHi,          // hi = rs
  moveToLo,          // lo = rs
  multiply,          // hi:lo = rs x rt
  divide,            // lo = rs / rt, hi = rs % rt
  aluRegister,       // rd = rs op rt
  norRegister,       // rd = ~(rs | rt)
  setLessRegister,   // rd = rs < rt
  aluImmediate,      // rt = rs op immediate
  setLessImmediate,  // rt = rs < immediate
  loadUpper,         // rt = immediate << 16
  load,              // rt = memory[rs + immediate], one instruction late
  store,             // memory[rs + immediate] = rt
  jump,              // J, JAL
  jumpRegister,      // JR, JALR
  branchCompare,     // BEQ, BNE: rs against rt
  branchZero,        // BLEZ, BGTZ, BLTZ, BGEZ and the linking pair: rs against 0
};

struct IopJitInstruction {
  IopJitForm form = IopJitForm::none;
  // The HostAlu of arithmetic, the HostShift of shifts, the HostCondition
  // under which a branch is taken.
  uint8_t operation = 0;
  bool isSigned = false;  // MULT, DIV, SLT, SLTI and the sign-extending loads
  bool links = false;     // JAL, JALR, BLTZAL, BGEZAL
  uint8_t width = 0;      // bytes a load or store moves
  uint32_t rs = 0;
  uint32_t rt = 0;
  uint32_t rd = 0;
  uint32_t sa = 0;
  uint32_t immediate = 0;  // sign- or zero-extended as the instruction says
  uint32_t jumpIndex = 0;
};

IopJitInstruction decodeIopJitInstruction(uint32_t word);

inline bool isIopJitBranchForm(IopJitForm form) {
  return form == IopJitForm::jump || form == IopJitForm::jumpRegister || form == IopJitForm::branchCompare ||
         form == IopJitForm::branchZero;
}

}  // namespace zuno::iop
