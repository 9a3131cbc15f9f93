/*
 * Runs short guest functions from a compiled ELF through generated code and compares the guest
 * context afterwards with expected bit patterns. The base fixture plants bytes in guest memory and
 * presets v0, a0 and a1 before each call, while the tests load the float registers, and FCR31 or
 * Cause where they matter, themselves. A derived fixture adds an order model for MAX.S and MIN.S,
 * used next to a table of literal results. One context serves a whole test, so state that is not
 * preset carries over from call to call, and the divide flag checks depend on that order.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

#include "tests/tools/recompiler/guest_program_harness.h"

namespace {

// Upper half of v0 before each call. It differs from kA0Upper, so a result tells whether the upper
// half was left alone or copied from a0.
constexpr uint64_t kUpperSentinel = 0xAAAABBBBCCCCDDDDull;
// Low half of v0 before each call. Finding it afterwards shows that the destination was not
// written, as in the vec_movn row whose a1 is 0.
constexpr uint64_t kLowSentinel = 0x5555555555555555ull;
constexpr uint64_t kA0Upper = 0x1111222233334444ull;
// Guest address of the bytes that SetUp plants. It is a multiple of 16, so offsets in the table
// give the alignment directly: + 4 suits a word, + 6 a halfword.
constexpr uint32_t kData = 0x00180000;

// Keeps the exact pattern, so expectations compare bit by bit and can tell -0 from +0, which a
// float comparison cannot.
uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }
// Copies bit 31 into the upper 32 bits, the form in which the 64-bit registers hold word results:
// 0x80000000 becomes 0xFFFFFFFF80000000, while 0x7FFFFFFF stays as it is.
uint64_t extended(uint32_t value) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))); }

// One instruction (or a short idiom) run through generated code: v0 starts as
// the sentinels, a0's upper half as kA0Upper.
struct Vector {
  // Symbol name in the guest ELF, resolved to an address at each run.
  const char* function;
  uint64_t a0;
  uint64_t a1;
  // Raw bits rather than a float, so patterns such as 0x7FFFFFFF reach the register unchanged.
  uint32_t f12;
  uint32_t f13;
  uint64_t v0;
  // The default states that the upper half is untouched. Three rows override it: the vec_movn and
  // vec_movz rows that move take a0's upper half along, and vec_lq loads all 128 bits.
  uint64_t v0Upper = kUpperSentinel;
};

// Rows sit at the edges of each definition. vec_srav shifts by 36 & 31 = 4, and vec_dsllv by 127 &
// 63 = 63. vec_ldl_ldr at kData + 3 gathers bytes 44 55 66 77 88 11 22 33, low byte first, giving
// 0x3322118877665544. vec_div_lo of -7 by 2 truncates to -3 and leaves remainder -1 for
// vec_div_hi. In vec_add_s, 2^127 + 2^127 gives 0x7F800000 as an ordinary number, and a product
// too large for the format ends at 0x7FFFFFFF instead of infinity.
const Vector kVectors[] = {
    {"vec_addiu", 0x7FFFFFFF, 0, 0, 0, 0xFFFFFFFF80000000},
    {"vec_sll0", 0x1234567880000000, 0, 0, 0, 0xFFFFFFFF80000000},
    {"vec_srl", 0xFFFFFFFF80000000, 0, 0, 0, 0x08000000},
    {"vec_sra", 0x80000000, 0, 0, 0, 0xFFFFFFFFF8000000},
    {"vec_srav", 0x80000000, 36, 0, 0, 0xFFFFFFFFF8000000},
    {"vec_lui", 0, 0, 0, 0, 0xFFFFFFFF873E0000},
    {"vec_andi", ~0ull, 0, 0, 0, 0xFFFF},
    {"vec_ori", 0xFFFFFFFF00000000, 0, 0, 0, 0xFFFFFFFF0000FFFF},
    {"vec_sltiu_one", 0, 0, 0, 0, 1},
    {"vec_sltiu_one", 0x100000000, 0, 0, 0, 0},
    {"vec_sltiu_all", 5, 0, 0, 0, 1},
    {"vec_sltiu_all", ~0ull, 0, 0, 0, 0},
    {"vec_slt", ~0ull, 0x100000000, 0, 0, 1},
    {"vec_sltu_zero", 0x100000000, 0, 0, 0, 1},
    {"vec_movn", 42, 1, 0, 0, 42, kA0Upper},
    {"vec_movn", 42, 0, 0, 0, kLowSentinel},
    {"vec_movz", 42, 0, 0, 0, 42, kA0Upper},
    {"vec_move", 42, 0, 0, 0, 42},
    {"vec_nor", 0xF0F0F0F0F0F0F0F0, 0x0F0F0F0F00000000, 0, 0, 0x000000000F0F0F0F},
    {"vec_daddu", 0xFFFFFFFF, 1, 0, 0, 0x100000000},
    {"vec_dsubu", 0, 1, 0, 0, ~0ull},
    {"vec_daddiu", 1, 0, 0, 0, ~0ull},
    {"vec_dsll32", 1, 0, 0, 0, 1ull << 36},
    {"vec_dsrl32", 0x8000000012345678, 0, 0, 0, 0x80000000},
    {"vec_dsra32", 0x8000000012345678, 0, 0, 0, 0xFFFFFFFF80000000},
    {"vec_dsra", 0x8000000000000000, 0, 0, 0, 0xFF80000000000000},
    {"vec_dsllv", 1, 63 + 64, 0, 0, 0x8000000000000000},
    {"vec_dsrav", 0x8000000000000000, 62, 0, 0, ~1ull},
    {"vec_mult_lo", 0x7FFFFFFF, 2, 0, 0, 0xFFFFFFFFFFFFFFFE},
    {"vec_multu_hi", 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0xFFFFFFFFFFFFFFFE},
    {"vec_div_lo", extended(static_cast<uint32_t>(-7)), 2, 0, 0, extended(static_cast<uint32_t>(-3))},
    {"vec_div_hi", extended(static_cast<uint32_t>(-7)), 2, 0, 0, ~0ull},
    {"vec_div_lo", 0x80000000, extended(0xFFFFFFFF), 0, 0, 0xFFFFFFFF80000000},
    {"vec_div_lo", 5, 0, 0, 0, ~0ull},
    {"vec_divu_lo", 0xFFFFFFFF, 2, 0, 0, 0x7FFFFFFF},
    {"vec_mult1_hi1", 0x40000000, 8, 0, 0, 2},
    {"vec_madd", 0xFFFFFFFF, 1, 0, 0, 1},
    {"vec_ld", kData, 0, 0, 0, 0x8877665544332211},
    {"vec_lwu", kData + 4, 0, 0, 0, 0x88776655},
    {"vec_lh", kData + 6, 0, 0, 0, 0xFFFFFFFFFFFF8877},
    {"vec_lq", kData + 8, 0, 0, 0, 0x8877665544332211, 0x8877665544332211},
    {"vec_ldl_ldr", kData + 3, 0, 0, 0, 0x3322118877665544},
    {"vec_lwl_lwr", kData + 1, 0, 0, 0, 0x0000000055443322},
    {"vec_sdl_sdr", kData + 16, 0x0102030405060708, 0, 0, 0x0102030405060708},
    {"vec_mfc1", 0, 0, 0xBF800000, 0, 0xFFFFFFFFBF800000},
    {"vec_cvt_s_w", 0, 0, 0xFFFFFFFF, 0, extended(bits(-1.0f))},
    {"vec_cvt_w_s", 0, 0, bits(-2.75f), 0, extended(static_cast<uint32_t>(-2))},
    {"vec_cvt_w_s", 0, 0, bits(3e9f), 0, 0x7FFFFFFF},
    {"vec_add_s", 0, 0, 0x7F000000, 0x7F000000, 0x7F800000},
    {"vec_add_s", 0, 0, 0x00000001, bits(1.0f), bits(1.0f)},
    {"vec_mul_s", 0, 0, 0x7F7FFFFF, bits(4.0f), 0x7FFFFFFF},
    {"vec_mul_s", 0, 0, bits(1e-30f), bits(1e-30f), 0},
    {"vec_div_s", 0, 0, bits(-1.0f), 0, extended(0xFFFFFFFF)},
    {"vec_sqrt_s", 0, 0, bits(9.0f), bits(4.0f), bits(2.0f)},
    {"vec_rsqrt_s", 0, 0, bits(3.0f), bits(4.0f), bits(1.5f)},
    {"vec_abs_neg_s", 0, 0, bits(3.5f), 0, extended(bits(-3.5f))},
    {"vec_madd_s", 0, 0, bits(3.0f), bits(0.5f), bits(3.0f)},
    {"vec_msub_s", 0, 0, bits(3.0f), bits(2.0f), bits(5.0f)},
    {"vec_c_lt_bc1t", 0, 0, bits(1.0f), bits(2.0f), 0},
    {"vec_c_lt_bc1t", 0, 0, 0x7FFFFFFF, bits(2.0f), 2},
    {"vec_c_le_bc1fl", 0, 0, bits(2.0f), bits(2.0f), 0},
    {"vec_c_le_bc1fl", 0, 0, bits(3.0f), bits(2.0f), 7},
};

// GoogleTest builds a new fixture object for each test, so memory and registers changed by one
// test do not reach the next.
class RecompiledInstructions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first 16 bytes hold 0x11 to 0x88 twice, so both halves of the quadword at kData read
    // 0x8877665544332211. The array has 24 initializers, and the language fills the last eight
    // bytes with zero.
    const uint8_t pattern[32] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33,
                                 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
                                 0xFF, 0x00};
    std::memcpy(harness.rdram() + kData, pattern, sizeof pattern);
  }

  // Presets the integer side and calls the function by name. Float registers, FCR31 and Cause keep
  // their contents, so a test must set the ones it needs beforehand. The upper half of a1 is not
  // set either.
  void run(const char* function, uint64_t a0, uint64_t a1) {
    R5900Context& ctx = harness.context();
    ctx.r[2].u64[0] = kLowSentinel;
    ctx.r[2].u64[1] = kUpperSentinel;
    ctx.r[4].u64[0] = a0;
    ctx.r[4].u64[1] = kA0Upper;
    ctx.r[5].u64[0] = a1;
    harness.call(harness.symbolAddress(function));
  }

  GuestProgramHarness harness{GUEST_ELF};
};

TEST_F(RecompiledInstructions, EachFormGivesItsResultAndKeepsTheUpperHalf) {
  for (const Vector& vector : kVectors) {
    // run() does not load the float registers, so they have to be in place before it is called.
    harness.context().fpr[12] = vector.f12;
    harness.context().fpr[13] = vector.f13;
    run(vector.function, vector.a0, vector.a1);
    EXPECT_EQ(harness.context().r[2].u64[0], vector.v0) << vector.function << " a0=" << std::hex << vector.a0;
    EXPECT_EQ(harness.context().r[2].u64[1], vector.v0Upper) << vector.function;
  }
}

// The divisor is -0, so the quotient of 1.0 takes a negative sign: the largest magnitude with the
// sign bit set, 0xFFFFFFFF. The flag is tested alone because other FCR31 bits may be set.
TEST_F(RecompiledInstructions, DivisionByZeroSetsTheFpuFlag) {
  harness.context().fpr[12] = bits(1.0f);
  harness.context().fpr[13] = 0x80000000;
  run("vec_div_s", 0, 0);
  EXPECT_NE(harness.context().fcr31 & 0x100000u, 0u);
  EXPECT_EQ(harness.context().r[2].u32[0], 0xFFFFFFFFu);
}

// The console's order of float patterns, from its definition: a negative
// pattern lies below a positive one (-0 below +0), and of two with one sign
// the larger magnitude lies further from zero. No pattern is a NaN.
bool liesBelow(uint32_t a, uint32_t b) {
  // Works on the integer patterns, since a host float comparison would call -0 and +0 equal and
  // treat patterns such as 0x7FFFFFFF as unordered.
  const bool aNegative = (a >> 31) != 0;
  const bool bNegative = (b >> 31) != 0;
  // Different signs settle the order without looking at magnitudes: for a = 0x80000000 and b = 0
  // the answer is true, although both magnitudes are 0.
  if (aNegative != bNegative) {
    return aNegative;
  }
  const uint32_t aMagnitude = a & 0x7FFFFFFFu;
  const uint32_t bMagnitude = b & 0x7FFFFFFFu;
  // The comparison flips for negatives: 0xFFFFFFFF lies below 0x80000000 because 0x7FFFFFFF > 0.
  // Equal patterns give false in both directions.
  return aNegative ? aMagnitude > bMagnitude : aMagnitude < bMagnitude;
}

class RecompiledMaxMin : public RecompiledInstructions {
 protected:
  // Runs MAX.S and MIN.S on (fs, ft) and checks both against the order,
  // and that FCR31 keeps its every bit.
  void expectOrdered(uint32_t fs, uint32_t ft) {
    // Contains the condition bit 0x00800000 and the divide flag 0x00100000 along with other bits,
    // so an instruction that clears either one is noticed.
    constexpr uint32_t kControl = 0x0193C079u;
    // For equal patterns both selections fall back to fs, which has the same bits as ft. With fs =
    // 0x80000000 and ft = 0 the maximum is ft and the minimum is fs.
    const uint32_t maximum = liesBelow(fs, ft) ? ft : fs;
    const uint32_t minimum = liesBelow(ft, fs) ? ft : fs;
    for (const auto& [function, expected] : {std::pair{"vec_max_s", maximum}, std::pair{"vec_min_s", minimum}}) {
      // The operands and FCR31 are loaded again for each function, so the MIN.S check does not
      // depend on what the MAX.S call left behind.
      harness.context().fpr[12] = fs;
      harness.context().fpr[13] = ft;
      harness.context().fcr31 = kControl;
      run(function, 0, 0);
      // The result is read as raw bits from f0; the v0 preset made by run() plays no part here.
      EXPECT_EQ(harness.context().fpr[0], expected) << function << std::hex << " fs=" << fs << " ft=" << ft;
      EXPECT_EQ(harness.context().fcr31, kControl) << function << " changes no flag";
    }
  }
};

// The expected patterns are literals and do not come from liesBelow, so a mistake in that model
// cannot hide a wrong result here. The first two rows, and the two with opposite zeros, swap the
// operands to show that position does not matter. 0x807FFFFF must come back whole as a minimum,
// not flushed to zero.
TEST_F(RecompiledMaxMin, NamedEdgesGiveTheirPatterns) {
  const struct {
    uint32_t fs;
    uint32_t ft;
    uint32_t maximum;
    uint32_t minimum;
  } cases[] = {
      {0x7FFFFFFF, 0x00000000, 0x7FFFFFFF, 0x00000000},
      {0x00000000, 0x7FFFFFFF, 0x7FFFFFFF, 0x00000000},
      {0xFFFFFFFF, 0x80000000, 0x80000000, 0xFFFFFFFF},
      {0x7F800000, 0x7F7FFFFF, 0x7F800000, 0x7F7FFFFF},
      {0x00000000, 0x80000000, 0x00000000, 0x80000000},
      {0x80000000, 0x00000000, 0x00000000, 0x80000000},
      {0x00000001, 0x00000000, 0x00000001, 0x00000000},
      {0x807FFFFF, 0x80000000, 0x80000000, 0x807FFFFF},
  };
  for (const auto& entry : cases) {
    for (const auto& [function, expected] :
         {std::pair{"vec_max_s", entry.maximum}, std::pair{"vec_min_s", entry.minimum}}) {
      harness.context().fpr[12] = entry.fs;
      harness.context().fpr[13] = entry.ft;
      run(function, 0, 0);
      EXPECT_EQ(harness.context().fpr[0], expected) << function << std::hex << " fs=" << entry.fs << " ft=" << entry.ft;
    }
  }
}

TEST_F(RecompiledMaxMin, EveryPairOfEdgePatternsFollowsTheSignMagnitudeOrder) {
  const uint32_t patterns[] = {
      0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x007FFFFF, 0x807FFFFF, 0x3F800000, 0xBF800000,
      0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000, 0x7FFFFFFF, 0xFFFFFFFF,
  };
  // All 15 x 15 = 225 ordered pairs run, including each pattern with itself.
  for (uint32_t fs : patterns) {
    for (uint32_t ft : patterns) {
      expectOrdered(fs, ft);
    }
  }
}

// Random patterns, with the partner often the same magnitude, the opposite
// sign or a neighbour, where an ordering fault shows.
TEST_F(RecompiledMaxMin, RandomPairsFollowTheSignMagnitudeOrder) {
  // The fixed seed makes each run draw the same sequence, so a failing pair can be reproduced.
  std::mt19937 random(70);
  for (int round = 0; round < 2000; ++round) {
    const uint32_t fs = random();
    // The index cycles through the four kinds, 500 rounds each. fs + 1 is unsigned and wraps from
    // 0xFFFFFFFF to 0, and from 0x7FFFFFFF it crosses into the negative patterns.
    const uint32_t partners[] = {static_cast<uint32_t>(random()), fs ^ 0x80000000u, fs + 1, fs};
    expectOrdered(fs, partners[round % 4]);
  }
}

// Each expected value equals (written & 0x0183C078) | 0x01000001. For 0x7C the mask keeps 0x78,
// which reads back as 0x01000079. The steps share one context, so writing 1 right after 0xFFFFFFFF
// also shows that old bits are replaced, not merged.
TEST_F(RecompiledInstructions, Ctc1WritesOnlyTheWritableBitsOfFcr31AndBitsZeroAndTwentyFourReadSet) {
  const struct {
    uint64_t written;
    uint64_t read;
  } sequence[] = {
      {0xFFFFFFFF, 0x0183C079}, {1, 0x01000001},          {0, 0x01000001},          {0x7C, 0x01000079},
      {0xF80, 0x01000001},      {0x1F000, 0x0101C001},    {0x20000, 0x01020001},    {0x01000000, 0x01000001},
      {0x00400000, 0x01000001}, {0x00200000, 0x01000001}, {0x00800000, 0x01800001}, {0xFE000000, 0x01000001},
      {0x001C0000, 0x01000001},
  };
  for (const auto& step : sequence) {
    run("vec_ctc1_cfc1", step.written, 0);
    EXPECT_EQ(harness.context().r[2].u64[0], step.read) << std::hex << step.written;
  }
}

// The order of calls is the test: 0 / 0 raises the divide flag, 1 / 2 must leave it raised, and a
// CTC1 of 0 must remove it.
TEST_F(RecompiledInstructions, Ctc1ClearsTheDivideFlagThatOnlyArithmeticSets) {
  harness.context().fpr[12] = 0;
  harness.context().fpr[13] = 0;
  run("vec_div_s", 0, 0);
  EXPECT_EQ(harness.context().fcr31 & 0x100000u, 0x100000u) << "zero by zero sets the divide flag";
  harness.context().fpr[12] = bits(1.0f);
  harness.context().fpr[13] = bits(2.0f);
  run("vec_div_s", 0, 0);
  EXPECT_EQ(harness.context().fcr31 & 0x100000u, 0x100000u) << "a later divide keeps it";
  run("vec_ctc1_cfc1", 0, 0);
  EXPECT_EQ(harness.context().r[2].u64[0], 0x01000001u) << "CTC1 clears what it does not write";

  // Here the branch reads a condition that came from CTC1, with no compare in between. 0xFF7FFFFF
  // sets every bit except the condition, so the branch must fall through and give 2.
  run("vec_ctc1_bc1t", 0x00800000, 0);
  EXPECT_EQ(harness.context().r[2].u64[0], 0u) << "the written condition is taken";
  run("vec_ctc1_bc1t", 0xFF7FFFFF, 0);
  EXPECT_EQ(harness.context().r[2].u64[0], 2u);

  // Sets the condition first so that the failing compare, 0x7FFFFFFF < 2.0, has something to
  // clear. FCR31 must go from 0x0183C079 to 0x0103C079.
  run("vec_ctc1_cfc1", 0xFFFFFFFF, 0);
  harness.context().fpr[12] = 0x7FFFFFFF;
  harness.context().fpr[13] = bits(2.0f);
  run("vec_c_lt_bc1t", 0, 0);
  EXPECT_EQ(harness.context().fcr31, 0x0183C079u & ~0x00800000u) << "a compare changes only the condition";
}

// Code 12 is integer overflow, 13 a trap, and 0 means that none was raised. 0x7FFFFFFF overflows
// and leaves v0 unwritten, while -1 in a0 gives 0 without an exception.
TEST_F(RecompiledInstructions, TrapsAndOverflowRaiseTheirExceptionsAndGoOn) {
  const struct {
    const char* function;
    uint64_t a0;
    uint64_t a1;
    uint32_t code;
    uint64_t v0;
  } cases[] = {
      {"vec_addi_overflow", 0x7FFFFFFF, 0, 12, kLowSentinel},
      {"vec_addi_overflow", 0xFFFFFFFFFFFFFFFF, 0, 0, 0},
      {"vec_teq", 5, 5, 13, kLowSentinel},
      {"vec_teq", 5, 6, 0, kLowSentinel},
  };
  for (const auto& entry : cases) {
    // Without this reset, the code of the previous row would still be there when a row expects no
    // exception.
    harness.context().cop0Cause = 0;
    run(entry.function, entry.a0, entry.a1);
    // The exception code occupies bits 2 to 6 of Cause.
    EXPECT_EQ((harness.context().cop0Cause >> 2) & 0x1F, entry.code) << entry.function << " " << entry.a0;
    EXPECT_EQ(harness.context().r[2].u64[0], entry.v0) << entry.function;
    EXPECT_EQ(harness.context().pc, GuestProgramHarness::kReturnSentinel) << "the function went on";
  }
}

}  // namespace
