#pragma once
// x86-64 machine code appended to a code buffer: the integer and 128-bit AVX
// forms the vector units' JIT generates, and the ModRM, SIB and VEX building
// blocks from which callers put further instructions together. Nothing is
// relaxed afterwards; callers patch the rel32 fields they left open. The
// emitter never writes past the buffer: running out shows as a position
// beyond the capacity, and the caller decides.

#include <cstdint>

// Hardware register numbers; xmm0-xmm15 use the same numbers. In 32-bit forms
// they name eax, r8d and so on; in setcc, 4-7 name spl, bpl, sil and dil.
namespace x64 {
inline constexpr uint8_t kRax = 0;
inline constexpr uint8_t kRcx = 1;
inline constexpr uint8_t kRdx = 2;
inline constexpr uint8_t kRbx = 3;
inline constexpr uint8_t kRsp = 4;
inline constexpr uint8_t kRbp = 5;
inline constexpr uint8_t kRsi = 6;
inline constexpr uint8_t kRdi = 7;
inline constexpr uint8_t kR8 = 8;
inline constexpr uint8_t kR9 = 9;
inline constexpr uint8_t kR10 = 10;
inline constexpr uint8_t kR11 = 11;
inline constexpr uint8_t kR12 = 12;
inline constexpr uint8_t kR13 = 13;
inline constexpr uint8_t kR14 = 14;
inline constexpr uint8_t kR15 = 15;
inline constexpr uint8_t kNoIndex = 4;  // rsp cannot be an index

// Condition codes as the processor numbers them.
namespace cc {
inline constexpr uint8_t kOverflow = 0;
inline constexpr uint8_t kNoOverflow = 1;
inline constexpr uint8_t kBelow = 2;
inline constexpr uint8_t kAboveOrEqual = 3;
inline constexpr uint8_t kEqual = 4;
inline constexpr uint8_t kNotEqual = 5;
inline constexpr uint8_t kBelowOrEqual = 6;
inline constexpr uint8_t kAbove = 7;
inline constexpr uint8_t kSign = 8;
inline constexpr uint8_t kNoSign = 9;
inline constexpr uint8_t kParity = 10;
inline constexpr uint8_t kNoParity = 11;
inline constexpr uint8_t kLess = 12;
inline constexpr uint8_t kGreaterOrEqual = 13;
inline constexpr uint8_t kLessOrEqual = 14;
inline constexpr uint8_t kGreater = 15;
}  // namespace cc

// VEX opcode maps and implied prefixes.
namespace vex {
inline constexpr uint8_t kMap0F = 1;
inline constexpr uint8_t kMap0F38 = 2;
inline constexpr uint8_t kMap0F3A = 3;
inline constexpr uint8_t kNoPrefix = 0;
inline constexpr uint8_t kPrefix66 = 1;
inline constexpr uint8_t kPrefixF3 = 2;
inline constexpr uint8_t kPrefixF2 = 3;
}  // namespace vex

// Opcodes for the generic vector forms.
namespace op66 {
inline constexpr uint8_t kPcmpeqd = 0x76;
inline constexpr uint8_t kPand = 0xDB;
inline constexpr uint8_t kPandn = 0xDF;
inline constexpr uint8_t kPor = 0xEB;
inline constexpr uint8_t kPxor = 0xEF;
inline constexpr uint8_t kPcmpgtd = 0x66;
}  // namespace op66
namespace ops {
inline constexpr uint8_t kAndps = 0x54;
inline constexpr uint8_t kAddps = 0x58;
inline constexpr uint8_t kDivps = 0x5E;
inline constexpr uint8_t kXorps = 0x57;
inline constexpr uint8_t kMulps = 0x59;
inline constexpr uint8_t kSubps = 0x5C;
inline constexpr uint8_t kMinps = 0x5D;
inline constexpr uint8_t kMaxps = 0x5F;
}  // namespace ops
}  // namespace x64

struct X64Emitter {
    X64Emitter(uint8_t* base, uint64_t capacity, uint64_t position)
        : base(base), capacity(capacity), position(position), executableBase(base) {}
    // A buffer written through one mapping and run from another.
    X64Emitter(uint8_t* base, const uint8_t* executableBase, uint64_t capacity, uint64_t position)
        : base(base), capacity(capacity), position(position), executableBase(executableBase) {}

    uint8_t* base;      // start of the code buffer
    uint64_t capacity;  // its size
    uint64_t position;  // offset of the next byte
    const uint8_t* executableBase;  // where the buffer runs from; relative targets count from here

