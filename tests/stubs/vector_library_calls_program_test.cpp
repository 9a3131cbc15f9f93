#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

// Pointer, 64-bit and float arguments reach the bound replacements in the
// registers the console's convention gives them: a 64-bit value whole in one
// register, a float in f12; the float result comes back in f0.
TEST(VectorLibraryCallsProgramTest, BoundCallsComputeOnTheGuestsOwnBuffers) {
  const std::vector<uint8_t> bytes = runMainAndReadResults(VECTOR_LIBRARY_CALLS_ELF);
  ASSERT_EQ(bytes.size(), 12u * 4);
  uint32_t results[12];
  std::memcpy(results, bytes.data(), sizeof results);
  EXPECT_EQ(results[0], 0x3F800000u) << "1.0 on the diagonal";
  EXPECT_EQ(results[1], 0u);
  EXPECT_EQ(results[2], 0x41000000u) << "4 + 4";
  EXPECT_EQ(results[3], 0x41600000u) << "1 + 4 + 9";
  EXPECT_EQ(results[4], 0x20u);
  EXPECT_EQ(results[5], 0x10000001u);
  EXPECT_EQ(results[6], 0x000A0000u);
  EXPECT_EQ(results[7], 0x4Cu);
  EXPECT_EQ(results[8], 0x1000A000u);
  EXPECT_EQ(results[9], 0x40000000u) << "4 scaled by the float argument 0.5";
  EXPECT_EQ(results[10], 0x12345678u) << "the high word of the 64-bit argument";
}

}  // namespace
