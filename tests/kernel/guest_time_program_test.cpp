#include <gtest/gtest.h>

#include <cstdlib>

#include "kernel/ee_scheduler.h"
#include "runtime/dispatch_table.h"
#include "tests/kernel/kernel_test_support.h"
#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

void programDone(uint8_t*, R5900Context*, PS2Runtime* runtime) { runtime->requestStop(); }

// Guest code reaches the kernel through SYSCALL: the kit's start-up sets up
// the main thread and heap, then main installs a vertical-blank handler, an
// alarm and the flag words and spins until three blanks have passed.
TEST(GuestTimeProgram, HandlersAlarmsAndFlagWordsServeARecompiledProgram) {
  setenv("VORLANE_TURBO", "1", 1);
  GuestProgramHarness program(GUEST_ELF);
  MainDispatchTable& table = mainDispatchTable();
  const uint32_t done = program.symbolAddress("program_done");
  ASSERT_GE(done, table.start);
  ASSERT_LT(done, table.end);
  table.slots[(done - table.start) / 4] = programDone;
  bumpDispatchGeneration();

  R5900Context boot;
  boot.resetForBoot();
  boot.pc = program.symbolAddress("_start");
  boot.r[kSp].u64[0] = 0x01FFFFF0;  // the host's boot stack
  program.runtime().scheduler()->resetAndAttach(program.rdram(), &boot);
  unsetenv("VORLANE_TURBO");
  ASSERT_TRUE(program.runtime().scheduler()->isTurbo());
  runLoopWithWatchdog(program.runtime());

  const uint32_t results = program.symbolAddress("results");
  const auto result = [&](uint32_t index) { return program.readWord(results + 4 * index); };
  // main's frame lies just below the stack base that start-up was given
  // (the top of RAM less the stack size), clear of the invocation stacks.
  EXPECT_LT(result(0), 0x01FE0000u);
  EXPECT_GT(result(0), 0x01FE0000u - 0x100);
  EXPECT_EQ(result(1), 0x01FF8000u);  // end of heap
  EXPECT_EQ(result(2), 1u);           // first INTC handler id
  EXPECT_EQ(result(3), 1u);           // first alarm id
  EXPECT_EQ(result(4), 0u);
  EXPECT_EQ(result(5), 3u);
  EXPECT_EQ(result(6), 0x1234u);
  EXPECT_EQ(result(7), 1u);  // the flag word, set once
  EXPECT_EQ(result(8), 1u);  // the count of that first blank
  EXPECT_EQ(result(9), 1u);
  EXPECT_EQ(result(10), 3u);
  EXPECT_EQ(result(11), 0x55u);
  EXPECT_GE(program.runtime().scheduler()->vsyncCount(), 3u);
}

}  // namespace
