/*
 * Encodes x86-64 instructions byte by byte into a buffer of fixed capacity. Most instruction
 * methods choose an opcode and hand it to withAddress or withRegister, which write prefixes,
 * opcode and operand bytes in the order the processor expects; an immediate follows last. Bytes
 * beyond the capacity are dropped and flagged in overflow while position keeps counting. Jumps are
 * written with an empty displacement whose position is returned, and patch fills it in once the
 * target is known.
 */
#include "iop/iop_jit_emitter.h"

#include <cstring>

namespace zuno::iop {
namespace {

unsigned number(HostRegister reg) { return static_cast<unsigned>(reg); }

// The processor sign-extends one-byte displacements and immediates, so the range is the signed
// one.
bool fitsInByte(int32_t value) { return value >= -128 && value <= 127; }

// Without a REX prefix, byte registers 4 to 7 are ah, ch, dh and bh.
bool needsRexForByte(unsigned reg) { return reg >= 4 && reg < 8; }

constexpr uint8_t kOperandSizePrefix = 0x66;
constexpr uint8_t kBreakpoint = 0xCC;

}  // namespace

void IopJitEmitter::emit(uint8_t value) {
  if (position < capacity) {
    base[position] = value;
  } else {
    overflow = true;
  }
  // The position advances even when the byte was dropped, so loops that wait for a position still
  // end and patch can tell that a displacement lies outside the buffer.
  ++position;
}

void IopJitEmitter::emit32(uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) emit(static_cast<uint8_t>(value >> shift));
}

// The filler is the breakpoint instruction, so control that runs into the padding traps instead of
// sliding on.
void IopJitEmitter::alignTo(size_t boundary) {
  while (position % boundary != 0) emit(kBreakpoint);
}

void IopJitEmitter::prefixes(Size size, unsigned reg, unsigned index, unsigned rm, bool forceRex) {
  // The operand-size prefix has to precede REX, because a REX byte only counts directly in front
  // of the opcode.
  if (size == Size::half) emit(kOperandSizePrefix);
  // REX holds the 64-bit flag and the fourth bit of each register number. With base r12 (number
  // 12) and low registers otherwise, rm >> 3 gives 1 and the byte is 0x41.
  const uint8_t rex = static_cast<uint8_t>(0x40 | (size == Size::quad ? 8 : 0) | (reg >> 3 & 1) << 2 |
                                           (index >> 3 & 1) << 1 | (rm >> 3 & 1));
  if (rex != 0x40 || forceRex) emit(rex);
}

void IopJitEmitter::addressBytes(unsigned reg, const HostAddress& address) {
  const unsigned baseLow = number(address.base) & 7;
  // A low base number of 4 (rsp, r12) in the rm field announces a SIB byte, so these bases need
  // one even without an index.
  const bool needsSib = address.hasIndex || baseLow == 4;
  // rbp and r13 as a base have no form without a displacement.
  const bool needsDisplacement = address.displacement != 0 || baseLow == 5;
  const unsigned mode = !needsDisplacement ? 0 : fitsInByte(address.displacement) ? 1 : 2;
  // Loading eax from rbp + rcx at scale 1 gives mode 1, reg 0 and rm 4, hence 0x44, then SIB 0x0D
  // and a zero displacement byte.
  emit(static_cast<uint8_t>(mode << 6 | (reg & 7) << 3 | (needsSib ? 4 : baseLow)));
  if (needsSib) {
    const unsigned scaleBits = address.scale == 8 ? 3 : address.scale == 4 ? 2 : address.scale == 2 ? 1 : 0;
    // Index 4 without its REX bit means no index, so rsp cannot serve as one.
    const unsigned indexBits = address.hasIndex ? number(address.index) & 7 : 4;
    emit(static_cast<uint8_t>(scaleBits << 6 | indexBits << 3 | baseLow));
  }
  if (mode == 1) emit(static_cast<uint8_t>(address.displacement));
  if (mode == 2) emit32(static_cast<uint32_t>(address.displacement));
}

void IopJitEmitter::withAddress(Size size, std::initializer_list<uint8_t> opcode, unsigned reg,
                                const HostAddress& address, bool byteRegister) {
  prefixes(size, reg, address.hasIndex ? number(address.index) : 0, number(address.base),
           byteRegister && needsRexForByte(reg));
  for (const uint8_t value : opcode) emit(value);
  addressBytes(reg, address);
}

