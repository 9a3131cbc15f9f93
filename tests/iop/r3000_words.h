/*
 * Packs register numbers and operands into 32-bit MIPS words, each mnemonic going through the
 * helper for its format. Register numbers are not masked, so one above 31 would spill into the
 * neighbouring field.
 */
#pragma once
// R3000 instruction words for tests that build code at run time.

#include <cstdint>

namespace r3000 {

constexpr uint32_t special(uint32_t funct, uint32_t rd, uint32_t rs, uint32_t rt, uint32_t sa = 0) {
  return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
// The mask keeps a negative value's sign bits out of the register fields: addiu(2, 0, -1) gives
// 0x2402FFFF.
constexpr uint32_t immediate(uint32_t op, uint32_t rt, uint32_t rs, uint32_t value) {
  return op << 26 | rs << 21 | rt << 16 | (value & 0xFFFF);
}
constexpr uint32_t regimm(uint32_t kind, uint32_t rs, int32_t offset) {
  return 1u << 26 | rs << 21 | kind << 16 | (static_cast<uint32_t>(offset) & 0xFFFF);
}
// Takes a byte address and stores its word index: jump(3, 0x10000) gives 0x0C004000. The top four
// address bits are lost; the processor takes them from the delay slot's address.
constexpr uint32_t jump(uint32_t op, uint32_t target) { return op << 26 | (target >> 2 & 0x03FFFFFF); }

constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t value) {
  return immediate(0x09, rt, rs, static_cast<uint32_t>(value));
}
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return special(0x21, rd, rs, rt); }
constexpr uint32_t add(uint32_t rd, uint32_t rs, uint32_t rt) { return special(0x20, rd, rs, rt); }
constexpr uint32_t lw(uint32_t rt, int32_t offset, uint32_t base) {
  return immediate(0x23, rt, base, static_cast<uint32_t>(offset));
}
constexpr uint32_t sw(uint32_t rt, int32_t offset, uint32_t base) {
  return immediate(0x2B, rt, base, static_cast<uint32_t>(offset));
}
// Offsets count words from the delay slot.
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t offset) {
  return immediate(0x04, rt, rs, static_cast<uint32_t>(offset));
}
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int32_t offset) {
  return immediate(0x05, rt, rs, static_cast<uint32_t>(offset));
}
constexpr uint32_t syscall() { return 0x0C; }
constexpr uint32_t nop() { return 0; }

}  // namespace r3000