    // Raw bytes and fields; each is stored only where it fits whole.
    void byte(uint8_t value);
    void dword(uint32_t value);
    void qword(uint64_t value);
    // The rel32 field at `field` made to reach `target` (both offsets).
    void patchRel32(uint64_t field, uint64_t target);
    // The address an offset of the buffer runs at.
    uint64_t addressOf(uint64_t offset) const { return reinterpret_cast<uint64_t>(executableBase) + offset; }

    // ---- Building blocks: only the low three register bits are encoded ----
    void modRm(uint8_t reg, uint8_t baseReg, int32_t disp);
    void modRmSib(uint8_t reg, uint8_t baseReg, uint8_t index, uint8_t scaleLog2, int32_t disp);
    // Always the three-byte form, 128-bit; vvvv 0 when there is no second source.
    void vex3(uint8_t map, uint8_t w, uint8_t pp, uint8_t reg, uint8_t vvvv, uint8_t rm, uint8_t index);

    // ---- Control transfers ----
    // jcc rel32 with the field left 0; returns the field's offset.
    uint64_t jccForward(uint8_t condition);
    // rel32 when the target is in reach, else through rax (clobbered).
    void jumpTo(const void* target);
    void callTo(const void* target);
    // jmp rel32 with the field left 0; returns the field's offset.
    uint64_t jmpForward();
    // jmp [base + index * 8]
    void jumpIndexed(uint8_t baseReg, uint8_t index);

    // ---- Integer forms ----
    void addImm32(uint8_t reg, int32_t imm);
    void addImm64(uint8_t reg, int32_t imm);
    void andImm32(uint8_t reg, uint32_t imm);
    void orImm32(uint8_t reg, uint32_t imm);
    void cmpImm32(uint8_t reg, uint32_t imm);
    void testImm32(uint8_t reg, uint32_t imm);
    void shlImm32(uint8_t reg, uint8_t count);
    void movImm64(uint8_t reg, uint64_t imm);
    void movImm32(uint8_t reg, uint32_t imm);
    void xorImm32(uint8_t reg, uint32_t imm);
    void addReg32(uint8_t dst, uint8_t src);
    void subReg32(uint8_t dst, uint8_t src);
    void cmovReg32(uint8_t condition, uint8_t dst, uint8_t src);
    void cmovReg64Mem(uint8_t condition, uint8_t dst, uint8_t baseReg, int32_t disp);
    // bt, bts of a register by the bit number in another.
    void bitTest32(uint8_t reg, uint8_t bit);
    void bitSet32(uint8_t reg, uint8_t bit);
    void bitReset32(uint8_t reg, uint8_t bit);
    void setcc(uint8_t condition, uint8_t reg);
    void movReg32(uint8_t dst, uint8_t src);
    void movReg64(uint8_t dst, uint8_t src);
    void andReg32(uint8_t dst, uint8_t src);
    void orReg32(uint8_t dst, uint8_t src);
    void xorReg32(uint8_t dst, uint8_t src);
    void testReg32(uint8_t a, uint8_t b);
    void cmpReg32(uint8_t a, uint8_t b);
    void cmpReg64(uint8_t a, uint8_t b);
    void movsxReg16(uint8_t dst, uint8_t src);
    void movzxReg16(uint8_t dst, uint8_t src);
    void load32(uint8_t dst, uint8_t baseReg, int32_t disp);
    void load64(uint8_t dst, uint8_t baseReg, int32_t disp);
    void movzxLoad8(uint8_t dst, uint8_t baseReg, int32_t disp);
    void movzxLoad16(uint8_t dst, uint8_t baseReg, int32_t disp);
    void movsxLoad16(uint8_t dst, uint8_t baseReg, int32_t disp);
    void movzxLoad16Sib(uint8_t dst, uint8_t baseReg, uint8_t index, uint8_t scaleLog2, int32_t disp);
    void movsxLoad16Sib(uint8_t dst, uint8_t baseReg, uint8_t index, uint8_t scaleLog2, int32_t disp);
    void lea32(uint8_t dst, uint8_t baseReg, int32_t disp);
    void lea64(uint8_t dst, uint8_t baseReg, int32_t disp);
    void lea64Sib(uint8_t dst, uint8_t baseReg, uint8_t index, uint8_t scaleLog2, int32_t disp);
    void cmpReg64Mem(uint8_t reg, uint8_t baseReg, int32_t disp);
    void cmpReg32Mem(uint8_t reg, uint8_t baseReg, int32_t disp);
    void store8(uint8_t baseReg, int32_t disp, uint8_t src);
    void store16(uint8_t baseReg, int32_t disp, uint8_t src);
    void store32(uint8_t baseReg, int32_t disp, uint8_t src);
    void store64(uint8_t baseReg, int32_t disp, uint8_t src);
    void storeImm8(uint8_t baseReg, int32_t disp, uint8_t imm);
    void storeImm32(uint8_t baseReg, int32_t disp, uint32_t imm);
    void cmpMemImm32(uint8_t baseReg, int32_t disp, uint32_t imm);
    void cmpMemImm8(uint8_t baseReg, int32_t disp, uint8_t imm);