void IopJitEmitter::withRegister(Size size, std::initializer_list<uint8_t> opcode, unsigned reg, unsigned rm,
                                 bool byteRegister) {
  // Here the byte register sits in rm, while in withAddress it sits in reg; each checks its own
  // field.
  prefixes(size, reg, 0, rm, byteRegister && needsRexForByte(rm));
  for (const uint8_t value : opcode) emit(value);
  emit(static_cast<uint8_t>(0xC0 | (reg & 7) << 3 | (rm & 7)));
}

// A 32-bit move clears the upper half of the target, so the result can be used directly in a
// 64-bit address.
void IopJitEmitter::move(HostRegister to, HostRegister from) {
  withRegister(Size::word, {0x89}, number(from), number(to));
}

void IopJitEmitter::move64(HostRegister to, HostRegister from) {
  withRegister(Size::quad, {0x89}, number(from), number(to));
}

void IopJitEmitter::moveImmediate(HostRegister to, uint32_t value) {
  prefixes(Size::word, 0, 0, number(to), false);
  emit(static_cast<uint8_t>(0xB8 + (number(to) & 7)));
  emit32(value);
}

void IopJitEmitter::load(HostRegister to, const HostAddress& from) { withAddress(Size::word, {0x8B}, number(to), from); }

void IopJitEmitter::loadExtended(HostRegister to, const HostAddress& from, unsigned width, bool signExtend) {
  if (width == 4) return load(to, from);
  const uint8_t opcode = static_cast<uint8_t>((signExtend ? 0xBE : 0xB6) + (width == 2 ? 1 : 0));
  withAddress(Size::word, {0x0F, opcode}, number(to), from);
}

void IopJitEmitter::load64(HostRegister to, const HostAddress& from) {
  withAddress(Size::quad, {0x8B}, number(to), from);
}

void IopJitEmitter::store(const HostAddress& to, HostRegister from, unsigned width) {
  if (width == 1) return withAddress(Size::byte, {0x88}, number(from), to, true);
  withAddress(width == 2 ? Size::half : Size::word, {0x89}, number(from), to);
}

void IopJitEmitter::storeImmediate(const HostAddress& to, uint32_t value, unsigned width) {
  if (width == 1) {
    withAddress(Size::byte, {0xC6}, 0, to);
    return emit(static_cast<uint8_t>(value));
  }
  withAddress(width == 2 ? Size::half : Size::word, {0xC7}, 0, to);
  // Under the operand-size prefix the immediate is two bytes long; two more would be executed as
  // the next instruction.
  if (width == 2) {
    emit(static_cast<uint8_t>(value));
    return emit(static_cast<uint8_t>(value >> 8));
  }
  emit32(value);
}

void IopJitEmitter::zeroExtendByte(HostRegister to, HostRegister from) {
  withRegister(Size::word, {0x0F, 0xB6}, number(to), number(from), true);
}

void IopJitEmitter::signExtend64(HostRegister to, HostRegister from) {
  withRegister(Size::quad, {0x63}, number(to), number(from));
}

void IopJitEmitter::alu(HostAlu operation, HostRegister to, HostRegister from) {
  // The enum value is x86's own operation number: xor is 6, and 6 << 3 | 1 gives opcode 0x31. The
  // immediate form puts the same number into the reg field.
  withRegister(Size::word, {static_cast<uint8_t>(static_cast<unsigned>(operation) << 3 | 0x01)}, number(from),
               number(to));
}

void IopJitEmitter::alu(HostAlu operation, HostRegister to, const HostAddress& from) {
  withAddress(Size::word, {static_cast<uint8_t>(static_cast<unsigned>(operation) << 3 | 0x03)}, number(to), from);
}

void IopJitEmitter::alu(HostAlu operation, const HostAddress& to, HostRegister from) {
  withAddress(Size::word, {static_cast<uint8_t>(static_cast<unsigned>(operation) << 3 | 0x01)}, number(from), to);
}

void IopJitEmitter::aluImmediate(HostAlu operation, HostRegister to, int32_t value) {
  // The short form sign-extends its byte. An AND with 0x80 must take the long form, as the byte
  // 0x80 would act as 0xFFFFFF80.
  const bool small = fitsInByte(value);
  withRegister(Size::word, {static_cast<uint8_t>(small ? 0x83 : 0x81)}, static_cast<unsigned>(operation), number(to));
  if (small) return emit(static_cast<uint8_t>(value));
  emit32(static_cast<uint32_t>(value));
}

