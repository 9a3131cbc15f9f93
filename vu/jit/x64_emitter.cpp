// The emitter's encodings. A member is its prefixes (0x66, then REX or VEX),
// its opcode bytes, its ModRM with SIB and displacement, then its immediate.

#include "vu/jit/x64_emitter.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr uint8_t kRexBase = 0x40;
constexpr uint8_t kRexW = 0x48;
constexpr uint8_t kTwoByteEscape = 0x0F;
constexpr uint8_t kVex3 = 0xC4;
constexpr uint8_t kRegisterMode = 0xC0;

constexpr uint8_t low3(uint8_t reg) { return reg & 7; }
constexpr uint8_t high1(uint8_t reg) { return (reg >> 3) & 1; }

bool fitsSigned8(int32_t value) { return value >= -128 && value <= 127; }

constexpr uint8_t kDisp8Mode = 0x40;
constexpr uint8_t kDisp32Mode = 0x80;

// rbp and r13 as a base need a displacement even when it is 0.
uint8_t addressMode(uint8_t baseReg, int32_t disp) {
    if (disp == 0 && low3(baseReg) != x64::kRbp) {
        return 0x00;
    }
    return fitsSigned8(disp) ? kDisp8Mode : kDisp32Mode;
}
}  // namespace

void X64Emitter::byte(uint8_t value) {
    if (position < capacity) {
        base[position] = value;
    }
    ++position;
}

void X64Emitter::dword(uint32_t value) {
    if (position + sizeof value <= capacity) {
        std::memcpy(base + position, &value, sizeof value);
    }
    position += sizeof value;
}

void X64Emitter::qword(uint64_t value) {
    if (position + sizeof value <= capacity) {
        std::memcpy(base + position, &value, sizeof value);
    }
    position += sizeof value;
}

void X64Emitter::patchRel32(uint64_t field, uint64_t target) {
    const auto rel = static_cast<uint32_t>(target - (field + 4));
    if (field + sizeof rel <= capacity) {
        std::memcpy(base + field, &rel, sizeof rel);
    }
}

void X64Emitter::displacement(uint8_t mode, int32_t disp) {
    if (mode == kDisp8Mode) {
        byte(static_cast<uint8_t>(disp));
    } else if (mode == kDisp32Mode) {
        dword(static_cast<uint32_t>(disp));
    }
}

void X64Emitter::modRm(uint8_t reg, uint8_t baseReg, int32_t disp) {
    const uint8_t mode = addressMode(baseReg, disp);
    byte(static_cast<uint8_t>(mode | low3(reg) << 3 | low3(baseReg)));
    if (low3(baseReg) == x64::kRsp) {
        byte(0x24);  // SIB: no index, base rsp or r12
    }
    displacement(mode, disp);
}

void X64Emitter::modRmSib(uint8_t reg, uint8_t baseReg, uint8_t index, uint8_t scaleLog2, int32_t disp) {
    const uint8_t mode = addressMode(baseReg, disp);
    byte(static_cast<uint8_t>(mode | low3(reg) << 3 | x64::kRsp));
    byte(static_cast<uint8_t>((scaleLog2 & 3) << 6 | low3(index) << 3 | low3(baseReg)));
    displacement(mode, disp);
}

void X64Emitter::vex3(uint8_t map, uint8_t w, uint8_t pp, uint8_t reg, uint8_t vvvv, uint8_t rm, uint8_t index) {
    byte(kVex3);
    byte(static_cast<uint8_t>((high1(reg) ^ 1) << 7 | (high1(index) ^ 1) << 6 | (high1(rm) ^ 1) << 5 | map));
    byte(static_cast<uint8_t>((w & 1) << 7 | (~vvvv & 15) << 3 | (pp & 3)));
}

// ---- Control transfers ----

uint64_t X64Emitter::jccForward(uint8_t condition) {
    byte(kTwoByteEscape);
    byte(static_cast<uint8_t>(0x80 + (condition & 15)));
    const uint64_t field = position;
    dword(0);
    return field;
}

void X64Emitter::transfer(const void* target, uint8_t relativeOpcode, uint8_t raxModRm) {
    const auto destination = reinterpret_cast<uint64_t>(target);
    const auto rel = static_cast<int64_t>(destination - (addressOf(position) + 5));
    if (rel >= INT32_MIN && rel <= INT32_MAX) {
        byte(relativeOpcode);
        dword(static_cast<uint32_t>(rel));
        return;
    }
    movImm64(x64::kRax, destination);
    byte(0xFF);
    byte(raxModRm);
}

