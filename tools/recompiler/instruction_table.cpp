/*
 * Turns a 32-bit instruction word into an Instruction that points at its row in a constant table.
 * decodeInstruction takes the top six bits, picks a group from them and from the further fields
 * that opcode uses, and asks find for the row. find reads an index that groupTables builds from
 * kRows on first use. A word without a row is no hard error: it gets a null row and a message, and
 * callers see it as an instruction that does not change control flow. Rows last as long as the
 * program, so Instruction can hold a plain pointer to one.
 */
#include <array>
#include <cstdio>

#include "tools/recompiler/instruction.h"

namespace recompiler {

namespace {

// The encoding field that selects a row inside its group.
enum class Group : uint8_t {
  // Selected by the whole opcode. Word 0x8C820010 shifted right by 26 gives 0x23, the lw row, with
  // rs 4, rt 2 and immediate 0x10. decodeInstruction sends opcodes 0x00, 0x01, 0x10, 0x11, 0x12
  // and 0x1C to other groups, so a row for one of them placed here would never be found.
  Primary,      // bits 26-31
  // Word 0x00851021 has opcode 0 and function 0x21, the addu row, with rs 4, rt 5 and rd 2. The
  // all-zero word also lands here, on sll with rd 0; its kWritesRd flag marks it as having nothing
  // to emit.
  Special,      // opcode 0, function field
  // The rt bits choose the operation, so no row of this group may use $T or $rt as an operand;
  // they work on $S and the immediate. Word 0x04110003 has rs 0 and rt 0x11, the bgezal row. At
  // address 0x1000 its target is 0x1000 + 4 + (3 << 2) = 0x1010.
  RegImm,       // opcode 1, rt field
  // Here rs gives the direction of the move, 0 for mfc0 and 4 for mtc0. In both rows $rt is the
  // general register and $rd the coprocessor one. Only rs values below 0x10 arrive, because the CO
  // bit is the top bit of rs.
  Cop0Move,     // opcode 0x10 without the CO bit, rs field
  // Word 0x42000018 has rs 0x10, so the CO bit is set, and function 0x18 selects eret. That row is
  // Straight although its statement ends in a return: eret has no delay slot, and the analysis and
  // the walker would pair a control transfer with the word after it.
  Cop0Operation,  // opcode 0x10 with the CO bit, function field
  // In practice this group holds only the moves. decodeInstruction takes out rs 8, 0x10 and 0x14
  // first, so a row for one of these values placed here would never be reached.
  Cop1Move,     // opcode 0x11, rs field (moves and branches)
  // Bit 0 of rt chooses between testing for a clear and a set condition, and bit 1 adds the likely
  // form: 0x01 is bc1t and 0x03 is bc1tl. Values of 4 and above are turned away before the lookup.
  Cop1Branch,   // opcode 0x11, rs 8, rt field
  // The float registers share bits with the integer fields: fs is rd, ft is rt and fd is sa. Word
  // 0x46020800 is therefore add.s with fs 1, ft 2 and fd 0. The compare rows 0x38 to 0x3F pass the
  // same conditions 0x0 to 0x7 as 0x30 to 0x37, so both halves give the same result.
  Cop1Single,   // opcode 0x11, rs 0x10, function field
  // The source register holds integer bits here, which is why the conversion row casts fpr to
  // int32_t before it makes a float.
  Cop1Word,     // opcode 0x11, rs 0x14, function field
  // In these rows $rt is the general register and $rd the vector or control register, whichever
  // way the data moves. As with Cop0Move, only rs values below 0x10 arrive.
  Cop2Move,     // opcode 0x12 without the CO bit, rs field
  // Reached for functions below 0x3C. The low two function bits of a broadcast form are its lane,
  // so each such form needs four equal rows: 0x00 to 0x03 are all vaddbc, and $BC tells them
  // apart. In the arithmetic rows $rd and $rt number the sources and $A the destination, unlike in
  // the integer groups.
  Cop2Vector,   // opcode 0x12 with the CO bit, function field
  // The selector is bits 6-10 shifted left by two, joined with bits 0-1. The vnop row at 0x2F thus
  // stands for 0x0B in bits 6-10 with low bits 3, and vwaitq at 0x3B for 0x0E with low bits 3.
  Cop2Vector2,  // opcode 0x12 with the CO bit, function 0x3C-0x3F: bits 6-10 and 0-1
  // Functions 0x08, 0x28, 0x09 and 0x29 lead on to the next four groups and must have no row here.
  // The rows whose names end in 1 use the same helpers as their counterparts in Special, but on
  // hi1 and lo1.
  Multimedia,   // opcode 0x1C, function field
  // Word 0x70851488 has opcode 0x1C, function 0x08 and sa 0x12, which selects pextlw with rs 4, rt
  // 5 and rd 2. As sa has five bits, selectors in this group and the next three must stay below 32
  // to be reachable.
  Multimedia0,  // opcode 0x1C, function 0x08, sa field
  // The same sa value means something else in each of the four groups: 0x12 is pextlw in
  // Multimedia0, pextuw here, pand in Multimedia2 and por in Multimedia3. A row filed under the
  // wrong group therefore translates to a different operation instead of failing.
  Multimedia1,  // opcode 0x1C, function 0x28, sa field
  // The multiply rows pmaddh, phmadh and pmulth pass ctx and the number of rd to a helper and
  // carry no kWritesRd. They are thus not dropped when rd is 0, as the rows with a pure result
  // are.
  Multimedia2,  // opcode 0x1C, function 0x09, sa field
  // pmthi and pmtlo write hi and hi1 or lo and lo1 and ignore rd, so they must not be marked
  // kWritesRd; with rd 0 the move would be lost.
  Multimedia3,  // opcode 0x1C, function 0x29, sa field
  // Has to stay last, since it sizes the index in groupTables. A new group goes above it and also
  // needs a path in decodeInstruction that looks it up.
  Count,
};

// Pairs a row with its place in the index. Only groupTables reads the group and selector; the rest
// of the program sees just the row, through the pointer in Instruction.
struct EncodedRow {
  Group group;
  // Must be below 64. groupTables uses it as an array index without a mask or a check, so a
  // greater value would write outside the group's table.
  uint8_t selector;
  // The flags must match the statement. kWritesRd and kWritesRt allow a row to be dropped when the
  // register is 0, which holds only if writing that register is its sole effect. lw, for example,
  // carries kObservesPc instead, as its memory read has to happen even when rt is 0.
  InstructionRow row;
};

// Also used for syscall, break, the traps and eret. None of them has a delay slot, so the walker
// must advance by 4 bytes after them and not by 8.
constexpr Control S = Control::Straight;
// Covers the branches that do not link, with the likely forms told apart by kLikely alone. The
// linking branches name BranchLink instead, because the analysis registers their return address as
// an entry point.
constexpr Control B = Control::Branch;

// The instruction set the generator translates. Adding an instruction is one
// row here plus, where its form needs one, a helper in the generated-code
// header.
constexpr EncodedRow kRows[] = {
    // Jumps and branches.
    {Group::Primary, 0x02, {"j", Control::Jump, 0, ""}},
    {Group::Primary, 0x03, {"jal", Control::JumpLink, 0, ""}},
    {Group::Primary, 0x04, {"beq", B, 0, "$S == $T"}},
    {Group::Primary, 0x05, {"bne", B, 0, "$S != $T"}},
    {Group::Primary, 0x06, {"blez", B, 0, "static_cast<int64_t>($S) <= 0"}},
    {Group::Primary, 0x07, {"bgtz", B, 0, "static_cast<int64_t>($S) > 0"}},
    {Group::Primary, 0x14, {"beql", B, kLikely, "$S == $T"}},
    {Group::Primary, 0x15, {"bnel", B, kLikely, "$S != $T"}},
    {Group::Primary, 0x16, {"blezl", B, kLikely, "static_cast<int64_t>($S) <= 0"}},
    {Group::Primary, 0x17, {"bgtzl", B, kLikely, "static_cast<int64_t>($S) > 0"}},
    {Group::Special, 0x08, {"jr", Control::JumpRegister, 0, ""}},
    {Group::Special, 0x09, {"jalr", Control::JumpRegisterLink, 0, ""}},
    {Group::RegImm, 0x00, {"bltz", B, 0, "static_cast<int64_t>($S) < 0"}},
    {Group::RegImm, 0x01, {"bgez", B, 0, "static_cast<int64_t>($S) >= 0"}},
    {Group::RegImm, 0x02, {"bltzl", B, kLikely, "static_cast<int64_t>($S) < 0"}},
    {Group::RegImm, 0x03, {"bgezl", B, kLikely, "static_cast<int64_t>($S) >= 0"}},
    {Group::RegImm, 0x10, {"bltzal", Control::BranchLink, 0, "static_cast<int64_t>($S) < 0"}},
    {Group::RegImm, 0x11, {"bgezal", Control::BranchLink, 0, "static_cast<int64_t>($S) >= 0"}},
    {Group::RegImm, 0x12, {"bltzall", Control::BranchLink, kLikely, "static_cast<int64_t>($S) < 0"}},
    {Group::RegImm, 0x13, {"bgezall", Control::BranchLink, kLikely, "static_cast<int64_t>($S) >= 0"}},
    {Group::Cop1Branch, 0x00, {"bc1f", B, 0, "(ctx->fcr31 & kFpuConditionBit) == 0"}},
    {Group::Cop1Branch, 0x01, {"bc1t", B, 0, "(ctx->fcr31 & kFpuConditionBit) != 0"}},
    {Group::Cop1Branch, 0x02, {"bc1fl", B, kLikely, "(ctx->fcr31 & kFpuConditionBit) == 0"}},
    {Group::Cop1Branch, 0x03, {"bc1tl", B, kLikely, "(ctx->fcr31 & kFpuConditionBit) != 0"}},

    // Integer arithmetic with immediates.
    {Group::Primary, 0x08, {"addi", S, kObservesPc, "addTrapping32(ctx, runtime, $rt, $S32, $I);"}},
    {Group::Primary, 0x09, {"addiu", S, kWritesRt, "ctx->r[$rt].s64[0] = signExtend32($S32 + $I);"}},
    {Group::Primary, 0x0A, {"slti", S, kWritesRt, "ctx->r[$rt].u64[0] = static_cast<int64_t>($S) < static_cast<int32_t>($I) ? 1 : 0;"}},
    {Group::Primary, 0x0B, {"sltiu", S, kWritesRt, "ctx->r[$rt].u64[0] = $S < static_cast<uint64_t>(signExtend32($I)) ? 1 : 0;"}},
    {Group::Primary, 0x0C, {"andi", S, kWritesRt, "ctx->r[$rt].u64[0] = $S & $U;"}},
    {Group::Primary, 0x0D, {"ori", S, kWritesRt, "ctx->r[$rt].u64[0] = $S | $U;"}},
    {Group::Primary, 0x0E, {"xori", S, kWritesRt, "ctx->r[$rt].u64[0] = $S ^ $U;"}},
    {Group::Primary, 0x0F, {"lui", S, kWritesRt, "ctx->r[$rt].s64[0] = signExtend32($U << 16);"}},
    {Group::Primary, 0x18, {"daddi", S, kObservesPc, "addTrapping64(ctx, runtime, $rt, $S, static_cast<uint64_t>(signExtend32($I)));"}},
    {Group::Primary, 0x19, {"daddiu", S, kWritesRt, "ctx->r[$rt].u64[0] = $S + static_cast<uint64_t>(signExtend32($I));"}},

    // Loads and stores.
    {Group::Primary, 0x1A, {"ldl", S, kObservesPc, "loadDoublewordLeft(rdram, ctx, runtime, $ADDR, $rt);"}},
    {Group::Primary, 0x1B, {"ldr", S, kObservesPc, "loadDoublewordRight(rdram, ctx, runtime, $ADDR, $rt);"}},
    {Group::Primary, 0x1E, {"lq", S, kObservesPc, "loadQuadword(rdram, ctx, runtime, $ADDR, $rt);"}},
    {Group::Primary, 0x1F, {"sq", S, kObservesPc, "storeQuadword(rdram, ctx, runtime, $ADDR, $QT);"}},
    {Group::Primary, 0x20, {"lb", S, kObservesPc, "setGpr64(ctx, $rt, static_cast<uint64_t>(static_cast<int8_t>(readGuest8(rdram, ctx, runtime, $ADDR))));"}},
    {Group::Primary, 0x21, {"lh", S, kObservesPc, "setGpr64(ctx, $rt, static_cast<uint64_t>(static_cast<int16_t>(readGuest16(rdram, ctx, runtime, $ADDR))));"}},
    {Group::Primary, 0x22, {"lwl", S, kObservesPc, "loadWordLeft(rdram, ctx, runtime, $ADDR, $rt);"}},
    {Group::Primary, 0x23, {"lw", S, kObservesPc, "setGpr64(ctx, $rt, static_cast<uint64_t>(signExtend32(readGuest32(rdram, ctx, runtime, $ADDR))));"}},
    {Group::Primary, 0x24, {"lbu", S, kObservesPc, "setGpr64(ctx, $rt, readGuest8(rdram, ctx, runtime, $ADDR));"}},
    {Group::Primary, 0x25, {"lhu", S, kObservesPc, "setGpr64(ctx, $rt, readGuest16(rdram, ctx, runtime, $ADDR));"}},
    {Group::Primary, 0x26, {"lwr", S, kObservesPc, "loadWordRight(rdram, ctx, runtime, $ADDR, $rt);"}},
    {Group::Primary, 0x27, {"lwu", S, kObservesPc, "setGpr64(ctx, $rt, readGuest32(rdram, ctx, runtime, $ADDR));"}},
    {Group::Primary, 0x28, {"sb", S, kObservesPc, "writeGuest8(rdram, ctx, runtime, $ADDR, static_cast<uint8_t>($T32));"}},
    {Group::Primary, 0x29, {"sh", S, kObservesPc, "writeGuest16(rdram, ctx, runtime, $ADDR, static_cast<uint16_t>($T32));"}},
    {Group::Primary, 0x2A, {"swl", S, kObservesPc, "storeWordLeft(rdram, ctx, runtime, $ADDR, $T32);"}},
    {Group::Primary, 0x2B, {"sw", S, kObservesPc, "writeGuest32(rdram, ctx, runtime, $ADDR, $T32);"}},
    {Group::Primary, 0x2C, {"sdl", S, kObservesPc, "storeDoublewordLeft(rdram, ctx, runtime, $ADDR, $T);"}},
    {Group::Primary, 0x2D, {"sdr", S, kObservesPc, "storeDoublewordRight(rdram, ctx, runtime, $ADDR, $T);"}},
    {Group::Primary, 0x2E, {"swr", S, kObservesPc, "storeWordRight(rdram, ctx, runtime, $ADDR, $T32);"}},
    {Group::Primary, 0x31, {"lwc1", S, kObservesPc, "ctx->fpr[$ft] = readGuest32(rdram, ctx, runtime, $ADDR);"}},
    {Group::Primary, 0x33, {"pref", S, kNoOperation, ""}},
    {Group::Primary, 0x37, {"ld", S, kObservesPc, "setGpr64(ctx, $rt, readGuest64(rdram, ctx, runtime, $ADDR));"}},
    {Group::Primary, 0x39, {"swc1", S, kObservesPc, "writeGuest32(rdram, ctx, runtime, $ADDR, ctx->fpr[$ft]);"}},
    {Group::Primary, 0x3F, {"sd", S, kObservesPc, "writeGuest64(rdram, ctx, runtime, $ADDR, $T);"}},

    // Register shifts, arithmetic and logic.
    {Group::Special, 0x00, {"sll", S, kWritesRd, "ctx->r[$rd].s64[0] = signExtend32($T32 << $A);"}},
    {Group::Special, 0x02, {"srl", S, kWritesRd, "ctx->r[$rd].s64[0] = signExtend32($T32 >> $A);"}},
    {Group::Special, 0x03, {"sra", S, kWritesRd, "ctx->r[$rd].s64[0] = signExtend32(static_cast<uint32_t>(static_cast<int32_t>($T32) >> $A));"}},
    {Group::Special, 0x04, {"sllv", S, kWritesRd, "ctx->r[$rd].s64[0] = signExtend32($T32 << ($S32 & 31));"}},
    {Group::Special, 0x06, {"srlv", S, kWritesRd, "ctx->r[$rd].s64[0] = signExtend32($T32 >> ($S32 & 31));"}},
    {Group::Special, 0x07, {"srav", S, kWritesRd, "ctx->r[$rd].s64[0] = signExtend32(static_cast<uint32_t>(static_cast<int32_t>($T32) >> ($S32 & 31)));"}},
    {Group::Special, 0x0A, {"movz", S, kWritesRd, "if ($T == 0) { ctx->r[$rd] = $QS; }"}},
    {Group::Special, 0x0B, {"movn", S, kWritesRd, "if ($T != 0) { ctx->r[$rd] = $QS; }"}},
    {Group::Special, 0x0F, {"sync", S, kNoOperation, ""}},
    {Group::Special, 0x10, {"mfhi", S, kWritesRd, "ctx->r[$rd].u64[0] = ctx->hi;"}},
    {Group::Special, 0x11, {"mthi", S, 0, "ctx->hi = $S;"}},
    {Group::Special, 0x12, {"mflo", S, kWritesRd, "ctx->r[$rd].u64[0] = ctx->lo;"}},
    {Group::Special, 0x13, {"mtlo", S, 0, "ctx->lo = $S;"}},
    {Group::Special, 0x14, {"dsllv", S, kWritesRd, "ctx->r[$rd].u64[0] = $T << ($S32 & 63);"}},
    {Group::Special, 0x16, {"dsrlv", S, kWritesRd, "ctx->r[$rd].u64[0] = $T >> ($S32 & 63);"}},
    {Group::Special, 0x17, {"dsrav", S, kWritesRd, "ctx->r[$rd].u64[0] = static_cast<uint64_t>(static_cast<int64_t>($T) >> ($S32 & 63));"}},
    {Group::Special, 0x18, {"mult", S, 0, "multiply<true>(ctx->hi, ctx->lo, ctx, $rd, $S32, $T32);"}},
    {Group::Special, 0x19, {"multu", S, 0, "multiply<false>(ctx->hi, ctx->lo, ctx, $rd, $S32, $T32);"}},
    {Group::Special, 0x1A, {"div", S, 0, "divideSigned(ctx->hi, ctx->lo, $S32, $T32);"}},
    {Group::Special, 0x1B, {"divu", S, 0, "divideUnsigned(ctx->hi, ctx->lo, $S32, $T32);"}},
    {Group::Special, 0x20, {"add", S, kObservesPc, "addTrapping32(ctx, runtime, $rd, $S32, $T32);"}},
    {Group::Special, 0x21, {"addu", S, kWritesRd, "ctx->r[$rd].s64[0] = signExtend32($S32 + $T32);"}},
    {Group::Special, 0x22, {"sub", S, kObservesPc, "subtractTrapping32(ctx, runtime, $rd, $S32, $T32);"}},
    {Group::Special, 0x23, {"subu", S, kWritesRd, "ctx->r[$rd].s64[0] = signExtend32($S32 - $T32);"}},
    {Group::Special, 0x24, {"and", S, kWritesRd, "ctx->r[$rd].u64[0] = $S & $T;"}},
    {Group::Special, 0x25, {"or", S, kWritesRd, "ctx->r[$rd].u64[0] = $S | $T;"}},
    {Group::Special, 0x26, {"xor", S, kWritesRd, "ctx->r[$rd].u64[0] = $S ^ $T;"}},
    {Group::Special, 0x27, {"nor", S, kWritesRd, "ctx->r[$rd].u64[0] = ~($S | $T);"}},
    {Group::Special, 0x2A, {"slt", S, kWritesRd, "ctx->r[$rd].u64[0] = static_cast<int64_t>($S) < static_cast<int64_t>($T) ? 1 : 0;"}},
    {Group::Special, 0x2B, {"sltu", S, kWritesRd, "ctx->r[$rd].u64[0] = $S < $T ? 1 : 0;"}},
    {Group::Special, 0x2C, {"dadd", S, kObservesPc, "addTrapping64(ctx, runtime, $rd, $S, $T);"}},
    {Group::Special, 0x2D, {"daddu", S, kWritesRd, "ctx->r[$rd].u64[0] = $S + $T;"}},
    {Group::Special, 0x2E, {"dsub", S, kObservesPc, "subtractTrapping64(ctx, runtime, $rd, $S, $T);"}},
    {Group::Special, 0x2F, {"dsubu", S, kWritesRd, "ctx->r[$rd].u64[0] = $S - $T;"}},
    {Group::Special, 0x30, {"tge", S, kObservesPc, "if (static_cast<int64_t>($S) >= static_cast<int64_t>($T)) { runtime->handleTrap(rdram, ctx); }"}},
    {Group::Special, 0x31, {"tgeu", S, kObservesPc, "if ($S >= $T) { runtime->handleTrap(rdram, ctx); }"}},
    {Group::Special, 0x32, {"tlt", S, kObservesPc, "if (static_cast<int64_t>($S) < static_cast<int64_t>($T)) { runtime->handleTrap(rdram, ctx); }"}},
    {Group::Special, 0x33, {"tltu", S, kObservesPc, "if ($S < $T) { runtime->handleTrap(rdram, ctx); }"}},
    {Group::Special, 0x34, {"teq", S, kObservesPc, "if ($S == $T) { runtime->handleTrap(rdram, ctx); }"}},
    {Group::Special, 0x36, {"tne", S, kObservesPc, "if ($S != $T) { runtime->handleTrap(rdram, ctx); }"}},
    {Group::Special, 0x38, {"dsll", S, kWritesRd, "ctx->r[$rd].u64[0] = $T << $A;"}},
    {Group::Special, 0x3A, {"dsrl", S, kWritesRd, "ctx->r[$rd].u64[0] = $T >> $A;"}},
    {Group::Special, 0x3B, {"dsra", S, kWritesRd, "ctx->r[$rd].u64[0] = static_cast<uint64_t>(static_cast<int64_t>($T) >> $A);"}},
    {Group::Special, 0x3C, {"dsll32", S, kWritesRd, "ctx->r[$rd].u64[0] = $T << ($A + 32);"}},
    {Group::Special, 0x3E, {"dsrl32", S, kWritesRd, "ctx->r[$rd].u64[0] = $T >> ($A + 32);"}},
    {Group::Special, 0x3F, {"dsra32", S, kWritesRd, "ctx->r[$rd].u64[0] = static_cast<uint64_t>(static_cast<int64_t>($T) >> ($A + 32));"}},

    // Traps against immediates.
    {Group::RegImm, 0x08, {"tgei", S, kObservesPc, "if (static_cast<int64_t>($S) >= signExtend32($I)) { runtime->handleTrap(rdram, ctx); }"}},
    {Group::RegImm, 0x09, {"tgeiu", S, kObservesPc, "if ($S >= static_cast<uint64_t>(signExtend32($I))) { runtime->handleTrap(rdram, ctx); }"}},
    {Group::RegImm, 0x0A, {"tlti", S, kObservesPc, "if (static_cast<int64_t>($S) < signExtend32($I)) { runtime->handleTrap(rdram, ctx); }"}},
    {Group::RegImm, 0x0B, {"tltiu", S, kObservesPc, "if ($S < static_cast<uint64_t>(signExtend32($I))) { runtime->handleTrap(rdram, ctx); }"}},
    {Group::RegImm, 0x0C, {"teqi", S, kObservesPc, "if (static_cast<int64_t>($S) == signExtend32($I)) { runtime->handleTrap(rdram, ctx); }"}},
    {Group::RegImm, 0x0E, {"tnei", S, kObservesPc, "if (static_cast<int64_t>($S) != signExtend32($I)) { runtime->handleTrap(rdram, ctx); }"}},

    // System calls, breakpoints and the system coprocessor.
    {Group::Special, 0x0C, {"syscall", S, kResumesAfter, "ctx->pc = $NEXT; runtime->handleSyscall(rdram, ctx, static_cast<int32_t>($CODE));"}},
    {Group::Special, 0x0D, {"break", S, kObservesPc, "runtime->handleBreak(rdram, ctx);"}},
    {Group::Cop0Move, 0x00, {"mfc0", S, kWritesRt, "moveFromCop0(ctx, $rt, $rd);"}},
    {Group::Cop0Move, 0x04, {"mtc0", S, 0, "moveToCop0(ctx, $rd, $T32);"}},
    {Group::Cop0Operation, 0x01, {"tlbr", S, kObservesPc, "runtime->tlbRead(rdram, ctx);"}},
    {Group::Cop0Operation, 0x02, {"tlbwi", S, kObservesPc, "runtime->tlbWriteIndexed(rdram, ctx);"}},
    {Group::Cop0Operation, 0x06, {"tlbwr", S, kObservesPc, "runtime->tlbWriteRandom(rdram, ctx);"}},
    {Group::Cop0Operation, 0x08, {"tlbp", S, kObservesPc, "runtime->tlbProbe(rdram, ctx);"}},
    {Group::Cop0Operation, 0x18, {"eret", S, 0, "exceptionReturn(ctx, runtime); return;"}},
    {Group::Cop0Operation, 0x38, {"ei", S, 0, "ctx->cop0Status |= kStatusInterruptEnable;"}},
    {Group::Cop0Operation, 0x39, {"di", S, 0, "ctx->cop0Status &= ~kStatusInterruptEnable;"}},

    // VU0 macro mode: register moves, control registers and vector memory.
    {Group::Cop2Move, 0x01, {"qmfc2", S, kWritesRt, "ctx->r[$rt] = ctx->vf[$rd];"}},
    {Group::Cop2Move, 0x02, {"cfc2", S, kWritesRt, "ctx->r[$rt].u64[0] = readVu0Control(ctx, $rd);"}},
    {Group::Cop2Move, 0x05, {"qmtc2", S, 0, "ctx->vf[$rd] = $QT;"}},
    {Group::Cop2Move, 0x06, {"ctc2", S, 0, "writeVu0Control(ctx, $rd, $T32);"}},
    {Group::Cop2Vector, 0x28, {"vadd", S, 0, "vu0Store(ctx, $DEST, $A, ps2VectorAdd(ctx->vf[$rd], ctx->vf[$rt]));"}},
    {Group::Cop2Vector, 0x2C, {"vsub", S, 0, "vu0Store(ctx, $DEST, $A, vu0Each(ctx->vf[$rd], ctx->vf[$rt], ps2FloatSub));"}},
    {Group::Cop2Vector, 0x2A, {"vmul", S, 0, "vu0Store(ctx, $DEST, $A, vu0Each(ctx->vf[$rd], ctx->vf[$rt], ps2FloatMul));"}},
    {Group::Cop2Vector, 0x00, {"vaddbc", S, 0, "vu0Store(ctx, $DEST, $A, vu0Each(ctx->vf[$rd], vu0Broadcast(ctx->vf[$rt], $BC), ps2FloatAdd));"}},
    {Group::Cop2Vector, 0x01, {"vaddbc", S, 0, "vu0Store(ctx, $DEST, $A, vu0Each(ctx->vf[$rd], vu0Broadcast(ctx->vf[$rt], $BC), ps2FloatAdd));"}},
    {Group::Cop2Vector, 0x02, {"vaddbc", S, 0, "vu0Store(ctx, $DEST, $A, vu0Each(ctx->vf[$rd], vu0Broadcast(ctx->vf[$rt], $BC), ps2FloatAdd));"}},
    {Group::Cop2Vector, 0x03, {"vaddbc", S, 0, "vu0Store(ctx, $DEST, $A, vu0Each(ctx->vf[$rd], vu0Broadcast(ctx->vf[$rt], $BC), ps2FloatAdd));"}},
    {Group::Cop2Vector, 0x04, {"vsubbc", S, 0, "vu0Store(ctx, $DEST, $A, vu0Each(ctx->vf[$rd], vu0Broadcast(ctx->vf[$rt], $BC), ps2FloatSub));"}},
    {Group::Cop2Vector, 0x05, {"vsubbc", S, 0, "vu0Store(ctx, $DEST, $A, vu0Each(ctx->vf[$rd], vu0Broadcast(ctx->vf[$rt], $BC), ps2FloatSub));"}},
    {Group::Cop2Vector, 0x06, {"vsubbc", S, 0, "vu0Store(ctx, $DEST, $A, vu0Each(ctx->vf[$rd], vu0Broadcast(ctx->vf[$rt], $BC), ps2FloatSub));"}},
    {Group::Cop2Vector, 0x07, {"vsubbc", S, 0, "vu0Store(ctx, $DEST, $A, vu0Each(ctx->vf[$rd], vu0Broadcast(ctx->vf[$rt], $BC), ps2FloatSub));"}},
    {Group::Cop2Vector, 0x18, {"vmulbc", S, 0, "vu0Store(ctx, $DEST, $A, vu0Each(ctx->vf[$rd], vu0Broadcast(ctx->vf[$rt], $BC), ps2FloatMul));"}},
    {Group::Cop2Vector, 0x19, {"vmulbc", S, 0, "vu0Store(ctx, $DEST, $A, vu0Each(ctx->vf[$rd], vu0Broadcast(ctx->vf[$rt], $BC), ps2FloatMul));"}},
    {Group::Cop2Vector, 0x1A, {"vmulbc", S, 0, "vu0Store(ctx, $DEST, $A, vu0Each(ctx->vf[$rd], vu0Broadcast(ctx->vf[$rt], $BC), ps2FloatMul));"}},
    {Group::Cop2Vector, 0x1B, {"vmulbc", S, 0, "vu0Store(ctx, $DEST, $A, vu0Each(ctx->vf[$rd], vu0Broadcast(ctx->vf[$rt], $BC), ps2FloatMul));"}},
    {Group::Cop2Vector, 0x38, {"vcallms", S, kObservesPc, "ctx->vu0MicroStart = ($CODE & 0x7FFF) * 8; runtime->vu0CallMicro(rdram, ctx, ctx->vu0MicroStart);"}},
    {Group::Cop2Vector, 0x39, {"vcallmsr", S, kObservesPc, "ctx->vu0MicroStart = (ctx->vu0Cmsar0 & 0x1FF) * 8; runtime->vu0CallMicro(rdram, ctx, ctx->vu0MicroStart);"}},
    {Group::Cop2Vector2, 0x2F, {"vnop", S, kNoOperation, ""}},
    {Group::Cop2Vector2, 0x3B, {"vwaitq", S, kNoOperation, ""}},
    {Group::Primary, 0x36, {"lqc2", S, kObservesPc, "ctx->vf[$rt] = readGuest128(rdram, ctx, runtime, ($ADDR) & ~0xFu);"}},
    {Group::Primary, 0x3E, {"sqc2", S, kObservesPc, "writeGuest128(rdram, ctx, runtime, ($ADDR) & ~0xFu, ctx->vf[$rt]);"}},

    // The shift-amount register.
    {Group::Special, 0x28, {"mfsa", S, kWritesRd, "ctx->r[$rd].u64[0] = ctx->sa;"}},
    {Group::Special, 0x29, {"mtsa", S, 0, "ctx->sa = $S32 & 0x7Fu;"}},
    {Group::RegImm, 0x18, {"mtsab", S, 0, "ctx->sa = (($S32 ^ $U) & 0xFu) * 8;"}},
    {Group::RegImm, 0x19, {"mtsah", S, 0, "ctx->sa = (($S32 ^ $U) & 0x7u) * 16;"}},

    // Multiply and divide on the second pipeline and the accumulating forms.
    {Group::Multimedia, 0x00, {"madd", S, 0, "multiplyAdd<true>(ctx->hi, ctx->lo, ctx, $rd, $S32, $T32);"}},
    {Group::Multimedia, 0x01, {"maddu", S, 0, "multiplyAdd<false>(ctx->hi, ctx->lo, ctx, $rd, $S32, $T32);"}},
    {Group::Multimedia, 0x10, {"mfhi1", S, kWritesRd, "ctx->r[$rd].u64[0] = ctx->hi1;"}},
    {Group::Multimedia, 0x11, {"mthi1", S, 0, "ctx->hi1 = $S;"}},
    {Group::Multimedia, 0x12, {"mflo1", S, kWritesRd, "ctx->r[$rd].u64[0] = ctx->lo1;"}},
    {Group::Multimedia, 0x13, {"mtlo1", S, 0, "ctx->lo1 = $S;"}},
    {Group::Multimedia, 0x18, {"mult1", S, 0, "multiply<true>(ctx->hi1, ctx->lo1, ctx, $rd, $S32, $T32);"}},
    {Group::Multimedia, 0x19, {"multu1", S, 0, "multiply<false>(ctx->hi1, ctx->lo1, ctx, $rd, $S32, $T32);"}},
    {Group::Multimedia, 0x1A, {"div1", S, 0, "divideSigned(ctx->hi1, ctx->lo1, $S32, $T32);"}},
    {Group::Multimedia, 0x1B, {"divu1", S, 0, "divideUnsigned(ctx->hi1, ctx->lo1, $S32, $T32);"}},
    {Group::Multimedia, 0x20, {"madd1", S, 0, "multiplyAdd<true>(ctx->hi1, ctx->lo1, ctx, $rd, $S32, $T32);"}},
    {Group::Multimedia, 0x21, {"maddu1", S, 0, "multiplyAdd<false>(ctx->hi1, ctx->lo1, ctx, $rd, $S32, $T32);"}},

    // 128-bit multimedia lanes.
    {Group::Multimedia, 0x34, {"psllh", S, kWritesRd, "ctx->r[$rd] = laneShiftLeft<int16_t>($QT, $A & 15);"}},
    {Group::Multimedia, 0x36, {"psrlh", S, kWritesRd, "ctx->r[$rd] = laneShiftRight<uint16_t>($QT, $A & 15);"}},
    {Group::Multimedia, 0x37, {"psrah", S, kWritesRd, "ctx->r[$rd] = laneShiftRight<int16_t>($QT, $A & 15);"}},
    {Group::Multimedia, 0x3C, {"psllw", S, kWritesRd, "ctx->r[$rd] = laneShiftLeft<int32_t>($QT, $A);"}},
    {Group::Multimedia, 0x3E, {"psrlw", S, kWritesRd, "ctx->r[$rd] = laneShiftRight<uint32_t>($QT, $A);"}},
    {Group::Multimedia, 0x3F, {"psraw", S, kWritesRd, "ctx->r[$rd] = laneShiftRight<int32_t>($QT, $A);"}},
    {Group::Multimedia0, 0x00, {"paddw", S, kWritesRd, "ctx->r[$rd] = laneAdd<uint32_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x01, {"psubw", S, kWritesRd, "ctx->r[$rd] = laneSubtract<uint32_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x02, {"pcgtw", S, kWritesRd, "ctx->r[$rd] = laneGreater<int32_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x03, {"pmaxw", S, kWritesRd, "ctx->r[$rd] = laneMaximum<int32_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x04, {"paddh", S, kWritesRd, "ctx->r[$rd] = laneAdd<uint16_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x05, {"psubh", S, kWritesRd, "ctx->r[$rd] = laneSubtract<uint16_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x06, {"pcgth", S, kWritesRd, "ctx->r[$rd] = laneGreater<int16_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x07, {"pmaxh", S, kWritesRd, "ctx->r[$rd] = laneMaximum<int16_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x08, {"paddb", S, kWritesRd, "ctx->r[$rd] = laneAdd<uint8_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x09, {"psubb", S, kWritesRd, "ctx->r[$rd] = laneSubtract<uint8_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x0A, {"pcgtb", S, kWritesRd, "ctx->r[$rd] = laneGreater<int8_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x10, {"paddsw", S, kWritesRd, "ctx->r[$rd] = laneAddSaturated<int32_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x11, {"psubsw", S, kWritesRd, "ctx->r[$rd] = laneSubtractSaturated<int32_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x12, {"pextlw", S, kWritesRd, "ctx->r[$rd] = interleaveLow<uint32_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x13, {"ppacw", S, kWritesRd, "ctx->r[$rd] = packEven<uint32_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x14, {"paddsh", S, kWritesRd, "ctx->r[$rd] = laneAddSaturated<int16_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x15, {"psubsh", S, kWritesRd, "ctx->r[$rd] = laneSubtractSaturated<int16_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x16, {"pextlh", S, kWritesRd, "ctx->r[$rd] = interleaveLow<uint16_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x17, {"ppach", S, kWritesRd, "ctx->r[$rd] = packEven<uint16_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x18, {"paddsb", S, kWritesRd, "ctx->r[$rd] = laneAddSaturated<int8_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x19, {"psubsb", S, kWritesRd, "ctx->r[$rd] = laneSubtractSaturated<int8_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x1A, {"pextlb", S, kWritesRd, "ctx->r[$rd] = interleaveLow<uint8_t>($QS, $QT);"}},
    {Group::Multimedia0, 0x1B, {"ppacb", S, kWritesRd, "ctx->r[$rd] = packEven<uint8_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x02, {"pceqw", S, kWritesRd, "ctx->r[$rd] = laneEqual<uint32_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x03, {"pminw", S, kWritesRd, "ctx->r[$rd] = laneMinimum<int32_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x06, {"pceqh", S, kWritesRd, "ctx->r[$rd] = laneEqual<uint16_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x07, {"pminh", S, kWritesRd, "ctx->r[$rd] = laneMinimum<int16_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x0A, {"pceqb", S, kWritesRd, "ctx->r[$rd] = laneEqual<uint8_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x10, {"padduw", S, kWritesRd, "ctx->r[$rd] = laneAddSaturated<uint32_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x11, {"psubuw", S, kWritesRd, "ctx->r[$rd] = laneSubtractSaturated<uint32_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x12, {"pextuw", S, kWritesRd, "ctx->r[$rd] = interleaveHigh<uint32_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x14, {"padduh", S, kWritesRd, "ctx->r[$rd] = laneAddSaturated<uint16_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x15, {"psubuh", S, kWritesRd, "ctx->r[$rd] = laneSubtractSaturated<uint16_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x16, {"pextuh", S, kWritesRd, "ctx->r[$rd] = interleaveHigh<uint16_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x18, {"paddub", S, kWritesRd, "ctx->r[$rd] = laneAddSaturated<uint8_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x19, {"psubub", S, kWritesRd, "ctx->r[$rd] = laneSubtractSaturated<uint8_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x1A, {"pextub", S, kWritesRd, "ctx->r[$rd] = interleaveHigh<uint8_t>($QS, $QT);"}},
    {Group::Multimedia1, 0x1B, {"qfsrv", S, kWritesRd, "ctx->r[$rd] = funnelShiftRight128($QS, $QT, ctx->sa & 0x7Fu);"}},
    {Group::Multimedia2, 0x02, {"psllvw", S, kWritesRd, "ctx->r[$rd] = shiftEvenWords($QS, $QT, [](uint32_t x, uint32_t n) { return x << n; });"}},
    {Group::Multimedia2, 0x03, {"psrlvw", S, kWritesRd, "ctx->r[$rd] = shiftEvenWords($QS, $QT, [](uint32_t x, uint32_t n) { return x >> n; });"}},
    {Group::Multimedia2, 0x08, {"pmfhi", S, kWritesRd, "ctx->r[$rd] = pairOf(ctx->hi, ctx->hi1);"}},
    {Group::Multimedia2, 0x09, {"pmflo", S, kWritesRd, "ctx->r[$rd] = pairOf(ctx->lo, ctx->lo1);"}},
    {Group::Multimedia2, 0x0A, {"pinth", S, kWritesRd, "ctx->r[$rd] = interleaveHalfwords($QS, $QT);"}},
    {Group::Multimedia2, 0x0E, {"pcpyld", S, kWritesRd, "ctx->r[$rd] = copyLowDoublewords($QS, $QT);"}},
    {Group::Multimedia2, 0x10, {"pmaddh", S, 0, "multiplyHalfwords(ctx, $rd, $QS, $QT, true);"}},
    {Group::Multimedia2, 0x11, {"phmadh", S, 0, "multiplyAddHalfwordPairs(ctx, $rd, $QS, $QT);"}},
    {Group::Multimedia2, 0x12, {"pand", S, kWritesRd, "ctx->r[$rd] = laneBits($QS, $QT, [](uint64_t x, uint64_t y) { return x & y; });"}},
    {Group::Multimedia2, 0x13, {"pxor", S, kWritesRd, "ctx->r[$rd] = laneBits($QS, $QT, [](uint64_t x, uint64_t y) { return x ^ y; });"}},
    {Group::Multimedia2, 0x1C, {"pmulth", S, 0, "multiplyHalfwords(ctx, $rd, $QS, $QT, false);"}},
    {Group::Multimedia3, 0x03, {"psravw", S, kWritesRd, "ctx->r[$rd] = shiftEvenWords($QS, $QT, [](uint32_t x, uint32_t n) { return static_cast<uint32_t>(static_cast<int32_t>(x) >> n); });"}},
    {Group::Multimedia3, 0x08, {"pmthi", S, 0, "ctx->hi = $QS.u64[0]; ctx->hi1 = $QS.u64[1];"}},
    {Group::Multimedia3, 0x09, {"pmtlo", S, 0, "ctx->lo = $QS.u64[0]; ctx->lo1 = $QS.u64[1];"}},
    {Group::Multimedia3, 0x0E, {"pcpyud", S, kWritesRd, "ctx->r[$rd] = copyHighDoublewords($QS, $QT);"}},
    {Group::Multimedia3, 0x12, {"por", S, kWritesRd, "ctx->r[$rd] = laneBits($QS, $QT, [](uint64_t x, uint64_t y) { return x | y; });"}},
    {Group::Multimedia3, 0x13, {"pnor", S, kWritesRd, "ctx->r[$rd] = laneBits($QS, $QT, [](uint64_t x, uint64_t y) { return ~(x | y); });"}},
    {Group::Multimedia3, 0x1B, {"pcpyh", S, kWritesRd, "ctx->r[$rd] = copyHalfwords($QT);"}},

    // Floating-point coprocessor.
    {Group::Cop1Move, 0x00, {"mfc1", S, kWritesRt, "ctx->r[$rt].s64[0] = signExtend32(ctx->fpr[$fs]);"}},
    {Group::Cop1Move, 0x02, {"cfc1", S, kWritesRt, "ctx->r[$rt].s64[0] = signExtend32(readFpuControl(ctx, $fs));"}},
    {Group::Cop1Move, 0x04, {"mtc1", S, 0, "ctx->fpr[$fs] = $T32;"}},
    {Group::Cop1Move, 0x06, {"ctc1", S, 0, "writeFpuControl(ctx, $fs, $T32);"}},
    {Group::Cop1Single, 0x00, {"add.s", S, 0, "ctx->fpr[$fd] = floatBits(ps2FloatAdd(fpr(ctx, $fs), fpr(ctx, $ft)));"}},
    {Group::Cop1Single, 0x01, {"sub.s", S, 0, "ctx->fpr[$fd] = floatBits(ps2FloatSub(fpr(ctx, $fs), fpr(ctx, $ft)));"}},
    {Group::Cop1Single, 0x02, {"mul.s", S, 0, "ctx->fpr[$fd] = floatBits(ps2FloatMul(fpr(ctx, $fs), fpr(ctx, $ft)));"}},
    {Group::Cop1Single, 0x03, {"div.s", S, 0, "fpuDivide(ctx, $fd, $fs, $ft);"}},
    {Group::Cop1Single, 0x04, {"sqrt.s", S, 0, "ctx->fpr[$fd] = floatBits(ps2FloatSqrt(fpr(ctx, $ft)));"}},
    {Group::Cop1Single, 0x05, {"abs.s", S, 0, "ctx->fpr[$fd] = ctx->fpr[$fs] & 0x7FFFFFFFu;"}},
    {Group::Cop1Single, 0x06, {"mov.s", S, 0, "ctx->fpr[$fd] = ctx->fpr[$fs];"}},
    {Group::Cop1Single, 0x07, {"neg.s", S, 0, "ctx->fpr[$fd] = ctx->fpr[$fs] ^ 0x80000000u;"}},
    {Group::Cop1Single, 0x16, {"rsqrt.s", S, 0, "ctx->fpr[$fd] = floatBits(ps2FloatDiv(fpr(ctx, $fs), ps2FloatSqrt(fpr(ctx, $ft))));"}},
    {Group::Cop1Single, 0x18, {"adda.s", S, 0, "ctx->fpuAcc = floatBits(ps2FloatAdd(fpr(ctx, $fs), fpr(ctx, $ft)));"}},
    {Group::Cop1Single, 0x19, {"suba.s", S, 0, "ctx->fpuAcc = floatBits(ps2FloatSub(fpr(ctx, $fs), fpr(ctx, $ft)));"}},
    {Group::Cop1Single, 0x1A, {"mula.s", S, 0, "ctx->fpuAcc = floatBits(ps2FloatMul(fpr(ctx, $fs), fpr(ctx, $ft)));"}},
    {Group::Cop1Single, 0x1C, {"madd.s", S, 0, "ctx->fpr[$fd] = floatBits(ps2FloatAdd(bitsFloat(ctx->fpuAcc), ps2FloatMul(fpr(ctx, $fs), fpr(ctx, $ft))));"}},
    {Group::Cop1Single, 0x1D, {"msub.s", S, 0, "ctx->fpr[$fd] = floatBits(ps2FloatSub(bitsFloat(ctx->fpuAcc), ps2FloatMul(fpr(ctx, $fs), fpr(ctx, $ft))));"}},
    {Group::Cop1Single, 0x1E, {"madda.s", S, 0, "ctx->fpuAcc = floatBits(ps2FloatAdd(bitsFloat(ctx->fpuAcc), ps2FloatMul(fpr(ctx, $fs), fpr(ctx, $ft))));"}},
    {Group::Cop1Single, 0x1F, {"msuba.s", S, 0, "ctx->fpuAcc = floatBits(ps2FloatSub(bitsFloat(ctx->fpuAcc), ps2FloatMul(fpr(ctx, $fs), fpr(ctx, $ft))));"}},
    {Group::Cop1Single, 0x24, {"cvt.w.s", S, 0, "ctx->fpr[$fd] = convertFloatToWord(ctx->fpr[$fs]);"}},
    {Group::Cop1Single, 0x28, {"max.s", S, 0, "ctx->fpr[$fd] = fpuMaximum(ctx->fpr[$fs], ctx->fpr[$ft]);"}},
    {Group::Cop1Single, 0x29, {"min.s", S, 0, "ctx->fpr[$fd] = fpuMinimum(ctx->fpr[$fs], ctx->fpr[$ft]);"}},
    {Group::Cop1Single, 0x30, {"c.f.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x0);"}},
    {Group::Cop1Single, 0x31, {"c.un.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x1);"}},
    {Group::Cop1Single, 0x32, {"c.eq.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x2);"}},
    {Group::Cop1Single, 0x33, {"c.ueq.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x3);"}},
    {Group::Cop1Single, 0x34, {"c.lt.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x4);"}},
    {Group::Cop1Single, 0x35, {"c.ult.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x5);"}},
    {Group::Cop1Single, 0x36, {"c.le.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x6);"}},
    {Group::Cop1Single, 0x37, {"c.ule.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x7);"}},
    {Group::Cop1Single, 0x38, {"c.sf.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x0);"}},
    {Group::Cop1Single, 0x39, {"c.ngle.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x1);"}},
    {Group::Cop1Single, 0x3A, {"c.seq.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x2);"}},
    {Group::Cop1Single, 0x3B, {"c.ngl.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x3);"}},
    {Group::Cop1Single, 0x3C, {"c.lt.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x4);"}},
    {Group::Cop1Single, 0x3D, {"c.nge.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x5);"}},
    {Group::Cop1Single, 0x3E, {"c.le.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x6);"}},
    {Group::Cop1Single, 0x3F, {"c.ngt.s", S, 0, "fpuCompare(ctx, $fs, $ft, 0x7);"}},
    {Group::Cop1Word, 0x20, {"cvt.s.w", S, 0, "ctx->fpr[$fd] = floatBits(static_cast<float>(static_cast<int32_t>(ctx->fpr[$fs])));"}},
};

using GroupTable = std::array<const InstructionRow*, 64>;

// Gives find one table of 64 row pointers per group, so a lookup is two index steps and not a
// search through kRows. The index is built on the first call and shared by later ones; the
// language guarantees that concurrent first calls build it just once.
const std::array<GroupTable, static_cast<size_t>(Group::Count)>& groupTables() {
  // The lambda fills the index in a loop and returns it whole, so the finished table can be const.
  static const auto tables = [] {
    // The empty braces set every pointer to null. The decoder relies on this: a null place is how
    // it learns that an encoding has no row.
    std::array<GroupTable, static_cast<size_t>(Group::Count)> built{};
    // Iterating by reference is essential, because the address of encoded.row is kept. With a
    // copy, the index would be left pointing at a loop variable that is gone.
    for (const EncodedRow& encoded : kRows) {
      // The lw row, for instance, is stored in the Primary table at 0x23. If two rows share a
      // group and a selector, the later one in kRows silently replaces the earlier, so each pair
      // should occur once.
      built[static_cast<size_t>(encoded.group)][encoded.selector] = &encoded.row;
    }
    return built;
  }();
  return tables;
}

// Returns null when the group has no row for the selector. The mask keeps the index within the 64
// places and leaves five-bit and six-bit fields unchanged. A wider value would wrap onto an
// unrelated row, so findVectorRow checks its seven-bit selector before calling.
const InstructionRow* find(Group group, uint32_t selector) {
  return groupTables()[static_cast<size_t>(group)][selector & 63];
}

// Builds the message for a word that has no translation. The meaning of field depends on form: it
// is an opcode, a function or an rs value. For form "Unhandled opcode: ", field 0x3B, address
// 0x100000 and word 0xEC000000 the text is "Unhandled opcode: 0x3B at 0x100000 raw=0xEC000000".
std::string unhandled(const char* form, uint32_t field, uint32_t address, uint32_t word) {
  // The longest form passed in this file has 35 characters. With three numbers of up to eight
  // digits and the text between them, the message reaches at most 74 characters plus the
  // terminator. A longer form would be cut off by snprintf and not overflow the buffer.
  char text[128];
  std::snprintf(text, sizeof text, "%s0x%X at 0x%X raw=0x%08X", form, field, address, word);
  return text;
}

// Shared by unhandledOpcodeMessage and the general fallback of decodeInstruction, so both word the
// same failure alike.
constexpr const char* kUnhandledOpcode = "Unhandled opcode: ";

// The second vector table is selected by 7 bits, beyond the 64 rows a group
// holds; only its low rows exist.
const InstructionRow* findVectorRow(uint32_t word) {
  const uint32_t function = word & 63;
  // Below 0x3C the function field selects the row by itself. From 0x3C on, its low two bits are
  // only part of a longer selector.
  if (function < 0x3C) {
    return find(Group::Cop2Vector, function);
  }
  // For word 0x4A0002FF the function is 0x3F, bits 6-10 hold 0x0B and the low two bits are 3, so
  // the selector is (0x0B << 2) | 3 = 0x2F, the vnop row.
  const uint32_t selector = (((word >> 6) & 0x1F) << 2) | (word & 3);
  // The selector can reach 127. Without this test, 0x10 in bits 6-10 with low bits 0 would give
  // 0x40, which the mask in find would turn into 0, the place of another encoding.
  return selector < 64 ? find(Group::Cop2Vector2, selector) : nullptr;
}

// MMI0 to MMI3 select their row by the sa field.
Group multimediaGroup(uint32_t function) {
  // These four function values name no operation themselves. The caller must then look the row up
  // by sa; for the default group the function remains the selector.
  switch (function) {
    case 0x08: return Group::Multimedia0;
    case 0x28: return Group::Multimedia1;
    case 0x09: return Group::Multimedia2;
    case 0x29: return Group::Multimedia3;
    // Function values that have no row at all end up here too, and find then returns null for
    // them.
    default: return Group::Multimedia;
  }
}

}  // namespace

// Does not consult the table, so it also works for a word that has a row but cannot be translated
// where it stands. A j in a delay slot, such as word 0x08000000, is reported as opcode 0x2.
std::string unhandledOpcodeMessage(uint32_t word, uint32_t address) {
  return unhandled(kUnhandledOpcode, word >> 26, address, word);
}

// On return either row is set and unhandledMessage is empty, or row is null and the message says
// why. The address serves only for that message and has no influence on which row is chosen.
Instruction decodeInstruction(uint32_t word, uint32_t address) {
  Instruction instruction;
  // Has to be set before the accessors rs, rt and sa are used below, since they read their bits
  // from this field.
  instruction.word = word;
  const uint32_t opcode = word >> 26;
  // Taken from every word, though it is a real field only for some opcodes. In an instruction with
  // an immediate these are just the low immediate bits, so only the cases that know better may use
  // it.
  const uint32_t function = word & 63;
  // For the coprocessor opcodes the rs bits choose the kind of instruction and do not number a
  // register.
  const uint32_t format = instruction.rs();
  // The cases fall into two kinds. Those that return write a message naming their own selecting
  // field; those that break share the test after the switch, which reports only the primary
  // opcode.
  switch (opcode) {
    case 0x00:
      instruction.row = find(Group::Special, function);
      if (instruction.row == nullptr) {
        // The opcode would be 0 for each of these words, so the message names the function
        // instead: word 0x00000005 gives "Unhandled SPECIAL instruction: 0x5" followed by the
        // address and the raw word.
        instruction.unhandledMessage = unhandled("Unhandled SPECIAL instruction: ", function, address, word);
      }
      return instruction;
    case 0x01:
      // When rt has no row, the fallback after the switch reports opcode 0x1. The rt value that
      // failed has to be read from the raw word.
      instruction.row = find(Group::RegImm, instruction.rt());
      break;
    case 0x10:
      // Bit 4 of rs is bit 25 of the word, the CO bit. When it is clear, rs itself selects a move;
      // when it is set, the function field selects an operation.
      if ((format & 0x10) == 0) {
        instruction.row = find(Group::Cop0Move, format);
        if (instruction.row == nullptr) {
          instruction.unhandledMessage = unhandled("Unhandled COP0 instruction format: ", format, address, word);
        }
        return instruction;
      }
      // With the CO bit set the other bits of rs play no part in the choice. The message below
      // therefore reports the function, while the one for moves reports rs.
      instruction.row = find(Group::Cop0Operation, function);
      if (instruction.row == nullptr) {
        instruction.unhandledMessage = unhandled("Unhandled COP0 CO-OP: ", function, address, word);
      }
      return instruction;
    case 0x11:
      // The order matters only in that the last branch takes whatever rs values the three tests
      // leave over. Those three formats choose their row by rt or by function, so rs alone would
      // not be enough for them.
      if (format == 0x08) {
        // The group has rows for 0 to 3 only. A higher rt leaves the row null and goes to the
        // general message with opcode 0x11.
        instruction.row = instruction.rt() < 4 ? find(Group::Cop1Branch, instruction.rt()) : nullptr;
      } else if (format == 0x10) {
        instruction.row = find(Group::Cop1Single, function);
      } else if (format == 0x14) {
        instruction.row = find(Group::Cop1Word, function);
      } else {
        // An rs value that is neither a move nor one of the formats above finds no row here and
        // takes the same general message.
        instruction.row = find(Group::Cop1Move, format);
      }
      break;
    case 0x12:
      // The vector forms without a row take the fallback.
      instruction.row = (format & 0x10) == 0 ? find(Group::Cop2Move, format) : findVectorRow(word);
      // The message gives rs for the vector forms as well. Word 0x4BE0001C has function 0x1C,
      // which has no row, and is reported as format 0x1F; the function shows only in the raw word.
      if (instruction.row == nullptr) {
        instruction.unhandledMessage = unhandled("Unhandled COP2 format: ", format, address, word);
      }
      return instruction;
    // The braces are needed because group is initialized here, and a jump to the default label may
    // not cross into its scope.
    case 0x1C: {
      const Group group = multimediaGroup(function);
      // The selector changes with the group. Word 0x70850018 stays in Multimedia and uses function
      // 0x18, mult1, while 0x70851488 moves to Multimedia0 and uses sa 0x12, pextlw. Using the
      // function for both would look up 0x08 for every Multimedia0 word.
      instruction.row = find(group, group == Group::Multimedia ? function : instruction.sa());
      break;
    }
    default:
      // For the remaining opcodes the top six bits alone identify the instruction, and the rest of
      // the word holds only operands.
      instruction.row = find(Group::Primary, opcode);
      break;
  }
  // Reached with a null row from opcodes 0x01, 0x11 and 0x1C and from the default case. SPECIAL,
  // COP0 and COP2 words have returned by now, so their more precise messages are not overwritten.
  if (instruction.row == nullptr) {
    instruction.unhandledMessage = unhandled(kUnhandledOpcode, opcode, address, word);
  }
  return instruction;
}

}  // namespace recompiler
