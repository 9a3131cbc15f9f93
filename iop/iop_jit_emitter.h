#pragma once
// A byte writer over the translator's code buffer with the x86-64 encodings
// the translated blocks and the dispatcher use. Jumps inside the buffer are
// relative, so the code runs from whichever view of the buffer executes it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace zuno::iop {

enum class HostRegister : uint8_t { rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15 };

// [base + index * scale + displacement]
struct HostAddress {
  HostAddress(HostRegister base, int32_t displacement = 0) : base(base), displacement(displacement) {}
  HostAddress(HostRegister base, HostRegister index, uint8_t scale = 1, int32_t displacement = 0)
      : base(base), displacement(displacement), index(index), scale(scale), hasIndex(true) {}

  HostRegister base;
  int32_t displacement = 0;
  HostRegister index = HostRegister::rax;
  uint8_t scale = 1;
  bool hasIndex = false;
};

// The /digit of the 32-bit arithmetic group.
enum class HostAlu : uint8_t { add = 0, bitOr = 1, bitAnd = 4, subtract = 5, bitXor = 6, compare = 7 };
enum class HostShift : uint8_t { left = 4, rightLogical = 5, rightArithmetic = 7 };
// The /digit of the F7 group.
enum class HostUnary : uint8_t { bitNot = 2, negate = 3, multiply = 4, multiplySigned = 5, divide = 6, divideSigned = 7 };
enum class HostCondition : uint8_t {
  carry = 0x2,
  aboveOrEqual = 0x3,
  equal = 0x4,
  notEqual = 0x5,
  sign = 0x8,
  less = 0xC,
  greaterOrEqual = 0xD,
  lessOrEqual = 0xE,
  greater = 0xF,
};

class IopJitEmitter {
 public:
  // Writes from cursor up to capacity; past it nothing more is written and
  // overflowed() tells.
  IopJitEmitter(uint8_t* base, size_t capacity, size_t cursor) : base(base), capacity(capacity), position(cursor) {}

  size_t cursor() const { return position; }
  bool overflowed() const { return overflow; }
  void alignTo(size_t boundary);

  // 32-bit moves; width 1, 2 or 4 bytes where one is given.
  void move(HostRegister to, HostRegister from);
  void move64(HostRegister to, HostRegister from);
  void moveImmediate(HostRegister to, uint32_t value);
  void load(HostRegister to, const HostAddress& from);
  void loadExtended(HostRegister to, const HostAddress& from, unsigned width, bool signExtend);
  void load64(HostRegister to, const HostAddress& from);
  void store(const HostAddress& to, HostRegister from, unsigned width = 4);
  void storeImmediate(const HostAddress& to, uint32_t value, unsigned width = 4);
  void zeroExtendByte(HostRegister to, HostRegister from);
  void signExtend64(HostRegister to, HostRegister from);

  // 32-bit arithmetic.
  void alu(HostAlu operation, HostRegister to, HostRegister from);
  void alu(HostAlu operation, HostRegister to, const HostAddress& from);
  void alu(HostAlu operation, const HostAddress& to, HostRegister from);
  void aluImmediate(HostAlu operation, HostRegister to, int32_t value);
  void testImmediate(HostRegister value, uint32_t mask);
  void shift(HostShift operation, HostRegister value, uint8_t amount);
  void shiftByCl(HostShift operation, HostRegister value);
  void unary(HostUnary operation, HostRegister value);
  void unary(HostUnary operation, const HostAddress& value);
  void unary64(HostUnary operation, HostRegister value);
  void increment(HostRegister value);
  void decrement(HostRegister value);
  void signExtendEaxIntoEdx();
  void signExtendRaxIntoRdx();
  void setCondition(HostCondition condition, HostRegister to);
  void bitTest64(HostRegister value, HostRegister bit);

  void push(HostRegister value);
  void pop(HostRegister value);
  void returnToCaller();

  // Jumps with 32-bit displacements; positions are buffer offsets. jump and
  // jumpIf answer where their displacement sits, for patch.
  size_t jump();
  size_t jumpIf(HostCondition condition);
  void jumpTo(size_t target);
  void jumpIfTo(HostCondition condition, size_t target);
  void jumpIndirect(const HostAddress& slot);
  void patch(size_t displacementPosition, size_t target);

 private:
  enum class Size : uint8_t { byte, half, word, quad };

  void emit(uint8_t value);
  void emit32(uint32_t value);
  void prefixes(Size size, unsigned reg, unsigned index, unsigned rm, bool forceRex);
  // byteRegister: the register operand (reg, or rm in the register form) is
  // a byte register.
  void withAddress(Size size, std::initializer_list<uint8_t> opcode, unsigned reg, const HostAddress& address,
                   bool byteRegister = false);
  void withRegister(Size size, std::initializer_list<uint8_t> opcode, unsigned reg, unsigned rm,
                    bool byteRegister = false);
  void addressBytes(unsigned reg, const HostAddress& address);

  uint8_t* base;
  size_t capacity;
  size_t position;
  bool overflow = false;
};

}  // namespace zuno::iop
