/*
 * Tests the emulator core by driving its clock: EE cycles go in, become IOP cycles, and decide
 * when threads, scheduled interrupts and root counters run. Small guest programs are loaded at a
 * fixed address and leave their results in words that the tests read back, while warnings are read
 * from the lines FakeIopHost keeps. Several tests call stepCpu or set the emulator's fields
 * directly, to reach one case without running up to it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "fake_iop_host.h"
#include "iop/iop_emulator_impl.h"
#include "iop_code/core_programs.h"

namespace {

using namespace zuno::iop;
using Impl = detail::IopEmulator::Impl;
namespace programs = iop_code::core_programs;

constexpr uint64_t kEePerIop = 8;

class EmulatorTest : public ::testing::Test {
 protected:
  EmulatorTest() : emulator(std::make_unique<Impl>(host)) { load(*emulator); }

  static void load(Impl& target) {
    ASSERT_TRUE(target.memory.writeBlock(programs::kBase, programs::kWords, sizeof programs::kWords));
  }
  std::vector<uint32_t> received(Impl& target) {
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < 4; ++i) values.push_back(target.memory.read32(programs::received + i * 4));
    return values;
  }

  FakeIopHost host;
  std::unique_ptr<Impl> emulator;
};

TEST_F(EmulatorTest, EightEeCyclesMakeOneIopCycleAndDebtIsPaidFirst) {
  emulator->advanceEeCycles(7);
  EXPECT_EQ(emulator->clock, 0u);
  EXPECT_EQ(emulator->eeCycleRemainder, 7u);
  emulator->advanceEeCycles(1);
  EXPECT_EQ(emulator->clock, 1u);
  EXPECT_EQ(emulator->eeCycleRemainder, 0u);

  emulator->cycleDebt = 10;
  // These 4 IOP cycles pay the debt of 10 down to 6; the next 10 pay the rest and leave 4, which
  // move the clock from 1 to 5.
  emulator->advanceEeCycles(4 * kEePerIop);
  EXPECT_EQ(emulator->clock, 1u) << "the debt swallows the cycles";
  EXPECT_EQ(emulator->cycleDebt, 6u);
  emulator->advanceEeCycles(10 * kEePerIop);
  EXPECT_EQ(emulator->clock, 5u);
  EXPECT_EQ(emulator->cycleDebt, 0u);
}

TEST_F(EmulatorTest, AnIdleIopOnlyMovesItsClock) {
  emulator->advanceEeCycles(1000 * kEePerIop);
  EXPECT_EQ(emulator->clock, 1000u);
  EXPECT_TRUE(emulator->idleFastPath);
  EXPECT_EQ(emulator->nextEventTime, kIopNever);
  emulator->advanceEeCycles(24 * kEePerIop);
  EXPECT_EQ(emulator->clock, 1024u);
  EXPECT_EQ(emulator->spu2SyncPoint, 1000u) << "the SPU2 catches up in steps of at least 768 cycles";
  EXPECT_EQ(emulator->instructionsExecuted, 0u);

  detail::IopEmulator front(host);
  front.advanceEeCycles(80);
  const uint8_t byte = 1;
  // 0x80001000 is the kseg0 alias of physical 0x1000; 0x40001000 is no alias of RAM and is
  // refused.
  EXPECT_TRUE(front.writeMemory(0x80001000, &byte, 1));
  EXPECT_FALSE(front.writeMemory(0x40001000, &byte, 1));
  EXPECT_EQ(front.clock(), 10u);

  front.callRpc(IopRpcRequest{});
  EXPECT_EQ(front.clock(), 10u) << "an RPC with no runnable thread runs nothing";
  front.advanceEeCycles(kEePerIop);
  EXPECT_EQ(front.clock(), 11u) << "and leaves no debt";
}

TEST_F(EmulatorTest, TwoThreadsHandValuesOverAsEeTimeAdvances) {
  emulator->callFunction(programs::hand_over_main, 0, 0, 0, 0, 0);
  EXPECT_EQ(emulator->threads.threadCount(), 2u);
  EXPECT_EQ(emulator->callDepth, 0u);

  // Counted from the start, 2000 IOP cycles bring the first value and 42000 the second.
  emulator->advanceEeCycles(2000 * kEePerIop);
  EXPECT_EQ(received(*emulator), (std::vector<uint32_t>{1, 0, 0, 0}));
  emulator->advanceEeCycles(40000 * kEePerIop);
  EXPECT_EQ(received(*emulator), (std::vector<uint32_t>{1, 2, 0, 0}));

  // Saved with two values still to come, so the record must carry the threads and their waits for
  // the copy to finish the exchange.
  std::vector<uint8_t> saved;
  emulator->saveState(saved);
  auto restored = std::make_unique<Impl>(host);
  size_t offset = 0;
  ASSERT_TRUE(restored->loadState(saved.data(), saved.size(), offset));
  EXPECT_EQ(offset, saved.size());
  std::vector<uint8_t> again;
  restored->saveState(again);
  EXPECT_EQ(again, saved) << "save, load, save gives the same bytes";

  for (Impl* target : {emulator.get(), restored.get()}) {
    target->advanceEeCycles(200000 * kEePerIop);
    EXPECT_EQ(received(*target), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(target->threads.findThread(1)->state, IopThreadState::dormant);
    EXPECT_EQ(target->threads.findThread(2)->state, IopThreadState::dormant);
    EXPECT_TRUE(target->idleFastPath);
  }
  EXPECT_EQ(restored->clock, emulator->clock);
  EXPECT_EQ(restored->instructionsExecuted, emulator->instructionsExecuted);
}

TEST_F(EmulatorTest, AnSpu2DmaStartEndsAsInterrupt36) {
  // The second member is what the handler receives and stores: 0x77 is read back below.
  emulator->intrman.handlers[36] = {programs::spu2_dma_handler, 0x77, 0};
  emulator->intrman.enabled[36] = true;
  emulator->callFunction(programs::spu2_dma_start, 0, 0, 0, 0, 0);
  ASSERT_EQ(emulator->scheduledInterrupts.size(), 1u);
  EXPECT_EQ(emulator->scheduledInterrupts[0].interrupt, 36u);
  EXPECT_EQ(emulator->nextInterruptDue, emulator->scheduledInterrupts[0].due);
  EXPECT_EQ(emulator->memory.read32(0x1F8010C8), 0x201u);

  // One cycle short of the due time the handler must not have run; 2 more cycles cross it.
  const uint64_t due = emulator->nextInterruptDue;
  emulator->advanceEeCycles((due - emulator->clock - 1) * kEePerIop);
  EXPECT_EQ(emulator->memory.read32(programs::handler_argument), 0u);
  emulator->advanceEeCycles(2 * kEePerIop);
  EXPECT_EQ(emulator->memory.read32(programs::handler_argument), 0x77u);
  EXPECT_TRUE(emulator->scheduledInterrupts.empty());
  EXPECT_EQ(emulator->nextInterruptDue, kIopNever);
}

TEST_F(EmulatorTest, NestedCallsTakeStacksOutsideTheHeap) {
  IopCpuState caller;
  // Deeper calls take their stack from the CPU now running, so one is needed here; it is local to
  // the test and is unhooked below.
  emulator->currentCpu = &caller;
  // Depths 0 to 6 have stacks 0x2000 apart, so depth 6 is at 0x1FFEE0 - 0xC000 = 0x1F3EE0. At
  // depth 7 the stack lies under the caller's, 0x48 bytes down in these rows and on a 16-byte
  // boundary. An empty value means there is no room for the call.
  const struct {
    const char* name;
    uint32_t depth;
    uint32_t callerSp;
    std::optional<uint32_t> stack;
  } rows[] = {
      {"depth 0", 0, 0, 0x1FFEE0},
      {"depth 6", 6, 0, 0x1F3EE0},
      {"depth 7 below the caller", 7, 0x1F2008, 0x1F1FC0},
      {"depth 7 in kseg0", 7, 0x801F2008, 0x801F1FC0},
      {"depth 7 with the caller's stack at the heap", 7, 0x1F0040, std::nullopt},
      {"past the nesting limit", 16, 0x1F2008, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    caller.gpr[kSp] = row.callerSp;
    EXPECT_EQ(emulator->guestCallStack(row.depth), row.stack);
  }
  emulator->currentCpu = nullptr;
  EXPECT_EQ(emulator->guestCallStack(7), std::nullopt);

  // At the limit a call returns 0 without running an instruction or changing the depth, and two
  // refusals log one line.
  emulator->callDepth = 16;
  EXPECT_EQ(emulator->callFunction(programs::spu2_dma_start, 0, 0, 0, 0, 0), 0u);
  EXPECT_EQ(emulator->callFunction(programs::spu2_dma_start, 0, 0, 0, 0, 0), 0u);
  EXPECT_EQ(emulator->callDepth, 16u);
  EXPECT_EQ(emulator->instructionsExecuted, 0u);
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0].level, 3u);
}

TEST_F(EmulatorTest, StepsStopAtSentinelsAndOutsideRam) {
  IopCpuState cpu;
  cpu.pc = kIopCallReturnAddress;
  EXPECT_FALSE(emulator->stepCpu(cpu));
  // The sentinel stops the CPU before anything runs: no cycle and no log line, so the one line
  // counted below belongs to the second stop.
  EXPECT_TRUE(cpu.exitRequested);
  EXPECT_EQ(emulator->clock, 0u);

  cpu = IopCpuState{};
  cpu.pc = 0x80200000;
  EXPECT_FALSE(emulator->stepCpu(cpu));
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0].text, "[IOP] execution outside RAM pc=0x80200000");
}

// An import table of the library whose stub starts at the given address.
void placeStub(IopMemory& memory, uint32_t stub, uint16_t exportNumber, const char* library = "thbase") {
  memory.write32(stub - 20, 0x41E00000);
  memory.write16(stub - 12, 0x0101);
  for (uint32_t i = 0; i < 8; ++i) memory.write8(stub - 8 + i, static_cast<uint8_t>(i < strlen(library) ? library[i] : 0));
  // The first word is a plain return; the second, in its delay slot, carries the export number and
  // marks the pair as an import.
  memory.write32(stub, kImportStubReturn);
  memory.write32(stub + 4, kImportStubExport | exportNumber);
}

TEST_F(EmulatorTest, ImportStubsAreCallsUntilTheirSecondWordLeavesRam) {
  // The stub's two words are the last two of RAM, and pc reaches them through kseg0.
  placeStub(emulator->memory, 0x1FFFF8, 21);
  IopCpuState cpu;
  cpu.pc = 0x801FFFF8;
  cpu.gpr[kRa] = 0x1000;
  EXPECT_TRUE(emulator->stepCpu(cpu));
  EXPECT_EQ(cpu.gpr[kV0], 4096u) << "CheckThreadStack answered";
  EXPECT_EQ(cpu.pc, 0x1000u);
  EXPECT_EQ(emulator->clock, 1u);

  auto other = std::make_unique<Impl>(host);
  // One word higher, the second word would lie at 0x200000, outside RAM, so the first is just a
  // return and its delay slot cannot be fetched.
  placeStub(other->memory, 0x1FFFFC, 21);
  cpu = IopCpuState{};
  cpu.pc = 0x1FFFFC;
  cpu.gpr[kRa] = 0x1000;
  EXPECT_TRUE(other->stepCpu(cpu));
  EXPECT_TRUE(cpu.branchPending) << "the stub ran as a return with its delay slot next";
  EXPECT_EQ(cpu.gpr[kV0], 0u);
  EXPECT_FALSE(other->stepCpu(cpu));
  EXPECT_EQ(host.lines.back().text, "[IOP] execution outside RAM pc=0x200000");
}

TEST_F(EmulatorTest, DeclinedImportsReturnAsTheirLibraryDecides) {
  // v0 holds 5 before each call, so 5 afterwards means it was left alone and 0 that it was
  // written. A null warning means the call logs nothing, and a registration names the field that
  // must keep a0 and gp.
  const struct {
    const char* library;
    uint16_t exportNumber;
    uint32_t v0;
    const char* warning;
    detail::IopHandlerRegistration Impl::*registration;
  } rows[] = {
      {"sysmem", 11, 0, "[IOP] unhandled import sysmem:11 version=0x101 pc=0x3014", nullptr},
      {"thsemap", 3, 5, nullptr, nullptr},
      {"sysclib", 39, 5, nullptr, nullptr},
      {"dmacman", 77, 0, nullptr, nullptr},
      {"secrman", 4, 0, nullptr, &Impl::secrmanExport4},
      {"secrman", 5, 0, nullptr, &Impl::secrmanExport5},
      {"modload", 13, 0, nullptr, &Impl::modloadExport13},
      {"sifinit", 4, 0, "[IOP] unhandled import sifinit:4 version=0x101 pc=0x3014", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.library);
    auto target = std::make_unique<Impl>(host);
    host.lines.clear();
    // The table begins at 0x3014 - 20 = 0x3000, and the 0x101 in the warnings is the version
    // placeStub writes.
    placeStub(target->memory, 0x3014, row.exportNumber, row.library);
    IopCpuState cpu;
    cpu.pc = 0x3014;
    cpu.gpr[kV0] = 5;
    cpu.gpr[kA0] = 0x4440;
    cpu.gpr[kGp] = 0x8880;
    cpu.gpr[kRa] = 0x1000;
    EXPECT_TRUE(target->stepCpu(cpu));
    EXPECT_EQ(cpu.pc, 0x1000u);
    EXPECT_EQ(cpu.gpr[kV0], row.v0);
    if (row.warning != nullptr) {
      ASSERT_EQ(host.lines.size(), 1u);
      EXPECT_EQ(host.lines[0].text, row.warning);
    } else {
      EXPECT_TRUE(host.lines.empty());
    }
    if (row.registration != nullptr) {
      EXPECT_EQ((target.get()->*row.registration).handler, 0x4440u);
      EXPECT_EQ((target.get()->*row.registration).gp, 0x8880u);
    }
  }
}

TEST_F(EmulatorTest, LongjmpReturnsToItsSetjmpThroughTheGuestBuffer) {
  emulator->callFunction(programs::jump_main, 0, 0, 0, 0, 0);
  EXPECT_EQ(emulator->memory.read32(programs::jump_result), 7u);
  EXPECT_EQ(emulator->memory.read32(programs::jump_result + 4), 0x1234u) << "s0 as setjmp kept it";
  EXPECT_EQ(emulator->callDepth, 0u);
  EXPECT_TRUE(host.lines.empty());
}

// Timer 2 counts IOP cycles; its handler answers 300, the next compare.
TEST_F(EmulatorTest, RootCounterHandlersRunWhileInterruptsAreOn) {
  IopCpuState cpu;
  const auto call = [&](uint16_t exportNumber, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    cpu.gpr[kA0] = a0;
    cpu.gpr[kA1] = a1;
    cpu.gpr[kA2] = a2;
    cpu.gpr[kA3] = a3;
    ASSERT_TRUE(emulator->rootCounters.call(exportNumber, cpu, emulator->clock));
  };
  // Allocates a timer, sets it up, gives it a first compare of 1000 with its handler, and starts
  // it; the id from the first call feeds the rest.
  call(4, 1, 16, 1, 0);
  const uint32_t id = cpu.gpr[kV0];
  call(22, id, 1, 0, 1);
  call(20, id, 1000, programs::timer_handler, 300);
  call(23, id, 0, 0, 0);
  emulator->memory.iCtrl = 0;
  // The clock passes the compare at 1000 with interrupts off, so the event is held back and not
  // lost.
  emulator->advanceEeCycles(5000 * kEePerIop);
  EXPECT_EQ(emulator->memory.read32(programs::timer_calls), 0u) << "no handler runs with interrupts off";

  emulator->memory.iCtrl = 1;
  // iCtrl was written directly, so the idle path, which only moves the clock, is turned off by
  // hand to let the late event be seen.
  emulator->idleFastPath = false;
  const uint64_t enabledAt = emulator->clock;
  emulator->advanceEeCycles(kEePerIop);
  EXPECT_EQ(emulator->memory.read32(programs::timer_calls), 1u) << "the late event fires at once";
  // The next compare counts from 5000, where interrupts came on, and not from the missed 1000:
  // 5000 + 300 = 5300, then 5600.
  EXPECT_EQ(emulator->rootCounters.nextEventCycle(), enabledAt + 300);
  emulator->advanceEeCycles((enabledAt + 299 - emulator->clock) * kEePerIop);
  EXPECT_EQ(emulator->memory.read32(programs::timer_calls), 1u);
  emulator->advanceEeCycles(2 * kEePerIop);
  EXPECT_EQ(emulator->memory.read32(programs::timer_calls), 2u);
  EXPECT_EQ(emulator->rootCounters.nextEventCycle(), enabledAt + 600);
}

}  // namespace