void X64Emitter::jumpTo(const void* target) { transfer(target, 0xE9, 0xE0); }
void X64Emitter::callTo(const void* target) { transfer(target, 0xE8, 0xD0); }

uint64_t X64Emitter::jmpForward() {
    byte(0xE9);
    const uint64_t field = position;
    dword(0);
    return field;
}

void X64Emitter::jumpIndexed(uint8_t baseReg, uint8_t index) {
    rex32(0, baseReg, index);
    byte(0xFF);
    modRmSib(4, baseReg, index, 3, 0);
}

// ---- Integer forms ----

void X64Emitter::rex32(uint8_t reg, uint8_t rm, uint8_t index) {
    const uint8_t rex = static_cast<uint8_t>(kRexBase | high1(reg) << 2 | high1(index) << 1 | high1(rm));
    if (rex != kRexBase) {
        byte(rex);
    }
}

void X64Emitter::rex64(uint8_t reg, uint8_t rm) { byte(static_cast<uint8_t>(kRexW | high1(reg) << 2 | high1(rm))); }

void X64Emitter::registerForm(uint8_t reg, uint8_t rm) {
    byte(static_cast<uint8_t>(kRegisterMode | low3(reg) << 3 | low3(rm)));
}

void X64Emitter::registers32(uint8_t opcode, uint8_t reg, uint8_t rm) {
    rex32(reg, rm);
    byte(opcode);
    registerForm(reg, rm);
}

void X64Emitter::registers64(uint8_t opcode, uint8_t reg, uint8_t rm) {
    rex64(reg, rm);
    byte(opcode);
    registerForm(reg, rm);
}

void X64Emitter::escapedRegisters(uint8_t opcode, uint8_t reg, uint8_t rm) {
    rex32(reg, rm);
    byte(kTwoByteEscape);
    byte(opcode);
    registerForm(reg, rm);
}

void X64Emitter::immediate32(uint8_t opcode, uint8_t ext, uint8_t reg, uint32_t imm) {
    rex32(0, reg);
    byte(opcode);
    registerForm(ext, reg);
    dword(imm);
}

// The only forms with a short immediate.
void X64Emitter::addImmediate(uint8_t reg, int32_t imm) {
    if (fitsSigned8(imm)) {
        byte(0x83);
        registerForm(0, reg);
        byte(static_cast<uint8_t>(imm));
        return;
    }
    byte(0x81);
    registerForm(0, reg);
    dword(static_cast<uint32_t>(imm));
}

void X64Emitter::addImm32(uint8_t reg, int32_t imm) {
    rex32(0, reg);
    addImmediate(reg, imm);
}

void X64Emitter::addImm64(uint8_t reg, int32_t imm) {
    rex64(0, reg);
    addImmediate(reg, imm);
}

void X64Emitter::andImm32(uint8_t reg, uint32_t imm) { immediate32(0x81, 4, reg, imm); }
void X64Emitter::orImm32(uint8_t reg, uint32_t imm) { immediate32(0x81, 1, reg, imm); }
void X64Emitter::cmpImm32(uint8_t reg, uint32_t imm) { immediate32(0x81, 7, reg, imm); }
void X64Emitter::testImm32(uint8_t reg, uint32_t imm) { immediate32(0xF7, 0, reg, imm); }

void X64Emitter::shlImm32(uint8_t reg, uint8_t count) {
    rex32(0, reg);
    byte(0xC1);
    registerForm(4, reg);
    byte(count);
}

void X64Emitter::movImm64(uint8_t reg, uint64_t imm) {
    rex64(0, reg);
    byte(static_cast<uint8_t>(0xB8 + low3(reg)));
    qword(imm);
}

void X64Emitter::movImm32(uint8_t reg, uint32_t imm) {
    rex32(0, reg);
    byte(static_cast<uint8_t>(0xB8 + low3(reg)));
    dword(imm);
}

void X64Emitter::xorImm32(uint8_t reg, uint32_t imm) { immediate32(0x81, 6, reg, imm); }
void X64Emitter::addReg32(uint8_t dst, uint8_t src) { registers32(0x01, src, dst); }
void X64Emitter::subReg32(uint8_t dst, uint8_t src) { registers32(0x29, src, dst); }

void X64Emitter::cmovReg32(uint8_t condition, uint8_t dst, uint8_t src) {
    escapedRegisters(static_cast<uint8_t>(0x40 + (condition & 15)), dst, src);
}

void X64Emitter::cmovReg64Mem(uint8_t condition, uint8_t dst, uint8_t baseReg, int32_t disp) {
    rex64(dst, baseReg);
    byte(kTwoByteEscape);
    byte(static_cast<uint8_t>(0x40 + (condition & 15)));
    modRm(dst, baseReg, disp);
}

