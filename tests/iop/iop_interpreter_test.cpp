/*
 * Steps short instruction sequences from a shared word table through the interpreter and compares
 * registers, pc, coprocessor 0 and memory with fixed expectations. The fixture writes the words
 * into IOP memory for each test, and table rows then reset the CPU, seed a few registers and run
 * an exact number of steps. Rows therefore share memory but no CPU state. Later tests cover
 * exception entry, code page bookkeeping on stores and the conditions for accepting an interrupt.
 */
#include "iop/iop_interpreter.h"

#include <gtest/gtest.h>

#include <map>

#include "iop_code/interpreter_cases.h"

namespace {

using namespace zuno::iop;
namespace cases = iop_code::interpreter_cases;

constexpr uint32_t kData = 0x2000;

class InterpreterTest : public ::testing::Test {
 protected:
  // An ASSERT cannot be used in a constructor, so a failed write is reported but the test body
  // still runs.
  InterpreterTest() { EXPECT_TRUE(memory.writeBlock(cases::kBase, cases::kWords, sizeof cases::kWords)); }

  // One step is one instruction, delay slots included, so a taken branch needs two steps before pc
  // shows its target. Only pc is set here; a pending branch or load in cpu carries into the first
  // step.
  void run(uint32_t entry, int steps) {
    cpu.pc = entry;
    for (int i = 0; i < steps; ++i) interpreter.step(cpu);
  }

