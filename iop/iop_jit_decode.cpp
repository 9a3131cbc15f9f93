/*
 * Turns a 32-bit MIPS instruction word into a form plus operands by way of three constexpr tables.
 * The top six bits choose the table: 0 leads to the one indexed by the low six bits, 1 to the one
 * indexed by rt, and other values index the primary table directly. A slot that no row fills keeps
 * the default form none, which callers take as not translatable. The operand fields are cut out of
 * the word whatever the form is, so a reader has to check the form before trusting them.
 */
#include "iop/iop_jit_decode.h"

#include <array>

#include "iop/iop_jit_emitter.h"

namespace zuno::iop {
namespace {

// The tables fill rows by position, so the order of these fields is part of their meaning; a field
// inserted in the middle would shift the values behind it.
struct Row {
  IopJitForm form = IopJitForm::none;
  uint8_t operation = 0;
  bool isSigned = false;
  bool links = false;
  uint8_t width = 0;
  bool zeroExtended = false;  // the immediate is zero-extended
};

// A row keeps the host enum as a bare number. The form tells the block writer which of the three
// enums to cast it back to.
constexpr uint8_t op(HostAlu value) { return static_cast<uint8_t>(value); }
constexpr uint8_t op(HostShift value) { return static_cast<uint8_t>(value); }
constexpr uint8_t op(HostCondition value) { return static_cast<uint8_t>(value); }

constexpr std::array<Row, 64> kPrimary = [] {
  std::array<Row, 64> rows{};
  // Slots 0x00 and 0x01 stay empty because the decoder sends those opcodes to the other two
  // tables.
  rows[0x02] = {IopJitForm::jump};
  rows[0x03] = {IopJitForm::jump, 0, false, true};
  rows[0x04] = {IopJitForm::branchCompare, op(HostCondition::equal)};
  rows[0x05] = {IopJitForm::branchCompare, op(HostCondition::notEqual)};
  rows[0x06] = {IopJitForm::branchZero, op(HostCondition::lessOrEqual)};
  rows[0x07] = {IopJitForm::branchZero, op(HostCondition::greater)};
  rows[0x09] = {IopJitForm::aluImmediate, op(HostAlu::add)};
  rows[0x0A] = {IopJitForm::setLessImmediate, 0, true};
  // The comparison is unsigned but the immediate is still sign-extended: 0xFFFF becomes
  // 0xFFFFFFFF, not 65535.
  rows[0x0B] = {IopJitForm::setLessImmediate, 0, false};
  rows[0x0C] = {IopJitForm::aluImmediate, op(HostAlu::bitAnd), false, false, 0, true};
  rows[0x0D] = {IopJitForm::aluImmediate, op(HostAlu::bitOr), false, false, 0, true};
  rows[0x0E] = {IopJitForm::aluImmediate, op(HostAlu::bitXor), false, false, 0, true};
  rows[0x0F] = {IopJitForm::loadUpper, 0, false, false, 0, true};
  rows[0x20] = {IopJitForm::load, 0, true, false, 1};
  rows[0x21] = {IopJitForm::load, 0, true, false, 2};
  rows[0x23] = {IopJitForm::load, 0, false, false, 4};
  rows[0x24] = {IopJitForm::load, 0, false, false, 1};
  rows[0x25] = {IopJitForm::load, 0, false, false, 2};
  rows[0x28] = {IopJitForm::store, 0, false, false, 1};
  rows[0x29] = {IopJitForm::store, 0, false, false, 2};
  rows[0x2B] = {IopJitForm::store, 0, false, false, 4};
  return rows;
}();

// ADD and SUB trap on overflow, SYSCALL and BREAK raise: none has a form.
constexpr std::array<Row, 64> kSpecial = [] {
  std::array<Row, 64> rows{};
  rows[0x00] = {IopJitForm::shiftImmediate, op(HostShift::left)};
  rows[0x02] = {IopJitForm::shiftImmediate, op(HostShift::rightLogical)};
  rows[0x03] = {IopJitForm::shiftImmediate, op(HostShift::rightArithmetic)};
  rows[0x04] = {IopJitForm::shiftVariable, op(HostShift::left)};
  rows[0x06] = {IopJitForm::shiftVariable, op(HostShift::rightLogical)};
  rows[0x07] = {IopJitForm::shiftVariable, op(HostShift::rightArithmetic)};
  rows[0x08] = {IopJitForm::jumpRegister};
  rows[0x09] = {IopJitForm::jumpRegister, 0, false, true};
  rows[0x10] = {IopJitForm::moveFromHi};
  rows[0x11] = {IopJitForm::moveToHi};
  rows[0x12] = {IopJitForm::moveFromLo};
  rows[0x13] = {IopJitForm::moveToLo};
  rows[0x18] = {IopJitForm::multiply, 0, true};
  rows[0x19] = {IopJitForm::multiply, 0, false};
  rows[0x1A] = {IopJitForm::divide, 0, true};
  rows[0x1B] = {IopJitForm::divide, 0, false};
  rows[0x21] = {IopJitForm::aluRegister, op(HostAlu::add)};
  rows[0x23] = {IopJitForm::aluRegister, op(HostAlu::subtract)};
  rows[0x24] = {IopJitForm::aluRegister, op(HostAlu::bitAnd)};
  rows[0x25] = {IopJitForm::aluRegister, op(HostAlu::bitOr)};
  rows[0x26] = {IopJitForm::aluRegister, op(HostAlu::bitXor)};
  rows[0x27] = {IopJitForm::norRegister};
  rows[0x2A] = {IopJitForm::setLessRegister, 0, true};
  rows[0x2B] = {IopJitForm::setLessRegister, 0, false};
  return rows;
}();

// By rt; every other rt is reserved.
constexpr std::array<Row, 32> kRegimm = [] {
  std::array<Row, 32> rows{};
  rows[0x00] = {IopJitForm::branchZero, op(HostCondition::less)};
  rows[0x01] = {IopJitForm::branchZero, op(HostCondition::greaterOrEqual)};
  // The block writer stores the return address of a linking row before it tests the condition, so
  // the link is written even when the branch is not taken.
  rows[0x10] = {IopJitForm::branchZero, op(HostCondition::less), false, true};
  rows[0x11] = {IopJitForm::branchZero, op(HostCondition::greaterOrEqual), false, true};
  return rows;
}();

}  // namespace

IopJitInstruction decodeIopJitInstruction(uint32_t word) {
  const uint32_t primary = word >> 26;
  const uint32_t rt = word >> 16 & 31;
  const Row& row = primary == 0x00 ? kSpecial[word & 63] : primary == 0x01 ? kRegimm[rt] : kPrimary[primary];
  const uint32_t low = word & 0xFFFF;
  IopJitInstruction decoded;
  decoded.form = row.form;
  decoded.operation = row.operation;
  decoded.isSigned = row.isSigned;
  decoded.links = row.links;
  decoded.width = row.width;
  decoded.rs = word >> 21 & 31;
  decoded.rt = rt;
  decoded.rd = word >> 11 & 31;
  decoded.sa = word >> 6 & 31;
  // The cast through int16_t does the sign extension. For 0x2442FFFC the primary opcode is 0x09,
  // rs and rt are 2, and the low half 0xFFFC widens to 0xFFFFFFFC, that is -4.
  decoded.immediate = row.zeroExtended ? low : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(low)));
  decoded.jumpIndex = word & 0x03FFFFFF;
  return decoded;
}

}  // namespace zuno::iop