void X64Emitter::bitTest32(uint8_t reg, uint8_t bit) { escapedRegisters(0xA3, bit, reg); }
void X64Emitter::bitSet32(uint8_t reg, uint8_t bit) { escapedRegisters(0xAB, bit, reg); }
void X64Emitter::bitReset32(uint8_t reg, uint8_t bit) { escapedRegisters(0xB3, bit, reg); }

// Without a REX byte, 4-7 would name ah, ch, dh and bh.
void X64Emitter::setcc(uint8_t condition, uint8_t reg) {
    if (reg > 3) {
        byte(static_cast<uint8_t>(kRexBase | high1(reg)));
    }
    byte(kTwoByteEscape);
    byte(static_cast<uint8_t>(0x90 + (condition & 15)));
    registerForm(0, reg);
}

void X64Emitter::movReg32(uint8_t dst, uint8_t src) { registers32(0x89, src, dst); }
void X64Emitter::movReg64(uint8_t dst, uint8_t src) { registers64(0x89, src, dst); }
void X64Emitter::andReg32(uint8_t dst, uint8_t src) { registers32(0x21, src, dst); }
void X64Emitter::orReg32(uint8_t dst, uint8_t src) { registers32(0x09, src, dst); }
void X64Emitter::xorReg32(uint8_t dst, uint8_t src) { registers32(0x31, src, dst); }
void X64Emitter::testReg32(uint8_t a, uint8_t b) { registers32(0x85, b, a); }
void X64Emitter::cmpReg32(uint8_t a, uint8_t b) { registers32(0x39, b, a); }
void X64Emitter::cmpReg64(uint8_t a, uint8_t b) { registers64(0x39, b, a); }
void X64Emitter::movsxReg16(uint8_t dst, uint8_t src) { escapedRegisters(0xBF, dst, src); }
void X64Emitter::movzxReg16(uint8_t dst, uint8_t src) { escapedRegisters(0xB7, dst, src); }

void X64Emitter::memory32(uint8_t opcode, uint8_t reg, uint8_t baseReg, int32_t disp) {
    rex32(reg, baseReg);
    byte(opcode);
    modRm(reg, baseReg, disp);
}

void X64Emitter::memory64(uint8_t opcode, uint8_t reg, uint8_t baseReg, int32_t disp) {
    rex64(reg, baseReg);
    byte(opcode);
    modRm(reg, baseReg, disp);
}

void X64Emitter::escapedMemory(uint8_t opcode, uint8_t reg, uint8_t baseReg, int32_t disp) {
    rex32(reg, baseReg);
    byte(kTwoByteEscape);
    byte(opcode);
    modRm(reg, baseReg, disp);
}

void X64Emitter::escapedIndexed(uint8_t opcode, uint8_t reg, uint8_t baseReg, uint8_t index, uint8_t scaleLog2,
                                int32_t disp) {
    rex32(reg, baseReg, index);
    byte(kTwoByteEscape);
    byte(opcode);
    modRmSib(reg, baseReg, index, scaleLog2, disp);
}

void X64Emitter::load32(uint8_t dst, uint8_t baseReg, int32_t disp) { memory32(0x8B, dst, baseReg, disp); }
void X64Emitter::load64(uint8_t dst, uint8_t baseReg, int32_t disp) { memory64(0x8B, dst, baseReg, disp); }
void X64Emitter::movzxLoad8(uint8_t dst, uint8_t baseReg, int32_t disp) { escapedMemory(0xB6, dst, baseReg, disp); }
void X64Emitter::movzxLoad16(uint8_t dst, uint8_t baseReg, int32_t disp) { escapedMemory(0xB7, dst, baseReg, disp); }
void X64Emitter::movsxLoad16(uint8_t dst, uint8_t baseReg, int32_t disp) { escapedMemory(0xBF, dst, baseReg, disp); }

void X64Emitter::movzxLoad16Sib(uint8_t dst, uint8_t baseReg, uint8_t index, uint8_t scaleLog2, int32_t disp) {
    escapedIndexed(0xB7, dst, baseReg, index, scaleLog2, disp);
}

void X64Emitter::movsxLoad16Sib(uint8_t dst, uint8_t baseReg, uint8_t index, uint8_t scaleLog2, int32_t disp) {
    escapedIndexed(0xBF, dst, baseReg, index, scaleLog2, disp);
}