  IopMemory memory;
  IopInterpreter interpreter{memory};
  IopCpuState cpu;
};

TEST_F(InterpreterTest, StepVectors) {
  enum Reg : uint32_t { v0 = 2, v1 = 3, a0 = 4, a1 = 5, t0 = 8, t1 = 9, t9 = 25, ra = 31 };
  // Registers missing from before start at zero, and those missing from after go unchecked. The
  // DIV rows read the remainder in v0 and the quotient in v1: -7 / 2 gives -1 (0xFFFFFFFF) and -3
  // (0xFFFFFFFD).
  const struct {
    const char* name;
    uint32_t entry;
    int steps;
    std::map<uint32_t, uint32_t> before;
    std::map<uint32_t, uint32_t> after;
    uint32_t pc;
  } rows[] = {
      {"a load is seen one instruction late", cases::load_delay_copy, 2, {{a0, kData}, {t0, 7}},
       {{t0, 0x1234}, {t1, 7}}, cases::load_delay_copy + 8},
      {"a direct write beats the pending load", cases::load_delay_overwrite, 2, {{a0, kData}}, {{t0, 5}},
       cases::load_delay_overwrite + 8},
      {"a branch in a delay slot only links", cases::branch_in_delay, 3, {},
       {{v0, 1}, {ra, cases::branch_in_delay + 12}}, cases::branch_in_delay_first + 4},
      {"BLTZAL taken links", cases::bltzal_link, 2, {{a0, 0xFFFFFFFF}}, {{ra, cases::bltzal_link + 8}},
       cases::bltzal_link_taken},
      {"BLTZAL not taken links", cases::bltzal_link, 2, {{a0, 5}}, {{ra, cases::bltzal_link + 8}},
       cases::bltzal_link + 8},
      {"JALR with rd 0 links ra", cases::jalr_without_rd, 2, {{t9, cases::divide_signed}},
       {{ra, cases::jalr_without_rd + 8}}, cases::divide_signed},
      {"DIV of the minimum by -1", cases::divide_signed, 3, {{a0, 0x80000000}, {a1, 0xFFFFFFFF}},
       {{v0, 0}, {v1, 0x80000000}}, cases::divide_signed + 12},
      {"DIV of -7 by 0", cases::divide_signed, 3, {{a0, 0xFFFFFFF9}, {a1, 0}}, {{v0, 0xFFFFFFF9}, {v1, 1}},
       cases::divide_signed + 12},
      {"DIV of 7 by 0", cases::divide_signed, 3, {{a0, 7}, {a1, 0}}, {{v0, 7}, {v1, 0xFFFFFFFF}},
       cases::divide_signed + 12},
      {"DIV truncates", cases::divide_signed, 3, {{a0, 0xFFFFFFF9}, {a1, 2}}, {{v0, 0xFFFFFFFF}, {v1, 0xFFFFFFFD}},
       cases::divide_signed + 12},
      {"DIVU of 7 by 0", cases::divide_unsigned, 3, {{a0, 7}, {a1, 0}}, {{v0, 7}, {v1, 0xFFFFFFFF}},
       cases::divide_unsigned + 12},
      {"LWL from an unaligned address does not fault", cases::load_word_left_unaligned, 2,
       {{a0, kData}, {v0, 0xAABBCCDD}}, {{v0, 0x001234DD}}, cases::load_word_left_unaligned + 8},
      {"MFC0 is delayed", cases::move_from_cop0, 2, {{t0, 9}}, {{t0, 0x401}, {t1, 9}}, cases::move_from_cop0 + 8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    cpu = IopCpuState{};
    cpu.cop0[kStatus] = 0x401;
    // The LWL row merges this word at byte offset 2: 0x00001234 shifted left by 8 is 0x00123400,
    // and the register keeps its low byte 0xDD, giving 0x001234DD.
    memory.write32(kData, 0x1234);
    for (const auto& [reg, value] : row.before) cpu.gpr[reg] = value;
    run(row.entry, row.steps);
    for (const auto& [reg, value] : row.after) EXPECT_EQ(cpu.gpr[reg], value) << "register " << reg;
    EXPECT_EQ(cpu.pc, row.pc);
    EXPECT_FALSE(cpu.exceptionTaken);
  }
}

TEST_F(InterpreterTest, ExceptionsRecordWhereAndWhy) {
  // Cause holds the exception code from bit 2 up, 12 for overflow and 4 for a load address error,
  // and bit 31 for a delay slot; epc then names the branch. Status bit 22 selects the 0xBFC00180
  // vector.
  const struct {
    const char* name;
    uint32_t entry;
    int steps;
    uint32_t a0;
    uint32_t a1;
    uint32_t status;
    uint32_t epc;
    uint32_t cause;
    uint32_t pc;
  } rows[] = {
      {"ADD overflow", cases::add_overflow, 1, 0x7FFFFFFF, 1, 0x3, cases::add_overflow, 12 << 2, 0x80000080},
      {"ADD overflow in a delay slot", cases::add_overflow_in_delay, 2, 0x80000000, 0xFFFFFFFF, 0x3,
       cases::add_overflow_in_delay, 0x80000000 | 12 << 2, 0x80000080},
      {"boot vectors", cases::add_overflow, 1, 0x7FFFFFFF, 1, 0x400003, cases::add_overflow, 12 << 2, 0xBFC00180},
      {"LW from an address ending in 2", cases::load_word_unaligned, 1, kData, 0, 0, cases::load_word_unaligned,
       4 << 2, 0x80000080},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    cpu = IopCpuState{};
    cpu.gpr[2] = 0x55;
    cpu.gpr[4] = row.a0;
    cpu.gpr[5] = row.a1;
    cpu.cop0[kStatus] = row.status;
    run(row.entry, row.steps);
    EXPECT_TRUE(cpu.exceptionTaken);
    EXPECT_EQ(cpu.gpr[2], 0x55u);
    EXPECT_EQ(cpu.cop0[kEpc], row.epc);
    EXPECT_EQ(cpu.cop0[kCause], row.cause);
    // Exception entry shifts the interrupt and mode pairs left by two and clears the current pair,
    // so 0x3 becomes 0xC.
    EXPECT_EQ(cpu.cop0[kStatus] & 0x3F, (row.status & 0xF) << 2);
    EXPECT_EQ(cpu.pc, row.pc);
    EXPECT_FALSE(cpu.branchPending);
  }
  // cpu still holds the outcome of the last row, so the unaligned LW has to stay last.
  EXPECT_EQ(cpu.cop0[kBadVaddr], kData + 2);
}

TEST_F(InterpreterTest, AByteStoredIntoACodePageDiscardsTranslations) {
  memory.markCodeRange(kData, kData + 4);
  const uint64_t generation = memory.codeGeneration();
  // This address lies outside the four marked bytes but in their page, which shows that marks work
  // by page. The second store finds the mark gone and leaves the generation alone.
  cpu.gpr[4] = kData + 0x40;
  cpu.gpr[5] = 0x7F;
  run(cases::store_byte, 1);
  EXPECT_EQ(memory.read8(kData + 0x40), 0x7F);
  EXPECT_TRUE(memory.isWritten(kData + 0x40, 1));
  EXPECT_EQ(memory.codeGeneration(), generation + 1);
  EXPECT_FALSE(memory.isCodePage(kData));

  cpu.gpr[4] = kData + 0x41;
  run(cases::store_byte, 1);
  EXPECT_EQ(memory.codeGeneration(), generation + 1);
}

TEST_F(InterpreterTest, InterruptsWaitForAnInstructionBoundary) {
  memory.iStat = 0x8;
  memory.iMask = 0x8;
  cpu.cop0[kStatus] = 0x1;
  cpu.pc = cases::divide_signed;
  cpu.branchPending = true;
  EXPECT_FALSE(interpreter.checkInterrupt(cpu));
  cpu.branchPending = false;
  memory.iCtrl = 0;
  EXPECT_FALSE(interpreter.checkInterrupt(cpu));
  memory.iCtrl = 1;
  ASSERT_TRUE(interpreter.checkInterrupt(cpu));
  EXPECT_EQ(cpu.cop0[kEpc], cases::divide_signed);
  EXPECT_EQ(cpu.cop0[kCause], 1u << 10);
  EXPECT_EQ(cpu.pc, 0x80000080u);
  // The request bit survives acceptance, so the refusal below does not come from a vanished
  // request.
  EXPECT_EQ(memory.iStat, 0x8u);
  EXPECT_FALSE(interpreter.checkInterrupt(cpu)) << "the exception cleared IEc";
}

}  // namespace
