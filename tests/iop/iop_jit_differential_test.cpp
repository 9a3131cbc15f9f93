// Random programs of translatable code mixed with words the translator
// leaves out run through the core once with translation and once without,
// in slices of many budgets; the two must agree after every slice.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fake_iop_host.h"
#include "r3000_words.h"
#include "translation_switch.h"

namespace {

using namespace zuno::iop;
using Impl = detail::IopEmulator::Impl;

// The program takes 48 words, 0x1000 to 0x10BF, with the loop back right behind it. Data starts at
// 0x2000, and the last 0x40 bytes of RAM are filled as well so that accesses near the end find
// varied bytes.
constexpr uint32_t kProgram = 0x1000;
constexpr uint32_t kProgramWords = 48;
constexpr uint32_t kData = 0x2000;
constexpr uint32_t kDataBytes = 0x100;
constexpr uint32_t kRamTail = kIopRamSize - 0x40;
constexpr uint32_t kExceptionVector = 0x80;
// k0 = EPC + 4; jr k0; rfe in its delay slot.
constexpr uint32_t kSkipFaultingInstruction[] = {0x401A7000, r3000::nop(), r3000::addiu(26, 26, 4), 0x03400008,
                                                 0x42000010};
// Execution that runs off the end of the program returns to its start; the second word fills the
// jump's delay slot.
constexpr uint32_t kLoopBack[] = {r3000::jump(0x02, kProgram), r3000::nop()};
// Checked between slices only, so the last slice may go beyond it.
constexpr uint64_t kCycleCap = 400;
constexpr uint32_t kPrograms = 150;
// Small budgets end slices in the middle of blocks, between a branch and its delay slot or a load
// and its use. The budget of 1000 exceeds the cycle cap, so a single slice can cover the whole
// run.
constexpr uint32_t kBudgets[] = {1, 2, 3, 5, 8, 13, 24, 1000};

struct Program {
  std::vector<uint32_t> code;
  std::vector<uint8_t> data;
  std::vector<uint8_t> tail;
  std::array<uint32_t, 32> registers{};
  uint32_t hi = 0;
  uint32_t lo = 0;
};

class ProgramMaker {
 public:
  // The seed fixes the generator's sequence. C++ leaves the order of draws within one call's
  // arguments open, so a seed is sure to name the same program only within one build.
  explicit ProgramMaker(uint32_t seed) : random(seed) {}

  Program make() {
    Program program;
    for (uint32_t i = 0; i < kProgramWords; ++i) program.code.push_back(word());
    for (uint32_t i = 0; i < kDataBytes; ++i) program.data.push_back(static_cast<uint8_t>(random()));
    for (uint32_t i = 0; i < kIopRamSize - kRamTail; ++i) program.tail.push_back(static_cast<uint8_t>(random()));
    for (uint32_t reg = 1; reg < 32; ++reg) program.registers[reg] = value();
    // Registers 8 to 12 get their special contents after the general fill, which would otherwise
    // overwrite them. Register 8 points into the data, at times misaligned, 9 reaches the data
    // through the kseg0 view, and 10 lies in the last 16 bytes of RAM, where an offset can cross
    // the end.
    program.registers[8] = kData + 4 * below(kDataBytes / 4) + misalignment();
    program.registers[9] = 0x80000000 | (kData + 4 * below(kDataBytes / 4));
    program.registers[10] = kIopRamSize - 16 + below(16);
    // The scratchpad, the addresses just above RAM, and the kseg1 view of the program itself,
    // through which a store can change code that has already been translated.
    const uint32_t outsideRam[] = {kIopScratchpadStart + 4 * below(64), kIopRamSize + 4 * below(16),
                                   0xA0000000 | kProgram};
    program.registers[11] = outsideRam[below(3)];
    // Registers 12 and 31 are the ones JR and JALR jump through, so both start with an address
    // inside the program.
    program.registers[12] = codeAddress();
    program.registers[31] = codeAddress();
    program.hi = value();
    program.lo = value();
    return program;
  }

 private:
  // limit must not be zero. A plain remainder is used because the standard library's distributions
  // may differ between implementations.
  uint32_t below(uint32_t limit) { return static_cast<uint32_t>(random() % limit); }
  template <size_t N>
  uint32_t pick(const uint32_t (&choices)[N]) {
    return choices[below(N)];
  }
  // Yields 0 to 15 or 31, with 16 standing for 31. No generated word names register 26, which the
  // handler at the exception vector overwrites.
  uint32_t reg() {
    const uint32_t reg = below(17);
    return reg == 16 ? 31 : reg;
  }
  // Three times in four the base is one of the prepared registers 8 to 12; otherwise it is any
  // register, whose address may be anything.
  uint32_t base() { return below(4) == 0 ? reg() : 8 + below(5); }
  // Two values in three are edge cases for shifts, comparisons and division, such as 0x80000000
  // with 0xFFFFFFFF for the quotient that overflows; 0xFFFFFFF9 is -7.
  uint32_t value() {
    const uint32_t edges[] = {0, 1, 2, 7, 31, 32, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF9};
    return below(3) == 0 ? static_cast<uint32_t>(random()) : pick(edges);
  }
  uint32_t immediate() {
    const uint32_t edges[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE};
    return below(2) == 0 ? below(0x10000) : pick(edges);
  }
  uint32_t misalignment() { return below(4) == 0 ? below(4) : 0; }
  // Covers -8 to 20 bytes in steps of four, plus up to 3 when misaligned. Negative offsets are
  // wrapped unsigned values: -8 is 0xFFFFFFF8.
  uint32_t offset() { return static_cast<uint32_t>(4 * (static_cast<int32_t>(below(8)) - 2)) + misalignment(); }
  uint32_t codeAddress() { return kProgram + 4 * below(kProgramWords); }