void X64Emitter::lea32(uint8_t dst, uint8_t baseReg, int32_t disp) { memory32(0x8D, dst, baseReg, disp); }
void X64Emitter::lea64(uint8_t dst, uint8_t baseReg, int32_t disp) { memory64(0x8D, dst, baseReg, disp); }
void X64Emitter::cmpReg64Mem(uint8_t reg, uint8_t baseReg, int32_t disp) { memory64(0x3B, reg, baseReg, disp); }
void X64Emitter::cmpReg32Mem(uint8_t reg, uint8_t baseReg, int32_t disp) { memory32(0x3B, reg, baseReg, disp); }

void X64Emitter::lea64Sib(uint8_t dst, uint8_t baseReg, uint8_t index, uint8_t scaleLog2, int32_t disp) {
    byte(static_cast<uint8_t>(kRexW | high1(dst) << 2 | high1(index) << 1 | high1(baseReg)));
    byte(0x8D);
    modRmSib(dst, baseReg, index, scaleLog2, disp);
}

// As in setcc, a byte register 4-7 needs a REX byte to be spl..dil.
void X64Emitter::store8(uint8_t baseReg, int32_t disp, uint8_t src) {
    const uint8_t rex = static_cast<uint8_t>(kRexBase | high1(src) << 2 | high1(baseReg));
    if (rex != kRexBase || src > 3) {
        byte(rex);
    }
    byte(0x88);
    modRm(src, baseReg, disp);
}

void X64Emitter::store16(uint8_t baseReg, int32_t disp, uint8_t src) {
    byte(0x66);
    memory32(0x89, src, baseReg, disp);
}

void X64Emitter::store32(uint8_t baseReg, int32_t disp, uint8_t src) { memory32(0x89, src, baseReg, disp); }
void X64Emitter::store64(uint8_t baseReg, int32_t disp, uint8_t src) { memory64(0x89, src, baseReg, disp); }

void X64Emitter::storeImm8(uint8_t baseReg, int32_t disp, uint8_t imm) {
    memory32(0xC6, 0, baseReg, disp);
    byte(imm);
}

void X64Emitter::storeImm32(uint8_t baseReg, int32_t disp, uint32_t imm) {
    memory32(0xC7, 0, baseReg, disp);
    dword(imm);
}

void X64Emitter::cmpMemImm32(uint8_t baseReg, int32_t disp, uint32_t imm) {
    memory32(0x81, 7, baseReg, disp);
    dword(imm);
}

void X64Emitter::cmpMemImm8(uint8_t baseReg, int32_t disp, uint8_t imm) {
    memory32(0x80, 7, baseReg, disp);
    byte(imm);
}

// ---- 128-bit vector forms ----

void X64Emitter::vexRegister(uint8_t map, uint8_t pp, uint8_t opcode, uint8_t reg, uint8_t vvvv, uint8_t rm) {
    vex3(map, 0, pp, reg, vvvv, rm, 0);
    byte(opcode);
    registerForm(reg, rm);
}

void X64Emitter::vexMemory(uint8_t map, uint8_t pp, uint8_t opcode, uint8_t reg, uint8_t vvvv, uint8_t baseReg,
                           int32_t disp) {
    vex3(map, 0, pp, reg, vvvv, baseReg, 0);
    byte(opcode);
    modRm(reg, baseReg, disp);
}

void X64Emitter::vexIndexed(uint8_t map, uint8_t pp, uint8_t opcode, uint8_t reg, uint8_t baseReg, uint8_t index) {
    vex3(map, 0, pp, reg, 0, baseReg, index);
    byte(opcode);
    modRmSib(reg, baseReg, index, 0, 0);
}

using namespace x64::vex;

void X64Emitter::vmovupsLoad(uint8_t dst, uint8_t baseReg, int32_t disp) {
    vexMemory(kMap0F, kNoPrefix, 0x10, dst, 0, baseReg, disp);
}

void X64Emitter::vmovupsLoadIndexed(uint8_t dst, uint8_t baseReg, uint8_t index) {
    vexIndexed(kMap0F, kNoPrefix, 0x10, dst, baseReg, index);
}

void X64Emitter::vmovupsStore(uint8_t baseReg, int32_t disp, uint8_t src) {
    vexMemory(kMap0F, kNoPrefix, 0x11, src, 0, baseReg, disp);
}

void X64Emitter::vmovupsStoreIndexed(uint8_t baseReg, uint8_t index, uint8_t src) {
    vexIndexed(kMap0F, kNoPrefix, 0x11, src, baseReg, index);
}

void X64Emitter::vmovdquLoad(uint8_t dst, uint8_t baseReg, int32_t disp) {
    vexMemory(kMap0F, kPrefixF3, 0x6F, dst, 0, baseReg, disp);
}

void X64Emitter::vmovssLoad(uint8_t dst, uint8_t baseReg, int32_t disp) {
    vexMemory(kMap0F, kPrefixF3, 0x10, dst, 0, baseReg, disp);
}