    // ---- 128-bit vector forms ----
    void vmovupsLoad(uint8_t dst, uint8_t baseReg, int32_t disp);
    void vmovupsLoadIndexed(uint8_t dst, uint8_t baseReg, uint8_t index);
    void vmovupsStore(uint8_t baseReg, int32_t disp, uint8_t src);
    void vmovupsStoreIndexed(uint8_t baseReg, uint8_t index, uint8_t src);
    void vmovdquLoad(uint8_t dst, uint8_t baseReg, int32_t disp);
    void vmovssLoad(uint8_t dst, uint8_t baseReg, int32_t disp);
    void vmovapsReg(uint8_t dst, uint8_t src);
    void vbroadcastssMem(uint8_t dst, uint8_t baseReg, int32_t disp);
    void vextractpsStore(uint8_t baseReg, int32_t disp, uint8_t src, uint8_t lane);
    void vmovdFromGpr(uint8_t dst, uint8_t src);
    void vmovdToGpr(uint8_t dst, uint8_t src);
    void vcvtdq2ps(uint8_t dst, uint8_t src);
    void vcvttps2dq(uint8_t dst, uint8_t src);
    // dst = src1 * src2 + dst, and dst - src1 * src2, rounded once.
    void vfmadd231ps(uint8_t dst, uint8_t src1, uint8_t src2);
    void vfnmadd231ps(uint8_t dst, uint8_t src1, uint8_t src2);
    void vmovmskps(uint8_t dst, uint8_t src);
    void vpmovmskb(uint8_t dst, uint8_t src);
    void vptest(uint8_t a, uint8_t b);
    void vpermilps(uint8_t dst, uint8_t src, uint8_t imm);
    void vpshufd(uint8_t dst, uint8_t src, uint8_t imm);
    void vblendps(uint8_t dst, uint8_t src1, uint8_t src2, uint8_t imm);
    void vblendpsMem(uint8_t dst, uint8_t src1, uint8_t baseReg, int32_t disp, uint8_t imm);
    void vsqrtss(uint8_t dst, uint8_t src1, uint8_t src2);
    void vexOp66(uint8_t opcode, uint8_t dst, uint8_t src1, uint8_t src2);
    void vexOp66Mem(uint8_t opcode, uint8_t dst, uint8_t src1, uint8_t baseReg, int32_t disp);
    void vexOpPs(uint8_t opcode, uint8_t dst, uint8_t src1, uint8_t src2);
    void vexOpPsMem(uint8_t opcode, uint8_t dst, uint8_t src1, uint8_t baseReg, int32_t disp);
    // The scalar single-precision member of an ops:: opcode.
    void vexOpSs(uint8_t opcode, uint8_t dst, uint8_t src1, uint8_t src2);

private:
    void displacement(uint8_t mode, int32_t disp);
    void rex32(uint8_t reg, uint8_t rm, uint8_t index = 0);
    void rex64(uint8_t reg, uint8_t rm);
    void registerForm(uint8_t reg, uint8_t rm);
    void registers32(uint8_t opcode, uint8_t reg, uint8_t rm);
    void registers64(uint8_t opcode, uint8_t reg, uint8_t rm);
    void escapedRegisters(uint8_t opcode, uint8_t reg, uint8_t rm);
    void immediate32(uint8_t opcode, uint8_t ext, uint8_t reg, uint32_t imm);
    void addImmediate(uint8_t reg, int32_t imm);
    void transfer(const void* target, uint8_t relativeOpcode, uint8_t raxModRm);
    void memory32(uint8_t opcode, uint8_t reg, uint8_t baseReg, int32_t disp);
    void memory64(uint8_t opcode, uint8_t reg, uint8_t baseReg, int32_t disp);
    void escapedMemory(uint8_t opcode, uint8_t reg, uint8_t baseReg, int32_t disp);
    void escapedIndexed(uint8_t opcode, uint8_t reg, uint8_t baseReg, uint8_t index, uint8_t scaleLog2, int32_t disp);
    void vexRegister(uint8_t map, uint8_t pp, uint8_t opcode, uint8_t reg, uint8_t vvvv, uint8_t rm);
    void vexMemory(uint8_t map, uint8_t pp, uint8_t opcode, uint8_t reg, uint8_t vvvv, uint8_t baseReg, int32_t disp);
    void vexIndexed(uint8_t map, uint8_t pp, uint8_t opcode, uint8_t reg, uint8_t baseReg, uint8_t index);
};
