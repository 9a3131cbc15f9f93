// The FPU number-model program prints what the console gives: FCR31 with its
// fixed bits 0 and 24 and only the writable bits written, the divide flag set
// by DIV.S until a CTC1 clears it, and MAX.S/MIN.S ordering
// every pattern as a sign-magnitude number, at each optimisation level.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

constexpr const char* kExpected =
    "ctc1 0xffffffff cfc1 0x0183c079\n"
    "ctc1 0x00000001 cfc1 0x01000001\n"
    "ctc1 0x00000000 cfc1 0x01000001\n"
    "ctc1 0x0000007c cfc1 0x01000079\n"
    "ctc1 0x00000f80 cfc1 0x01000001\n"
    "ctc1 0x0001f000 cfc1 0x0101c001\n"
    "ctc1 0x00020000 cfc1 0x01020001\n"
    "ctc1 0x01000000 cfc1 0x01000001\n"
    "ctc1 0x00400000 cfc1 0x01000001\n"
    "ctc1 0x00200000 cfc1 0x01000001\n"
    "ctc1 0x00800000 cfc1 0x01800001\n"
    "ctc1 0xfe000000 cfc1 0x01000001\n"
    "ctc1 0x001c0000 cfc1 0x01000001\n"
    "div.s 0/0 cfc1 0x01100001\n"
    "div.s 1/2 cfc1 0x01100001\n"
    "ctc1 0x00000000 cfc1 0x01000001\n"
    "div.s 0/0 cfc1 0x01100001\n"
    "div.s 1/2 cfc1 0x01100001\n"
    "ctc1 0xffffffff cfc1 0x0183c079\n"
    "0x7fffffff 0x00000000 max 0x7fffffff min 0x00000000\n"
    "0x00000000 0x7fffffff max 0x7fffffff min 0x00000000\n"
    "0xffffffff 0x80000000 max 0x80000000 min 0xffffffff\n"
    "0x7fffffff 0xffffffff max 0x7fffffff min 0xffffffff\n"
    "0x7f800000 0x7f7fffff max 0x7f800000 min 0x7f7fffff\n"
    "0xff800000 0x3f800000 max 0x3f800000 min 0xff800000\n"
    "0x00000001 0x00000000 max 0x00000001 min 0x00000000\n"
    "0x807fffff 0x80000000 max 0x80000000 min 0x807fffff\n"
    "0x00000000 0x80000000 max 0x00000000 min 0x80000000\n"
    "0x80000000 0x00000000 max 0x00000000 min 0x80000000\n"
    "0x7fffffff 0x7fffffff max 0x7fffffff min 0x7fffffff\n"
    "0x3f800000 0xbf800000 max 0x3f800000 min 0xbf800000\n"
    "after max and min cfc1 0x01000001\n";

TEST(FpuNumberModelProgram, PrintsTheConsolesValues) {
  GuestProgramHarness harness(GUEST_ELF);
  testing::internal::CaptureStdout();
  harness.call(harness.symbolAddress("main"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kExpected);
  EXPECT_EQ(harness.context().r[2].u64[0], 0u) << "main returned 0";
}

}  // namespace