void X64Emitter::vmovapsReg(uint8_t dst, uint8_t src) { vexRegister(kMap0F, kNoPrefix, 0x28, dst, 0, src); }

void X64Emitter::vbroadcastssMem(uint8_t dst, uint8_t baseReg, int32_t disp) {
    vexMemory(kMap0F38, kPrefix66, 0x18, dst, 0, baseReg, disp);
}

void X64Emitter::vextractpsStore(uint8_t baseReg, int32_t disp, uint8_t src, uint8_t lane) {
    vexMemory(kMap0F3A, kPrefix66, 0x17, src, 0, baseReg, disp);
    byte(lane & 3);
}

void X64Emitter::vmovdFromGpr(uint8_t dst, uint8_t src) { vexRegister(kMap0F, kPrefix66, 0x6E, dst, 0, src); }
void X64Emitter::vmovdToGpr(uint8_t dst, uint8_t src) { vexRegister(kMap0F, kPrefix66, 0x7E, src, 0, dst); }
void X64Emitter::vcvtdq2ps(uint8_t dst, uint8_t src) { vexRegister(kMap0F, kNoPrefix, 0x5B, dst, 0, src); }
void X64Emitter::vcvttps2dq(uint8_t dst, uint8_t src) { vexRegister(kMap0F, kPrefixF3, 0x5B, dst, 0, src); }

void X64Emitter::vfmadd231ps(uint8_t dst, uint8_t src1, uint8_t src2) {
    vexRegister(kMap0F38, kPrefix66, 0xB8, dst, src1, src2);
}

void X64Emitter::vfnmadd231ps(uint8_t dst, uint8_t src1, uint8_t src2) {
    vexRegister(kMap0F38, kPrefix66, 0xBC, dst, src1, src2);
}

void X64Emitter::vmovmskps(uint8_t dst, uint8_t src) { vexRegister(kMap0F, kNoPrefix, 0x50, dst, 0, src); }
void X64Emitter::vpmovmskb(uint8_t dst, uint8_t src) { vexRegister(kMap0F, kPrefix66, 0xD7, dst, 0, src); }
void X64Emitter::vptest(uint8_t a, uint8_t b) { vexRegister(kMap0F38, kPrefix66, 0x17, a, 0, b); }

void X64Emitter::vpermilps(uint8_t dst, uint8_t src, uint8_t imm) {
    vexRegister(kMap0F3A, kPrefix66, 0x04, dst, 0, src);
    byte(imm);
}

void X64Emitter::vpshufd(uint8_t dst, uint8_t src, uint8_t imm) {
    vexRegister(kMap0F, kPrefix66, 0x70, dst, 0, src);
    byte(imm);
}

void X64Emitter::vblendps(uint8_t dst, uint8_t src1, uint8_t src2, uint8_t imm) {
    vexRegister(kMap0F3A, kPrefix66, 0x0C, dst, src1, src2);
    byte(imm);
}

void X64Emitter::vblendpsMem(uint8_t dst, uint8_t src1, uint8_t baseReg, int32_t disp, uint8_t imm) {
    vexMemory(kMap0F3A, kPrefix66, 0x0C, dst, src1, baseReg, disp);
    byte(imm);
}

void X64Emitter::vsqrtss(uint8_t dst, uint8_t src1, uint8_t src2) {
    vexRegister(kMap0F, kPrefixF3, 0x51, dst, src1, src2);
}

void X64Emitter::vexOp66(uint8_t opcode, uint8_t dst, uint8_t src1, uint8_t src2) {
    vexRegister(kMap0F, kPrefix66, opcode, dst, src1, src2);
}

void X64Emitter::vexOp66Mem(uint8_t opcode, uint8_t dst, uint8_t src1, uint8_t baseReg, int32_t disp) {
    vexMemory(kMap0F, kPrefix66, opcode, dst, src1, baseReg, disp);
}

void X64Emitter::vexOpPs(uint8_t opcode, uint8_t dst, uint8_t src1, uint8_t src2) {
    vexRegister(kMap0F, kNoPrefix, opcode, dst, src1, src2);
}

void X64Emitter::vexOpPsMem(uint8_t opcode, uint8_t dst, uint8_t src1, uint8_t baseReg, int32_t disp) {
    vexMemory(kMap0F, kNoPrefix, opcode, dst, src1, baseReg, disp);
}

void X64Emitter::vexOpSs(uint8_t opcode, uint8_t dst, uint8_t src1, uint8_t src2) {
    vexRegister(kMap0F, kPrefixF3, opcode, dst, src1, src2);
}
