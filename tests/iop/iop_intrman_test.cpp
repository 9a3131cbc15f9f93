/*
 * Calls the interrupt manager's exports by number and checks the handlers, interrupt mask and
 * control flag they leave behind. Arguments travel in a CPU state and the result comes back in v0.
 * Guest functions are not run: the executor records entry, arguments and gp, and hands back queued
 * results.
 */
#include "iop/iop_intrman.h"

#include <gtest/gtest.h>

#include "library_call.h"
#include "recording_executor.h"

namespace {

using namespace zuno::iop;

struct IntrmanTest : ::testing::Test {
  uint32_t call(uint16_t exportNumber, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    IopCpuState cpu = libraryCall(a0, a1, a2, a3);
    EXPECT_TRUE(intrman.call(exportNumber, cpu, executor));
    return cpu.gpr[kV0];
  }

  IopMemory memory;
  IopIntrman intrman{memory};
  RecordingExecutor executor;
};

TEST_F(IntrmanTest, HandlersRunOnlyOnceEnabledAndTheLastRegistrationCounts) {
  // a2 and a3 return below as the entry and first argument of the recorded call.
  EXPECT_EQ(call(4, 36, 1, 0x1000, 0x11), 0u);
  EXPECT_FALSE(intrman.raise(36, executor)) << "registered but not enabled";
  EXPECT_EQ(call(4, 36, 1, 0x2000, 0x22), 0u);
  EXPECT_EQ(call(6, 36), 0u);
  EXPECT_EQ(memory.iMask, 0u) << "interrupt 36 is no controller line";
  EXPECT_TRUE(intrman.raise(36, executor));
  ASSERT_EQ(executor.calls.size(), 1u);
  EXPECT_EQ(executor.calls[0].entry, 0x2000u);
  EXPECT_EQ(executor.calls[0].arguments[0], 0x22u);
  EXPECT_EQ(executor.calls[0].gp, kCallerGp) << "the registering module's gp";
  EXPECT_EQ(executor.calls[0].maxCycles, 100000u);

  call(6, 3);
  EXPECT_EQ(memory.iMask, 0x8u);
  call(7, 3, 0x100);
  EXPECT_EQ(memory.iMask, 0u);
  EXPECT_EQ(memory.read32(0x100), 3u) << "disable stores the line where a1 points";
  call(5, 36);
  EXPECT_FALSE(intrman.raise(36, executor));
}

TEST_F(IntrmanTest, TheControlFlagAndKernelModeCalls) {
  EXPECT_EQ(call(17, 0x200), 0u);
  EXPECT_EQ(memory.read32(0x200), 1u) << "the flag as it was";
  EXPECT_EQ(memory.iCtrl, 0u);
  call(18, 5);
  EXPECT_EQ(memory.iCtrl, 1u);
  call(8, 0);
  EXPECT_EQ(memory.iCtrl, 0u);
  call(9, 0);
  EXPECT_EQ(memory.iCtrl, 1u);

  EXPECT_EQ(call(14, 0, 1, 2, 3), 0u);
  EXPECT_TRUE(executor.calls.empty()) << "no function, nothing run";
  executor.results.push_back(77);
  // a0 is the function and the other arguments move down one place, so a1 arrives as argument 0.
  EXPECT_EQ(call(14, 0x3000, 1, 2, 3), 77u);
  ASSERT_EQ(executor.calls.size(), 1u);
  EXPECT_EQ(executor.calls[0].arguments[0], 1u);
  EXPECT_EQ(executor.calls[0].arguments[2], 3u);

  IopCpuState cpu;
  EXPECT_FALSE(intrman.call(10, cpu, executor));
  EXPECT_FALSE(intrman.call(2, cpu, executor));
}

TEST_F(IntrmanTest, TheRecordRestoresBothMaps) {
  call(4, 40, 0, 0x2000, 0x22);
  call(6, 40);
  std::vector<uint8_t> saved;
  intrman.saveState(saved);
  IopIntrman restored(memory);
  std::vector<uint8_t> truncated(saved.begin(), saved.end() - 1);
  size_t cursor = 0;
  // The failed load must leave cursor at 0, because the complete load below starts from the same
  // variable.
  EXPECT_FALSE(restored.loadState(truncated.data(), truncated.size(), cursor));
  EXPECT_TRUE(restored.handlers.empty());
  ASSERT_TRUE(restored.loadState(saved.data(), saved.size(), cursor));
  EXPECT_EQ(cursor, saved.size());
  // raise succeeds only if both the handler and its enabled state came back.
  EXPECT_TRUE(restored.raise(40, executor));
}

}  // namespace
