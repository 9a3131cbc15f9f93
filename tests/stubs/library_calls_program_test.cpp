#include <gtest/gtest.h>

#include <string>

#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

// The program calls printf, sprintf, strlen, memcpy, malloc and free by
// name; the generator binds each of them to its host replacement.
TEST(LibraryCallsProgramTest, BoundLibraryCallsPrintTheExpectedText) {
  GuestProgramHarness harness(LIBRARY_CALLS_ELF);
  // Above the program's own image, as the kit's start-up code would set it.
  harness.runtime().configureGuestHeap(0x800000, 0x1000000);
  testing::internal::CaptureStdout();
  harness.call(harness.symbolAddress("main"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "answer=42 length=9\n"
            "sprintf wrote 9 at a 16-byte boundary: 1\n");
  EXPECT_EQ(harness.context().r[2].u32[0], 0u);
}

}  // namespace
