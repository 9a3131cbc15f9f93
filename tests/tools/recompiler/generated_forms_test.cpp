/*
 * Calls the helpers of generated guest code directly with chosen operands and compares registers,
 * status bits and memory bytes with exact values. The arithmetic tests need no state; the others
 * take initialised guest memory and a reset context from a fixture. Memory tests move from main
 * RAM and its mirrors to the scratchpad and the VU windows, where they also inspect the unit's
 * storage, so a load and store that share a mistake still fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "runtime/generated_code.h"

using namespace guest_code;

namespace {

// GoogleTest builds a new fixture for each test, so each starts with its own runtime and context.
// rdram points into runtime's memory and is set only once that memory is initialised.
class GeneratedForms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.memory.initialize());
    rdram = runtime.memory.rdram();
    ctx.reset();
  }

  PS2Runtime runtime;
  uint8_t* rdram = nullptr;
  R5900Context ctx;
};

// 2.5 and 3.5 together tell truncation from rounding to even, which would give 2 and 4. Values out
// of range and NaN patterns saturate by the sign bit: 0xFFFFFFFF gives 0x80000000. A plain C++
// cast is undefined for these.
TEST(GeneratedFormsArithmetic, FloatToWordTruncatesAndSaturatesBySign) {
  const struct {
    uint32_t bits;
    uint32_t expected;
  } cases[] = {
      {std::bit_cast<uint32_t>(2.5f), 2},
      {std::bit_cast<uint32_t>(3.5f), 3},
      {std::bit_cast<uint32_t>(-2.5f), static_cast<uint32_t>(-2)},
      {std::bit_cast<uint32_t>(-0.75f), 0},
      {std::bit_cast<uint32_t>(3e9f), 0x7FFFFFFF},
      {std::bit_cast<uint32_t>(-3e9f), 0x80000000},
      {std::bit_cast<uint32_t>(-2147483648.0f), 0x80000000},
      {0x7FFFFFFF, 0x7FFFFFFF},
      {0xFFFFFFFF, 0x80000000},
      {0x00000001, 0},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(convertFloatToWord(entry.bits), entry.expected) << std::hex << entry.bits;
  }
}

// A zero divisor leaves the dividend in HI and all ones in LO, or 1 in LO when a signed dividend
// is negative. 0x80000000 / -1 wraps to itself with remainder 0. C++ leaves both cases undefined.
// Unsigned results are sign-extended too, so 0xFFFFFFFF / 0 fills HI with ones.
TEST(GeneratedFormsArithmetic, DivisionGivesTheDefinedResultsWithoutTrapping) {
  const struct {
    bool isSigned;
    uint32_t dividend;
    uint32_t divisor;
    uint64_t lo;
    uint64_t hi;
  } cases[] = {
      {true, static_cast<uint32_t>(-7), 2, static_cast<uint64_t>(-3), static_cast<uint64_t>(-1)},
      {true, static_cast<uint32_t>(-7), 0, 1, static_cast<uint64_t>(-7)},
      {true, 7, 0, ~uint64_t{0}, 7},
      {true, 0x80000000, static_cast<uint32_t>(-1), 0xFFFFFFFF80000000, 0},
      {false, 7, 0, ~uint64_t{0}, 7},
      {false, 0xFFFFFFFF, 0, ~uint64_t{0}, ~uint64_t{0}},
      {false, 0xFFFFFFFF, 2, 0x7FFFFFFF, 1},
  };
  for (const auto& entry : cases) {
    uint64_t hi = 0;
    uint64_t lo = 0;
    if (entry.isSigned) {
      divideSigned(hi, lo, entry.dividend, entry.divisor);
    } else {
      divideUnsigned(hi, lo, entry.dividend, entry.divisor);
    }
    EXPECT_EQ(lo, entry.lo) << entry.dividend << " / " << entry.divisor;
    EXPECT_EQ(hi, entry.hi) << entry.dividend << " / " << entry.divisor;
  }
}

TEST_F(GeneratedForms, MultipliesFillHiLoAndTheDestination) {
  // The product's low word is 0xFFFFFFFE and its high word 0. Each half is sign-extended on its
  // own, so LO has its upper bits set although the product is positive.
  multiply<true>(ctx.hi, ctx.lo, &ctx, 8, 0x7FFFFFFF, 2);
  EXPECT_EQ(ctx.lo, 0xFFFFFFFFFFFFFFFEu);
  EXPECT_EQ(ctx.hi, 0u);
  EXPECT_EQ(ctx.r[8].u64[0], ctx.lo);
  multiply<false>(ctx.hi1, ctx.lo1, &ctx, 0, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(ctx.lo1, 1u);
  EXPECT_EQ(ctx.hi1, 0xFFFFFFFFFFFFFFFEu);
  EXPECT_EQ(ctx.hi, 0u) << "pipeline 1 left pipeline 0 alone";
  // HI and LO together hold 0x00000000FFFFFFFF, so adding 1 * 1 must carry out of the low word
  // into HI.
  ctx.hi = 0;
  ctx.lo = 0xFFFFFFFF;
  multiplyAdd<true>(ctx.hi, ctx.lo, &ctx, 0, 1, 1);
  EXPECT_EQ(ctx.lo, 0u);
  EXPECT_EQ(ctx.hi, 1u);
}

TEST_F(GeneratedForms, TrappingAdditionRaisesOverflowAndKeepsTheDestination) {
  ctx.r[9].u64[0] = 0x1234;
  ctx.pc = 0x100200;
  addTrapping32(&ctx, &runtime, 9, 0x7FFFFFFF, 1);
  EXPECT_EQ(ctx.r[9].u64[0], 0x1234u);
  EXPECT_EQ((ctx.cop0Cause >> 2) & 0x1F, 12u);
  EXPECT_EQ(ctx.cop0Epc, 0x100200u);
  // As signed numbers this is -1 + 1, which carries out of bit 31 without overflowing, so the
  // destination is written.
  addTrapping32(&ctx, &runtime, 9, 0xFFFFFFFF, 1);
  EXPECT_EQ(ctx.r[9].u64[0], 0u);
}

TEST_F(GeneratedForms, MainRamAccessesWrapAtTheEndAndFollowMirrors) {
  // Puts 0x11 and 0x22 in the last two bytes of RAM and 0x33 and 0x44 in the first two, so the
  // word at 0x01FFFFFE crosses the end.
  for (uint32_t k = 0; k < 4; ++k) {
    rdram[(0x01FFFFFE + k) & 0x01FFFFFF] = static_cast<uint8_t>(0x11 * (k + 1));
  }
  EXPECT_EQ(readGuest32(rdram, &ctx, &runtime, 0x01FFFFFE), 0x44332211u);
  // 0x21FFFFFF & 0x01FFFFFF is 0x01FFFFFF, the last byte of RAM; 0x80100000 and 0x40100000 below
  // both reduce to 0x00100000.
  writeGuest8(rdram, &ctx, &runtime, 0x21FFFFFF, 0xAB);
  EXPECT_EQ(rdram[0x01FFFFFF], 0xABu);
  writeGuest32(rdram, &ctx, &runtime, 0x80100000, 0xCAFEF00D);
  EXPECT_EQ(readGuest32(rdram, &ctx, &runtime, 0x00100000), 0xCAFEF00Du);
  EXPECT_EQ(readGuest32(rdram, &ctx, &runtime, 0x40100000), 0xCAFEF00Du);
}

TEST_F(GeneratedForms, QuadwordAccessesIgnoreTheLowFourAddressBits) {
  GuestQuadword value{};
  for (uint32_t k = 0; k < 16; ++k) {
    value.u8[k] = static_cast<uint8_t>(k + 1);
  }
  // The address rounds down to 0x00100000, so byte 0 of the value lands there and byte 15 at
  // 0x0010000F.
  storeQuadword(rdram, &ctx, &runtime, 0x00100009, value);
  EXPECT_EQ(rdram[0x00100000], 1u);
  EXPECT_EQ(rdram[0x0010000F], 16u);
  ctx.r[7].u64[1] = 0;
  loadQuadword(rdram, &ctx, &runtime, 0x00100008, 7);
  EXPECT_EQ(ctx.r[7].u64[0], value.u64[0]);
  EXPECT_EQ(ctx.r[7].u64[1], value.u64[1]);
}

TEST_F(GeneratedForms, UnalignedWordPairsReadAndWriteTheBytesInBetween) {
  const uint8_t bytes[8] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
  std::memcpy(rdram + 0x00100000, bytes, 8);
  for (uint32_t offset = 0; offset < 4; ++offset) {
    ctx.r[3].u64[0] = 0x5555555555555555u;
    // The left form takes the address of the word's last byte and fills the register from the top,
    // the right form the first byte and from the bottom. At offset 1 they supply 0x54 and then
    // 0x21, 0x32, 0x43, which makes 0x54433221.
    loadWordLeft(rdram, &ctx, &runtime, 0x00100000 + offset + 3, 3);
    loadWordRight(rdram, &ctx, &runtime, 0x00100000 + offset, 3);
    uint32_t expected = 0;
    std::memcpy(&expected, bytes + offset, 4);
    EXPECT_EQ(ctx.r[3].u32[0], expected) << "offset " << offset;
  }
  ctx.r[3].u64[0] = 0;
  loadWordLeft(rdram, &ctx, &runtime, 0x00100007, 3);
  EXPECT_EQ(ctx.r[3].u64[0], 0xFFFFFFFF87766554u) << "k = 3 replaces and sign-extends";

  // The word straddles two aligned words: the left store writes 0xA1 at byte 8, the right one
  // 0xD4, 0xC3 and 0xB2 at bytes 5 to 7. Byte 4 must keep its 0x54.
  storeWordLeft(rdram, &ctx, &runtime, 0x00100005 + 3, 0xA1B2C3D4);
  storeWordRight(rdram, &ctx, &runtime, 0x00100005, 0xA1B2C3D4);
  uint32_t stored = 0;
  std::memcpy(&stored, rdram + 0x00100005, 4);
  EXPECT_EQ(stored, 0xA1B2C3D4u);
  EXPECT_EQ(rdram[0x00100004], 0x54u);

  ctx.r[6].u64[0] = 0;
  loadDoublewordLeft(rdram, &ctx, &runtime, 0x00100001 + 7, 6);
  loadDoublewordRight(rdram, &ctx, &runtime, 0x00100001, 6);
  uint64_t expectedDoubleword = 0;
  std::memcpy(&expectedDoubleword, rdram + 0x00100001, 8);
  EXPECT_EQ(ctx.r[6].u64[0], expectedDoubleword);
}

TEST_F(GeneratedForms, FloatComparesAndDivisionKeepToTheirBits) {
  ctx.fpr[1] = 0x7FFFFFFF;
  ctx.fpr[2] = std::bit_cast<uint32_t>(1.0f);
  // The condition bit starts set, so finding it clear proves that the compare writes a false
  // result instead of leaving the bit alone.
  ctx.fcr31 = kFpuConditionBit;
  fpuCompare(&ctx, 1, 2, 0x4);
  EXPECT_EQ(ctx.fcr31 & kFpuConditionBit, 0u) << "a NaN pattern compares false";
  fpuCompare(&ctx, 2, 2, 0x6);
  EXPECT_NE(ctx.fcr31 & kFpuConditionBit, 0u);

  ctx.fpr[3] = 0x80000000;  // -0.0
  // 1.0 / -0.0 gives no infinity: the quotient is the largest magnitude pattern with the combined
  // sign, 0xFFFFFFFF.
  fpuDivide(&ctx, 4, 2, 3);
  EXPECT_NE(ctx.fcr31 & kFpuDivideByZeroBit, 0u);
  EXPECT_EQ(ctx.fpr[4], 0xFFFFFFFFu);
  ctx.fcr31 = 0;
  ctx.fpr[3] = 0x00000001;  // a denormal divisor is not zero
  fpuDivide(&ctx, 4, 2, 3);
  EXPECT_EQ(ctx.fcr31 & kFpuDivideByZeroBit, 0u);
}

TEST_F(GeneratedForms, Fcr31ReadsBitsZeroAndTwentyFourSetWhateverTheContextHolds) {
  EXPECT_EQ(ctx.fcr31, 0u) << "a reset context keeps FCR31 zero";
  EXPECT_EQ(readFpuControl(&ctx, 31), 0x01000001u);
  // The read acts as an OR with 0x01000001: 0x00800000 becomes 0x01800001, and the last row, which
  // has both bits, is unchanged.
  const struct {
    uint32_t saved;  // as states saved by earlier builds hold it
    uint32_t read;
  } rows[] = {{0x00800000, 0x01800001}, {0x00800001, 0x01800001}, {0x01100000, 0x01100001}, {0x0193C079, 0x0193C079}};
  for (const auto& row : rows) {
    ctx.fcr31 = row.saved;
    EXPECT_EQ(readFpuControl(&ctx, 31), row.read) << std::hex << row.saved;
  }
  EXPECT_EQ(readFpuControl(&ctx, 0), kFpuImplementation);
}

TEST_F(GeneratedForms, SlowPathAddressesReachTheRuntime) {
  ctx.pc = 0x100300;
  EXPECT_EQ(readGuest32(rdram, &ctx, &runtime, 0x10000002), 0u);
  EXPECT_EQ((ctx.cop0Cause >> 2) & 0x1F, 4u) << "misaligned register read raises an address error";
  // 0x70000010 & 0x01FFFFFF is 0x10, the main RAM offset the store would hit if the address were
  // merely masked.
  writeGuest32(rdram, &ctx, &runtime, 0x70000010, 0x600DF00D);
  EXPECT_EQ(readGuest32(rdram, &ctx, &runtime, 0x70000010), 0x600DF00Du);
  EXPECT_NE(readRam<uint32_t>(rdram, 0x10), 0x600DF00Du) << "the scratchpad is not main RAM";
}

// Every width of the generated forms at the first and last address of each
// VU window, also through the kseg1 mirror: the bytes land in the unit's
// memory, main RAM at the address & 0x01FFFFFF alias keeps its bytes, and
// only micro-memory writes bump that unit's generation.
TEST_F(GeneratedForms, EveryWidthAtTheEdgesOfTheVuWindowsReachesTheUnitsMemory) {
  PS2Memory& memory = runtime.memory;
  const struct {
    uint32_t base;
    uint32_t size;
    uint8_t* storage;
    std::atomic<uint64_t>* generation;
  } windows[] = {
      {0x11000000, 0x1000, memory.vu0Micro(), &memory.vu0MicroGeneration},
      {0x11004000, 0x1000, memory.vu0Data(), nullptr},
      {0x11008000, 0x4000, memory.vu1Micro(), &memory.vu1MicroGeneration},
      {0x1100C000, 0x4000, memory.vu1Data(), nullptr},
  };
  constexpr uint8_t kRamFill = 0xA5;
  // 0x11000000 & 0x01FFFFFF is 0x01000000, and the four windows lie within 0x10000 bytes from
  // there, so the fill covers their aliases.
  std::memset(rdram + 0x01000000, kRamFill, 0x10000);
  const uint32_t mirrors[] = {0, 0xA0000000};
  for (const auto& window : windows) {
    for (uint32_t width : {1u, 2u, 4u, 8u, 16u}) {
      for (uint32_t mirror : mirrors) {
        // The second offset, such as 0xFF0 for 16 bytes in a 0x1000 window, makes the access end
        // exactly at the window's edge.
        for (uint32_t offset : {0u, window.size - width}) {
          const uint32_t address = (window.base + offset) | mirror;
          SCOPED_TRACE(::testing::Message() << std::hex << "address " << address << " width " << width);
          GuestQuadword value;
          for (uint32_t k = 0; k < 16; ++k) {
            // Width and offset both change the pattern, so stale bytes do not match: width 4
            // stores 0x41 to 0x44 at the start and 0xC1 to 0xC4 at the end.
            value.u8[k] = static_cast<uint8_t>(width * 16 + k + (offset == 0 ? 1 : 0x81));
          }
          // Taken before the store; the check below wants exactly one step, so a 16-byte store
          // counts once and the read-back not at all.
          const uint64_t generation = window.generation != nullptr ? window.generation->load() : 0;
          GuestQuadword back{};
          switch (width) {
            case 1:
              writeGuest8(rdram, &ctx, &runtime, address, value.u8[0]);
              back.u8[0] = readGuest8(rdram, &ctx, &runtime, address);
              break;
            case 2:
              writeGuest16(rdram, &ctx, &runtime, address, value.u16[0]);
              back.u16[0] = readGuest16(rdram, &ctx, &runtime, address);
              break;
            case 4:
              writeGuest32(rdram, &ctx, &runtime, address, value.u32[0]);
              back.u32[0] = readGuest32(rdram, &ctx, &runtime, address);
              break;
            case 8:
              writeGuest64(rdram, &ctx, &runtime, address, value.u64[0]);
              back.u64[0] = readGuest64(rdram, &ctx, &runtime, address);
              break;
            default:
              storeQuadword(rdram, &ctx, &runtime, address, value);
              back = readGuest128(rdram, &ctx, &runtime, address);
              break;
          }
          EXPECT_EQ(std::memcmp(back.u8, value.u8, width), 0) << "read back from the EE";
          EXPECT_EQ(std::memcmp(window.storage + offset, value.u8, width), 0) << "in the unit's memory";
          if (window.generation != nullptr) {
            EXPECT_EQ(window.generation->load(), generation + 1);
          }
        }
      }
    }
  }
  // No stored byte equals the fill, so even one stray byte in an alias lowers the count.
  EXPECT_EQ(std::count(rdram + 0x01000000, rdram + 0x01010000, kRamFill), 0x10000) << "main RAM at the aliases";
}

// The read-modify-write forms take the same road: SWL, SWR, SDL and SDR
// merge into the unit's word and doubleword.
TEST_F(GeneratedForms, UnalignedStoresMergeIntoVuMemory) {
  uint8_t* data = runtime.memory.vu1Data();
  std::memset(data + 0x3FF0, 0x11, 16);
  // The left store writes the value's top bytes downwards, 0xAA at 1 and 0xBB at 0. The right
  // store puts 0xDD at 6 and 0xCC at 7, and the doubleword store only 0x08 at 15. The other bytes
  // keep the 0x11 fill.
  storeWordLeft(rdram, &ctx, &runtime, 0x1100FFF1, 0xAABBCCDD);
  storeWordRight(rdram, &ctx, &runtime, 0x1100FFF6, 0xAABBCCDD);
  storeDoublewordRight(rdram, &ctx, &runtime, 0x1100FFFF, 0x0102030405060708);
  const uint8_t expected[16] = {0xBB, 0xAA, 0x11, 0x11, 0x11, 0x11, 0xDD, 0xCC,
                                0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x08};
  EXPECT_EQ(std::memcmp(data + 0x3FF0, expected, 16), 0);
  uint64_t loaded = 0;
  ctx.r[8].u64[0] = 0;
  // Byte 7 is the last of its doubleword, so the left load alone replaces the whole register.
  loadDoublewordLeft(rdram, &ctx, &runtime, 0x1100FFF7, 8);
  std::memcpy(&loaded, data + 0x3FF0, 8);
  EXPECT_EQ(ctx.r[8].u64[0], loaded);
}

}  // namespace
