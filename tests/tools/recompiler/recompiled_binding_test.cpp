/*
 * Runs a guest program whose printf is bound to a host function, and checks the printed text, the
 * returned count and the registers. Two tests run main to its end and compare the result bytes
 * with the captured output. The other two look at the runtime directly: which addresses have a
 * function, and what one call of the bound entry does to pc, ra and v0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

TEST(RecompiledBinding, AGuestPrintfRunsTheHostReplacementInsteadOfItsBody) {
  testing::internal::CaptureStdout();
  const std::vector<uint8_t> bytes = runMainAndReadResults(GUEST_ELF);
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(bytes.size(), 12u);
  uint32_t results[3];
  std::memcpy(results, bytes.data(), sizeof results);
  EXPECT_EQ(printed, "bound 42 of many\n");
  EXPECT_EQ(results[0], 0x600Du);
  // The text is 17 characters long with its newline, so this word is 17.
  EXPECT_EQ(results[1], printed.size()) << "the replacement's count comes back in v0";
  EXPECT_EQ(results[2], 0u) << "the guest body did not run";
}

TEST(RecompiledBinding, ForcedYieldsLeaveTheResultsUnchanged) {
  testing::internal::CaptureStdout();
  const std::vector<uint8_t> whole = runMainAndReadResults(GUEST_ELF);
  for (uint32_t slice : {1u, 16u}) {
    EXPECT_EQ(runMainAndReadResults(GUEST_ELF, slice), whole) << "slice of " << slice << " cycles";
  }
  // One capture spans all three runs, the unsliced one and the two sliced ones, so a repeated call
  // would show up as an extra line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "bound 42 of many\nbound 42 of many\nbound 42 of many\n")
      << "a yield never runs the replacement twice";
}

TEST(RecompiledBinding, OnlyTheBoundEntryIsRegistered) {
  GuestProgramHarness harness(GUEST_ELF);
  const uint32_t entry = harness.symbolAddress("printf");
  EXPECT_TRUE(harness.runtime().hasGuestFunction(entry));
  EXPECT_FALSE(harness.runtime().hasGuestFunction(entry + 4)) << "a word inside a bound function stays empty";
}

TEST(RecompiledBinding, TheWrapperSetsPcFromTheLow32BitsOfRa) {
  GuestProgramHarness harness(GUEST_ELF);
  R5900Context& ctx = harness.context();
  const uint32_t format = harness.symbolAddress("results");  // any word reads as an empty string here
  harness.writeWord(format, 0);
  ctx.r[4].u64[0] = format;
  ctx.r[31].u64[0] = 0xFFFFFFFF00001230ULL;
  ctx.pc = harness.symbolAddress("printf");
  // The entry is called directly, not through the harness, so that pc can be seen just as the
  // wrapper left it.
  harness.runtime().resolveGuestFunction(ctx.pc)(harness.rdram(), &ctx, &harness.runtime());
  EXPECT_EQ(ctx.pc, 0x1230u);
  EXPECT_EQ(ctx.r[31].u64[0], 0xFFFFFFFF00001230ULL) << "ra is left as it was";
  EXPECT_EQ(ctx.r[2].u64[0], 0u);
}

}  // namespace
