#pragma once

#include <cstdint>
#include <string>

namespace recompiler {

// How an instruction changes the flow of control; everything that is not a
// branch or jump is Straight.
enum class Control : uint8_t {
  Straight,
  Branch,          // conditional or unconditional, pc-relative
  BranchLink,      // BLTZAL/BGEZAL: links whether taken or not
  Jump,            // J
  JumpLink,        // JAL
  JumpRegister,    // JR
  JumpRegisterLink,  // JALR
};

// Bits of InstructionRow::flags.
enum InstructionFlag : uint32_t {
  kLikely = 1u << 0,         // branch-likely: the delay slot runs only when taken
  kObservesPc = 1u << 1,     // may call into the runtime, so pc must be current
  kWritesRd = 1u << 2,       // pure result into rd: nothing to emit when rd is 0
  kWritesRt = 1u << 3,       // pure result into rt: nothing to emit when rt is 0
  kResumesAfter = 1u << 4,   // the next address is an entry point (SYSCALL)
  kNoOperation = 1u << 5,    // emits nothing
};

// One row of the instruction table: the semantics of an opcode as data. The
// semantics text is a C++ statement (or, for branches, the condition) with
// placeholders the emitter fills in from the decoded fields:
//   $S $T      rs, rt low 64 bits      $S32 $T32  rs, rt low 32 bits
//   $QS $QT    rs, rt as 128-bit registers
//   $rs $rt $rd $fs $ft $fd            register numbers
//   $I         sign-extended immediate as uint32_t    $U zero-extended immediate
//   $A         shift amount            $ADDR      low32(rs) + sign-extended immediate
//   $NEXT      the next instruction's address      $CODE      the 20-bit SYSCALL code field
//   $DEST      a VU0 vector form's dest field      $BC        its broadcast lane
struct InstructionRow {
  const char* mnemonic;
  Control control;
  uint32_t flags;
  const char* semantics;
};

struct Instruction {
  uint32_t word = 0;
  const InstructionRow* row = nullptr;  // null: not translated
  std::string unhandledMessage;         // set when row is null

  uint32_t rs() const { return (word >> 21) & 31; }
  uint32_t rt() const { return (word >> 16) & 31; }
  uint32_t rd() const { return (word >> 11) & 31; }
  uint32_t sa() const { return (word >> 6) & 31; }
  uint32_t fs() const { return rd(); }
  uint32_t ft() const { return rt(); }
  uint32_t fd() const { return sa(); }
  uint32_t code() const { return (word >> 6) & 0xFFFFF; }
  uint32_t vectorDest() const { return (word >> 21) & 0xF; }
  uint32_t broadcastLane() const { return word & 3; }
  uint16_t immediate() const { return static_cast<uint16_t>(word & 0xFFFF); }
  uint32_t signedImmediate() const { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(immediate()))); }

  Control control() const { return row != nullptr ? row->control : Control::Straight; }
  bool hasFlag(InstructionFlag flag) const { return row != nullptr && (row->flags & flag) != 0; }
  bool isControlTransfer() const { return control() != Control::Straight; }
  bool isNop() const { return word == 0; }

  // Branch target (pc-relative) or jump target (region of the delay slot).
  uint32_t branchTarget(uint32_t address) const { return address + 4 + (signedImmediate() << 2); }
  uint32_t jumpTarget(uint32_t address) const { return ((address + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2); }
};

// Decodes one instruction word through the instruction table.
Instruction decodeInstruction(uint32_t word, uint32_t address);

// The fallback message naming the primary opcode of word, for words that
// cannot be translated where they stand (a jump inside a delay slot).
std::string unhandledOpcodeMessage(uint32_t word, uint32_t address);

}  // namespace recompiler
