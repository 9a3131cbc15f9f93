/*
 * Runs the guest program's main in one go and again in slices of 64, 300 and 1000 cycles. Results
 * must not differ, and the 64-cycle run must need more dispatches, which shows that slicing
 * interrupts it.
 */
#include <gtest/gtest.h>

#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

TEST(RecompiledProgramYields, FrequentYieldsLeaveTheResultsUnchanged) {
  const std::vector<uint8_t> uninterrupted = runMainAndReadResults(GUEST_ELF);
  for (uint32_t slice : {64u, 300u, 1000u}) {
    EXPECT_EQ(runMainAndReadResults(GUEST_ELF, slice), uninterrupted) << "slice of " << slice << " cycles";
  }
}

TEST(RecompiledProgramYields, ASmallSliceReallyInterruptsTheProgram) {
  GuestProgramHarness whole(GUEST_ELF);
  GuestProgramHarness sliced(GUEST_ELF);
  const uint64_t wholeDispatches = whole.call(whole.symbolAddress("main"));
  EXPECT_GT(sliced.call(sliced.symbolAddress("main"), 64), wholeDispatches);
}

}  // namespace