  uint32_t word() {
    using namespace r3000;
    // The number of case labels sets the weight of each group: register arithmetic has 5 chances
    // in 20, and the default takes 18 and 19, so about one word in ten is left to the interpreter.
    switch (below(20)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        return special(pick({0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B}), reg(), reg(), reg());
      case 5:
        return special(pick({0x04, 0x06, 0x07}), reg(), reg(), reg());
      case 6:
        return special(pick({0x00, 0x02, 0x03}), reg(), 0, reg(), below(32));
      case 7:
        return special(pick({0x10, 0x11, 0x12, 0x13, 0x18, 0x19, 0x1A, 0x1B}), reg(), reg(), reg());
      case 8:
      case 9:
      case 10:
        return r3000::immediate(pick({0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}), reg(), reg(), immediate());
      case 11:
      case 12:
        return r3000::immediate(pick({0x20, 0x21, 0x23, 0x24, 0x25}), reg(), base(), offset());
      case 13:
        return r3000::immediate(pick({0x28, 0x29, 0x2B}), reg(), base(), offset());
      case 14:
      case 15:
        return branch();
      case 16:
        return jump(pick({0x02, 0x03}), codeAddress());
      case 17:
        // An earlier word may have overwritten register 12 or 31, so the jump can also leave the
        // program; both engines must then go astray in the same way.
        return below(2) == 0 ? special(0x08, 0, pick({12, 31}), 0) : special(0x09, pick({0, 31, 5}), pick({12, 31}), 0);
      default:
        return untranslatable();
    }
  }

  uint32_t branch() {
    using namespace r3000;
    // Gives -6 to 6 words, counted from the delay slot: -1 branches to itself and 0 to the delay
    // slot. Near either end the target may lie outside the program.
    const int32_t distance = static_cast<int32_t>(below(13)) - 6;
    switch (below(3)) {
      case 0:
        return r3000::immediate(pick({0x04, 0x05}), reg(), reg(), static_cast<uint32_t>(distance));
      case 1:
        return r3000::immediate(pick({0x06, 0x07}), 0, reg(), static_cast<uint32_t>(distance));
      default:
        return regimm(pick({0x00, 0x01, 0x10, 0x11}), reg(), distance);
    }
  }

  // Overflow traps, unaligned merges, the coprocessor, exceptions, undefined
  // encodings: the interpreter's alone.
  uint32_t untranslatable() {
    using namespace r3000;
    switch (below(7)) {
      case 0:
        return special(pick({0x20, 0x22}), reg(), reg(), reg());
      case 1:
        return r3000::immediate(0x08, reg(), reg(), immediate());
      case 2:
        return r3000::immediate(pick({0x22, 0x26, 0x2A, 0x2E}), reg(), base(), offset());
      case 3:
        // Moves from or to coprocessor 0, limited to registers 12, 13, 14 and 3. A write to Status
        // or EPC can change how a later exception is entered or left.
        return 0x10u << 26 | pick({0x00, 0x04}) << 21 | reg() << 16 | pick({12, 13, 14, 3}) << 11;
      case 4:
        return pick({syscall(), 0x0D, 0xFC000000});
      case 5:
        return regimm(pick({0x02, 0x12}), reg(), 2);
      default:
        return 0x10u << 26 | 0x10u << 21 | 0x10;  // RFE
    }
  }

  std::mt19937 random;
};

struct Engine {
  explicit Engine(bool translate) : emulator(makeEmulator(host, translate)) {}

  // Each engine serves all programs in turn, so a run begins with a reset, and both engines
  // receive identical memory and registers.
  void start(const Program& program) {
    emulator->reset();
    host.lines.clear();
    IopMemory& memory = emulator->memory;
    memory.writeBlock(kExceptionVector, kSkipFaultingInstruction, sizeof kSkipFaultingInstruction);
    memory.writeBlock(kProgram, program.code.data(), program.code.size() * 4);
    memory.writeBlock(kProgram + kProgramWords * 4, kLoopBack, sizeof kLoopBack);
    memory.writeBlock(kData, program.data.data(), program.data.size());
    memory.writeBlock(kRamTail, program.tail.data(), program.tail.size());
    cpu = IopCpuState{};
    std::memcpy(cpu.gpr, program.registers.data(), sizeof cpu.gpr);
    cpu.hi = program.hi;
    cpu.lo = program.lo;
    cpu.pc = kProgram;
  }

