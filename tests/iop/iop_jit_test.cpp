/*
 * Places short R3000 programs in IOP RAM, runs them as translated code and checks the exit reason,
 * the cycle count and the CPU state left behind. run() answers noBlock where nothing is translated
 * yet and leaves compileBlock() to its caller, so the fixture's loop alternates the two until
 * another exit comes. The exit interpret leaves pc at the instruction that was not executed;
 * several tests then step the interpreter from that state to show that it can carry on. The JIT
 * and the interpreter share one IopMemory.
 */
#include "iop/iop_jit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "iop/iop_interpreter.h"
#include "r3000_words.h"
#include "tests/platform/scoped_environment.h"

namespace {

using namespace zuno::iop;
using namespace r3000;

constexpr const char* kSwitch = "ZUNO_DISABLE_IOP_JIT";
constexpr uint32_t kCode = 0x1000;
constexpr uint32_t kData = 0x2000;
enum Reg : uint32_t { v0 = 2, v1 = 3, a0 = 4, a1 = 5, t0 = 8, t1 = 9, t2 = 10 };

class JitTest : public ::testing::Test {
 protected:
  JitTest() {
    // Comes before the IopJit is made: a switch set in the environment the tests are started from
    // would turn translation off and fail them.
    environment.unset(kSwitch);
    jit = std::make_unique<IopJit>(memory);
  }

  void place(uint32_t address, const std::vector<uint32_t>& words) {
    ASSERT_TRUE(memory.writeBlock(address, words.data(), words.size() * 4));
  }
  // Runs translated code, translating wherever the translator finds nothing,
  // until it hands over or the budget is spent.
  IopJitRun runTranslating(uint32_t budget) {
    IopJitRun total;
    for (;;) {
      // The remainder of the budget is passed on, so blocks translated on the way don't start the
      // count again: after 24 of 1000 cycles the next run gets 976.
      const IopJitRun run = jit->run(cpu, budget - total.cycles);
      total.cycles += run.cycles;
      total.exit = run.exit;
      // A noBlock in the result means that compileBlock() refused the code at pc; without that
      // check the loop would never end there.
      if (run.exit != IopJitExit::noBlock || !jit->compileBlock(cpu.pc)) return total;
    }
  }