void IopJitEmitter::testImmediate(HostRegister value, uint32_t mask) {
  withRegister(Size::word, {0xF7}, 0, number(value));
  emit32(mask);
}

void IopJitEmitter::shift(HostShift operation, HostRegister value, uint8_t amount) {
  if (amount == 0) return;
  withRegister(Size::word, {0xC1}, static_cast<unsigned>(operation), number(value));
  emit(amount);
}

// The processor uses only the low five bits of cl here, which matches the guest's variable shifts,
// so no mask is needed.
void IopJitEmitter::shiftByCl(HostShift operation, HostRegister value) {
  withRegister(Size::word, {0xD3}, static_cast<unsigned>(operation), number(value));
}

void IopJitEmitter::unary(HostUnary operation, HostRegister value) {
  withRegister(Size::word, {0xF7}, static_cast<unsigned>(operation), number(value));
}

void IopJitEmitter::unary(HostUnary operation, const HostAddress& value) {
  withAddress(Size::word, {0xF7}, static_cast<unsigned>(operation), value);
}

void IopJitEmitter::unary64(HostUnary operation, HostRegister value) {
  withRegister(Size::quad, {0xF7}, static_cast<unsigned>(operation), number(value));
}

void IopJitEmitter::increment(HostRegister value) { withRegister(Size::word, {0xFF}, 0, number(value)); }

// Sets the sign flag, on which the block writer's budget check jumps: 1 becomes 0 and goes on, 0
// becomes -1 and leaves.
void IopJitEmitter::decrement(HostRegister value) { withRegister(Size::word, {0xFF}, 1, number(value)); }

void IopJitEmitter::signExtendEaxIntoEdx() { emit(0x99); }

// A 64-bit signed division takes rdx:rax as its dividend, so rdx must hold copies of rax's sign
// bit first.
void IopJitEmitter::signExtendRaxIntoRdx() {
  emit(0x48);
  emit(0x99);
}

void IopJitEmitter::setCondition(HostCondition condition, HostRegister to) {
  withRegister(Size::byte, {0x0F, static_cast<uint8_t>(0x90 | static_cast<unsigned>(condition))}, 0, number(to),
               true);
}

// The answer lands in the carry flag. With a register operand the bit number counts modulo 64, so
// callers may pass a whole page number: page 70 tests bit 6.
void IopJitEmitter::bitTest64(HostRegister value, HostRegister bit) {
  withRegister(Size::quad, {0x0F, 0xA3}, number(bit), number(value));
}

// Push and pop are 64 bits wide without the REX size bit; the prefix is only there to reach r8 to
// r15.
void IopJitEmitter::push(HostRegister value) {
  prefixes(Size::word, 0, 0, number(value), false);
  emit(static_cast<uint8_t>(0x50 + (number(value) & 7)));
}

void IopJitEmitter::pop(HostRegister value) {
  prefixes(Size::word, 0, 0, number(value), false);
  emit(static_cast<uint8_t>(0x58 + (number(value) & 7)));
}

void IopJitEmitter::returnToCaller() { emit(0xC3); }

// The displacement is four bytes wide in every case, since the distance is still unknown here.
size_t IopJitEmitter::jump() {
  emit(0xE9);
  const size_t displacement = position;
  emit32(0);
  return displacement;
}

size_t IopJitEmitter::jumpIf(HostCondition condition) {
  emit(0x0F);
  emit(static_cast<uint8_t>(0x80 | static_cast<unsigned>(condition)));
  const size_t displacement = position;
  emit32(0);
  return displacement;
}

void IopJitEmitter::jumpTo(size_t target) { patch(jump(), target); }

void IopJitEmitter::jumpIfTo(HostCondition condition, size_t target) { patch(jumpIf(condition), target); }

// This jump reads an eight-byte pointer from the slot in 64-bit mode, although the size passed is
// word.
void IopJitEmitter::jumpIndirect(const HostAddress& slot) { withAddress(Size::word, {0xFF}, 4, slot); }

void IopJitEmitter::patch(size_t displacementPosition, size_t target) {
  if (displacementPosition + 4 > capacity) return;
  // The processor counts from the end of the displacement. For one at 101 and target 8 that is 8 -
  // 105 = -97, stored as 0xFFFFFF9F.
  const auto displacement = static_cast<uint32_t>(static_cast<int64_t>(target) -
                                                  static_cast<int64_t>(displacementPosition + 4));
  std::memcpy(base + displacementPosition, &displacement, 4);
}

}  // namespace zuno::iop