  FakeIopHost host;
  std::unique_ptr<Impl> emulator;
  IopCpuState cpu;
};

// Every field that differs; the delayed-load fields and the branch target
// count only while their flag is set.
std::string differences(const IopCpuState& expected, const IopCpuState& actual) {
  std::ostringstream out;
  const auto field = [&](const char* name, uint32_t want, uint32_t got) {
    if (want != got) out << name << " " << std::hex << want << " != " << got << std::dec << "; ";
  };
  for (uint32_t reg = 0; reg < 32; ++reg) {
    field(("gpr" + std::to_string(reg)).c_str(), expected.gpr[reg], actual.gpr[reg]);
    field(("cop0 " + std::to_string(reg)).c_str(), expected.cop0[reg], actual.cop0[reg]);
  }
  field("hi", expected.hi, actual.hi);
  field("lo", expected.lo, actual.lo);
  field("pc", expected.pc, actual.pc);
  field("loadDelayPending", expected.loadDelayPending, actual.loadDelayPending);
  // If the flags themselves differ, the line above has already reported it, so testing the
  // expected side is enough.
  if (expected.loadDelayPending) {
    field("loadDelayRegister", expected.loadDelayRegister, actual.loadDelayRegister);
    field("loadDelayValue", expected.loadDelayValue, actual.loadDelayValue);
  }
  field("branchPending", expected.branchPending, actual.branchPending);
  if (expected.branchPending) field("branchTarget", expected.branchTarget, actual.branchTarget);
  field("exitRequested", expected.exitRequested, actual.exitRequested);
  field("rescheduleRequested", expected.rescheduleRequested, actual.rescheduleRequested);
  field("exceptionTaken", expected.exceptionTaken, actual.exceptionTaken);
  return out.str();
}

::testing::AssertionResult runsAlike(const Program& program, uint32_t budget, Engine& interpreted,
                                     Engine& translated) {
  interpreted.start(program);
  translated.start(program);
  for (uint64_t ran = 0; ran < kCycleCap;) {
    const uint32_t expected = interpreted.emulator->runCpu(interpreted.cpu, budget);
    const uint32_t actual = translated.emulator->runCpu(translated.cpu, budget);
    const std::string differing = differences(interpreted.cpu, translated.cpu);
    if (expected != actual || !differing.empty()) {
      return ::testing::AssertionFailure() << "after " << ran << " cycles: ran " << expected << " != " << actual
                                           << "; " << differing;
    }
    // With nothing run, ran would never grow and the loop would not end.
    if (expected == 0 || interpreted.cpu.exitRequested) break;
    ran += expected;
  }
  const Impl& want = *interpreted.emulator;
  const Impl& got = *translated.emulator;
  if (want.clock != got.clock || want.instructionsExecuted != got.instructionsExecuted) {
    return ::testing::AssertionFailure() << "clock " << want.clock << " != " << got.clock;
  }
  // RAM and the written shadow are compared once after the last slice, as both take kIopRamSize
  // bytes, whereas the CPU state is compared after each slice.
  if (std::memcmp(want.memory.ram(), got.memory.ram(), kIopRamSize) != 0) {
    return ::testing::AssertionFailure() << "RAM differs";
  }
  if (std::memcmp(want.memory.writtenShadow(), got.memory.writtenShadow(), kIopRamSize) != 0) {
    return ::testing::AssertionFailure() << "the written shadow differs";
  }
  if (interpreted.host.lines.size() != translated.host.lines.size()) {
    return ::testing::AssertionFailure() << "the host heard different lines";
  }
  return ::testing::AssertionSuccess();
}

bool programPageMarked(const Impl& emulator) { return emulator.memory.isCodePage(kProgram); }

TEST(JitDifferential, RandomProgramsMatchTheInterpreterAtEveryBudget) {
  Engine interpreted(false);
  Engine translated(true);
  // Without these two checks, a switch that had no effect would compare an engine with its equal
  // and pass.
  ASSERT_FALSE(interpreted.emulator->jit.enabled());
  ASSERT_TRUE(translated.emulator->jit.enabled());
  uint32_t translatedPrograms = 0;
  for (uint32_t seed = 1; seed <= kPrograms; ++seed) {
    const Program program = ProgramMaker(seed).make();
    for (const uint32_t budget : kBudgets) {
      ASSERT_TRUE(runsAlike(program, budget, interpreted, translated)) << "seed " << seed << ", budget " << budget;
    }
    // Looks at the state after the last budget only, since each start resets the engine. A program
    // that stores into its own page can lose the mark, which is why more than half, at least 76 of
    // 150, is asked for and not all.
    if (programPageMarked(*translated.emulator)) ++translatedPrograms;
  }
  EXPECT_GT(translatedPrograms, kPrograms / 2) << "most programs ran translated blocks";
}

}  // namespace
