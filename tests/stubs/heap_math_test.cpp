/*
 * Calls the heap, 64-bit division and floating-point stubs on bare register state and compares the
 * results with host arithmetic, mostly bit for bit. Registers keep their values between calls in a
 * test, so later calls often reuse earlier arguments. Marker values placed in v0 and v1 beforehand
 * show which halves each stub writes and which it must leave alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "stub_fixture.h"
#include "stubs/ps2_stubs.h"

namespace ps2_stubs {
namespace {

using HeapMathTest = StubTest;

// Comparing bits tells -0.0 from 0.0, which compare equal as doubles; the fabs row depends on
// that.
uint64_t doubleBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

TEST_F(HeapMathTest, AllocationsAreAlignedDisjointAndReturnToTheHeap) {
  setArg(0, 40);
  call(malloc);
  const uint32_t first = static_cast<uint32_t>(v0());
  // The _r forms take their size one slot later than malloc, so the 40 still in a0 must be
  // ignored.
  setArg(1, 24);
  call(_malloc_r);
  const uint32_t second = static_cast<uint32_t>(v0());
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(first % 16, 0u);
  EXPECT_EQ(second % 16, 0u);
  EXPECT_TRUE(first + 40 <= second || second + 24 <= first);

  // Dirties the first block up to its 16-byte rounding (40 becomes 48), so that _calloc_r has to
  // clear the memory if it hands the block out again.
  std::memset(rdram + first, 0xFF, 48);
  setArg(0, first);
  // free has no result, so the marker in v0 must survive, for a null pointer as well.
  ctx.r[2].u64[0] = 0x99;
  call(free);
  EXPECT_EQ(v0(), 0x99);
  setArg(1, 4);
  setArg(2, 8);
  call(_calloc_r);
  const uint32_t zeroed = static_cast<uint32_t>(v0());
  ASSERT_NE(zeroed, 0u);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(rdram[zeroed + i], 0) << i;
  setArg(1, zeroed);
  call(_free_r);

  setArg(0, 0);
  ctx.r[2].u64[0] = 0x99;
  call(free);
  EXPECT_EQ(v0(), 0x99);
  setArg(0, 64);
  malloc(rdram, &ctx, nullptr);
  EXPECT_EQ(v0(), 0);
}

TEST_F(HeapMathTest, DivdiSplitsTheQuotientOverV0AndV1) {
  struct Case {
    int64_t dividend;
    int64_t divisor;
    uint64_t v0;
    uint64_t v1;
  };
  // v1 is the upper word of the quotient, zero-extended: -7 / 2 truncates to -3, giving
  // 0xFFFFFFFF, and 0x300000000 / 3 gives 1. Division by 0 yields 0, and INT64_MIN / -1 stays
  // INT64_MIN.
  const Case cases[] = {
      {-7, 2, 0xFFFFFFFFFFFFFFFDull, 0xFFFFFFFFull},
      {7, 0, 0, 0},
      {INT64_MIN, -1, 0x8000000000000000ull, 0x80000000ull},
      {0x300000000ll, 3, 0x100000000ull, 1},
  };
  for (const Case& c : cases) {
    ctx.r[2].u64[1] = 0xAA;
    ctx.r[3].u64[1] = 0xAA;
    ctx.r[3].u64[0] = 0xAA;
    setArg64(0, static_cast<uint64_t>(c.dividend));
    setArg64(1, static_cast<uint64_t>(c.divisor));
    call(__divdi3);
    EXPECT_EQ(ctx.r[2].u64[0], c.v0) << c.dividend << " / " << c.divisor;
    EXPECT_EQ(ctx.r[3].u64[0], c.v1);
    EXPECT_EQ(ctx.r[2].u64[1], 0u);
    EXPECT_EQ(ctx.r[3].u64[1], 0u);
  }
}

TEST_F(HeapMathTest, RemPio2fStoresTheRemainderAndZero) {
  setFloat(0, 1.0f);
  setArg(0, 0x4000);
  std::memset(rdram + 0x4000, 0xFF, 8);
  call(__ieee754_rem_pio2f);
  EXPECT_EQ(v0(), 1);
  float stored[2];
  std::memcpy(stored, rdram + 0x4000, sizeof(stored));
  // The value 1.0 is reduced by one multiple of pi/2. The exact comparison holds because fma
  // rounds once; a separate multiply and subtract may round differently.
  EXPECT_EQ(stored[0], std::fma(-1.0f, 1.5707964f, 1.0f));
  EXPECT_NEAR(stored[0], -0.5707964f, 1e-6f);
  EXPECT_EQ(stored[1], 0.0f);

  setFloat(0, NAN);
  call(__ieee754_rem_pio2f);
  EXPECT_EQ(v0(), 0);
}

TEST_F(HeapMathTest, SingleKernelsWriteF0) {
  setFloat(0, 0.5f);
  setFloat(1, 1.0f);
  setArg(0, 0);
  call(__kernel_sinf);
  EXPECT_EQ(f0(), std::sin(0.5f));
  // The integer argument decides whether the second float counts: with 0 the sine is of 0.5, with
  // 1 it is of 0.5 + 1.0.
  setArg(0, 1);
  call(__kernel_sinf);
  EXPECT_EQ(f0(), std::sin(1.5f));
  call(__kernel_cosf);
  EXPECT_EQ(f0(), std::cos(1.5f));
}

TEST_F(HeapMathTest, DoubleStubsWriteOnlyTheLowHalfOfV0) {
  struct Case {
    void (*stub)(uint8_t*, R5900Context*, PS2Runtime*);
    double input;
    double expected;
  };
  const Case cases[] = {
      {atan, 1.0, std::atan(1.0)}, {cos, 0.25, std::cos(0.25)}, {sin, 0.25, std::sin(0.25)},
      {fabs, -0.0, 0.0},           {fabs, -3.5, 3.5},           {floor, -1.5, -2.0},
  };
  for (const Case& c : cases) {
    ctx.r[2].u64[1] = 0x1234;
    setArg64(0, doubleBits(c.input));
    call(c.stub);
    EXPECT_EQ(ctx.r[2].u64[0], doubleBits(c.expected)) << c.input;
    EXPECT_EQ(ctx.r[2].u64[1], 0x1234u);
  }
  // Nothing can be checked without a context; the call just has to return.
  sin(rdram, nullptr, runtime.get());
}

}  // namespace
}  // namespace ps2_stubs
