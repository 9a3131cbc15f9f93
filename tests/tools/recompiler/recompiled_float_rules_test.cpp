#include <gtest/gtest.h>

#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

// Overflow saturates at the largest magnitude, division by zero gives it with
// the quotient's sign, and (int) truncates and saturates by sign.
TEST(RecompiledFloatRules, ResultsFollowTheConsoleRules) {
  GuestProgramHarness harness(GUEST_ELF);
  harness.call(harness.symbolAddress("main"));
  const uint32_t results = harness.symbolAddress("results");
  const struct {
    const char* what;
    uint32_t expected;
  } cases[] = {
      {"3e38 * 10", 0x7FFFFFFFu},
      {"-3e38 * 10", 0xFFFFFFFFu},
      {"10 / 0", 0x7FFFFFFFu},
      {"(int)3e9", 0x7FFFFFFFu},
      {"(int)-3e9", 0x80000000u},
      {"(int)-2.75", static_cast<uint32_t>(-2)},
      {"(int)(3e38 * 10)", 0x7FFFFFFFu},
  };
  for (size_t index = 0; index < std::size(cases); ++index) {
    EXPECT_EQ(harness.readWord(results + 4 * static_cast<uint32_t>(index)), cases[index].expected)
        << cases[index].what;
  }
}

}  // namespace