  ScopedEnvironment environment{kSwitch};
  IopMemory memory;
  IopInterpreter interpreter{memory};
  std::unique_ptr<IopJit> jit;
  IopCpuState cpu;
};

TEST_F(JitTest, ABlockIsCutAfter24InstructionsAndChainsToTheNext) {
  std::vector<uint32_t> words(30, addiu(v0, v0, 1));
  words.push_back(add(v1, v0, v0));
  place(kCode, words);
  cpu.pc = kCode;
  EXPECT_EQ(jit->run(cpu, 1000).exit, IopJitExit::noBlock);
  ASSERT_TRUE(jit->compileBlock(kCode));

  IopJitRun run = jit->run(cpu, 1000);
  EXPECT_EQ(run.exit, IopJitExit::noBlock);
  EXPECT_EQ(run.cycles, 24u);
  EXPECT_EQ(cpu.pc, kCode + 24 * 4);
  // The second block holds the six ADDIUs left of the 30 and stops before the ADD.
  ASSERT_TRUE(jit->compileBlock(cpu.pc));

  cpu = IopCpuState{};
  cpu.pc = kCode;
  run = jit->run(cpu, 1000);
  EXPECT_EQ(run.exit, IopJitExit::interpret) << "the ADD is the interpreter's";
  EXPECT_EQ(run.cycles, 30u) << "both blocks in one run";
  EXPECT_EQ(cpu.gpr[v0], 30u);
  EXPECT_EQ(cpu.pc, kCode + 30 * 4);
}

TEST_F(JitTest, RunsEndInTheInterpretersStateAtTheirLastInstruction) {
  // A program for kCode, the registers set before it and the state expected at the stop. In the
  // first row the BEQ at kCode is taken to kCode + 4 + 2 * 4 = kCode + 12; the run ends with pc at
  // the ADD in the delay slot, and the interpreter must execute the ADD and then land on kCode +
  // 12.
  const struct {
    const char* name;
    std::vector<uint32_t> words;
    std::map<uint32_t, uint32_t> before;
    uint32_t budget;
    IopJitExit exit;
    uint32_t cycles;
    uint32_t pc;
    bool branchPending;
    // An R3000 load takes effect one instruction late: the reader right after the LW still sees 7,
    // the next one 0x1234. If the run stops in between, the value has to travel in the CPU state.
    std::optional<uint32_t> pendingLoad;  // its register; the value is 0x1234
    std::map<uint32_t, uint32_t> after;
    // 0x80000080 is the general exception vector, reached here by the SYSCALLs and the unaligned
    // LW.
    uint32_t pcAfterStep;  // after one interpreted instruction
  } rows[] = {
      {"an ADD in a taken branch's delay slot", {beq(0, 0, 2), add(v0, a0, a1), nop(), addiu(v1, 0, 7)},
       {{a0, 1}, {a1, 2}}, 100, IopJitExit::interpret, 1, kCode + 4, true, {}, {}, kCode + 12},
      {"budget 1 at a taken branch", {bne(a0, 0, 2), addiu(v0, 0, 1)}, {{a0, 1}}, 1, IopJitExit::budgetUsed, 1,
       kCode + 4, true, {}, {{v0, 0}}, kCode + 12},
      {"budget 1 at a branch not taken", {bne(a0, 0, 2), addiu(v0, 0, 1)}, {}, 1, IopJitExit::budgetUsed, 1,
       kCode + 4, false, {}, {}, kCode + 8},
      {"an unaligned LW", {addiu(a0, a0, 2), lw(t0, 0, a0)}, {{a0, kData}}, 100, IopJitExit::interpret, 1,
       kCode + 4, false, {}, {{a0, kData + 2}}, 0x80000080},
      {"readers after a load", {lw(t0, 0, a0), addu(t1, t0, 0), addu(t2, t0, 0), syscall()},
       {{a0, kData}, {t0, 7}}, 100, IopJitExit::interpret, 3, kCode + 12, false, {},
       {{t0, 0x1234}, {t1, 7}, {t2, 0x1234}}, 0x80000080},
      {"a direct write after a load", {lw(t0, 0, a0), addiu(t0, 0, 5), syscall()}, {{a0, kData}}, 100,
       IopJitExit::interpret, 2, kCode + 8, false, {}, {{t0, 5}}, 0x80000080},
      {"a load pending at the block's end", {lw(t0, 0, a0), syscall()}, {{a0, kData}, {t0, 7}}, 100,
       IopJitExit::interpret, 1, kCode + 4, false, t0, {{t0, 7}}, 0x80000080},
      {"a store outside RAM", {sw(a0, 0, a1)}, {{a0, 5}, {a1, 0x1F800000}}, 100, IopJitExit::interpret, 0, kCode,
       false, {}, {}, kCode + 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one memory and one JIT, so this overwrites code translated for an earlier
    // row; a block surviving it would run the wrong program.
    place(kCode, row.words);
    memory.write32(kData, 0x1234);
    cpu = IopCpuState{};
    cpu.pc = kCode;
    for (const auto& [reg, value] : row.before) cpu.gpr[reg] = value;

    const IopJitRun run = runTranslating(row.budget);
    EXPECT_EQ(run.exit, row.exit);
    EXPECT_EQ(run.cycles, row.cycles);
    EXPECT_EQ(cpu.pc, row.pc);
    EXPECT_EQ(cpu.branchPending, row.branchPending);
    EXPECT_EQ(cpu.loadDelayPending, row.pendingLoad.has_value());
    if (row.pendingLoad) {
      EXPECT_EQ(cpu.loadDelayRegister, *row.pendingLoad);
      EXPECT_EQ(cpu.loadDelayValue, 0x1234u);
    }
    for (const auto& [reg, value] : row.after) EXPECT_EQ(cpu.gpr[reg], value) << "register " << reg;
    interpreter.step(cpu);
    EXPECT_EQ(cpu.pc, row.pcAfterStep);
  }
}

TEST_F(JitTest, TheUnalignedLoadRaisesTheInterpretersAddressError) {
  // The misalignment is in the offset here: 0x2000 + 2. The run must stop before the LW, so that
  // the interpreter records this address and the LW's own pc.
  place(kCode, {lw(t0, 2, a0)});
  cpu.pc = kCode;
  cpu.gpr[a0] = kData;
  EXPECT_EQ(runTranslating(10).exit, IopJitExit::interpret);
  interpreter.step(cpu);
  EXPECT_TRUE(cpu.exceptionTaken);
  EXPECT_EQ(cpu.cop0[kBadVaddr], kData + 2);
  EXPECT_EQ(cpu.cop0[kEpc], kCode);
}

TEST_F(JitTest, AStoreIntoTranslatedCodeEmptiesTheCache) {
  place(kCode, {addiu(v0, v0, 1), syscall()});
  place(0x3000, {addiu(v1, v1, 1), sw(0, 0, a0), syscall()});
  cpu.pc = kCode;
  ASSERT_EQ(runTranslating(10).cycles, 1u);

  cpu = IopCpuState{};
  cpu.pc = 0x3000;
  cpu.gpr[a0] = kData;
  memory.write32(kData, 5);
  EXPECT_EQ(runTranslating(10).cycles, 2u) << "a store beside the code runs translated";
  EXPECT_EQ(memory.read32(kData), 0u);
  EXPECT_TRUE(memory.isWritten(kData, 4));

  cpu = IopCpuState{};
  cpu.pc = 0x3000;
  cpu.gpr[a0] = kCode;
  const uint64_t generation = memory.codeGeneration();
  const IopJitRun run = runTranslating(10);
  EXPECT_EQ(run.exit, IopJitExit::interpret);
  EXPECT_EQ(run.cycles, 1u);
  EXPECT_EQ(cpu.pc, 0x3004u);
  EXPECT_EQ(memory.read32(kCode), addiu(v0, v0, 1)) << "the store is left to the interpreter";
  interpreter.step(cpu);
  EXPECT_EQ(memory.read32(kCode), 0u);
  EXPECT_EQ(memory.codeGeneration(), generation + 1);

  // The store hit 0x1000, yet the block at 0x3000 is gone as well: the cache is emptied as a
  // whole.
  cpu = IopCpuState{};
  cpu.pc = 0x3000;
  EXPECT_EQ(jit->run(cpu, 10).exit, IopJitExit::noBlock) << "every block is gone";
}

TEST_F(JitTest, ACacheSlotHoldsTheNewerOfTwoCollidingBlocks) {
  constexpr uint32_t kOther = kCode + 0x8000;
  place(kCode, {addiu(v0, v0, 1), syscall()});
  place(kOther, {addiu(v0, v0, 2), syscall()});
  cpu.pc = kCode;
  ASSERT_EQ(runTranslating(10).cycles, 1u);

  cpu.pc = kOther;
  // Both addresses share a slot, so a hit has to compare the start address too; otherwise the
  // block of kCode would run here.
  EXPECT_EQ(jit->run(cpu, 10).exit, IopJitExit::noBlock);
  ASSERT_TRUE(jit->compileBlock(kOther));
  EXPECT_EQ(jit->run(cpu, 10).cycles, 1u);
  EXPECT_EQ(cpu.gpr[v0], 3u);

  cpu.pc = kCode;
  EXPECT_EQ(jit->run(cpu, 10).exit, IopJitExit::noBlock) << "replaced in its slot";
}

TEST_F(JitTest, BlocksStartOnlyAtTranslatableCodeInRam) {
  // The last two words are an import stub. Taken for ordinary code it would just return to its
  // caller, so compileBlock() has to refuse it.
  place(kCode, {add(v0, a0, a1), jump(0x02, kCode), nop(), 0x03E00008, 0x24000004});
  EXPECT_FALSE(jit->compileBlock(kCode)) << "an ADD";
  EXPECT_TRUE(jit->compileBlock(kCode + 4)) << "a jump";
  EXPECT_FALSE(jit->compileBlock(kCode + 12)) << "an import stub";
  EXPECT_FALSE(jit->compileBlock(kCode + 6));
  EXPECT_FALSE(jit->compileBlock(kIopRamSize));
  EXPECT_TRUE(jit->compileBlock(0x80000000 | (kCode + 4))) << "through kseg0";
}

TEST(JitSwitch, AnyValueOfTheVariableTurnsTranslationOff) {
  ScopedEnvironment environment{kSwitch};
  IopMemory memory;
  const uint32_t word = addiu(v0, v0, 1);
  ASSERT_TRUE(memory.writeBlock(kCode, &word, 4));
  for (const char* value : {"0", "", "1"}) {
    SCOPED_TRACE(value);
    environment.set(kSwitch, value);
    // Made after the variable is set, and anew for each value. That "0" works as well as "1" shows
    // that presence decides, not the value.
    IopJit jit(memory);
    EXPECT_FALSE(jit.enabled());
    EXPECT_FALSE(jit.compileBlock(kCode));
    IopCpuState cpu;
    cpu.pc = kCode;
    const IopJitRun run = jit.run(cpu, 100);
    // Not noBlock: a caller like runTranslating() would answer that with a compileBlock() that
    // can't succeed.
    EXPECT_EQ(run.exit, IopJitExit::interpret);
    EXPECT_EQ(run.cycles, 0u);
  }
  environment.unset(kSwitch);
  EXPECT_TRUE(IopJit(memory).enabled());
}

}  // namespace
