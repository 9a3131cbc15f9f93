#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

// Pointer and 64-bit arguments reach the bound replacements through the
// generated wrappers; the kit passes floats in integer registers, so the
// float result is read back from v0, where the replacement also puts it.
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
}

}  // namespace
