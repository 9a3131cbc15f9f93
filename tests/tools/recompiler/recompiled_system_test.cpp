/*
 * Covers the system side of generated code: exceptions, system calls, unhandled words, ERET, and
 * VU0 in macro and micro mode. Most tests call a guest function through run(), which resets the
 * exception state and v0, then inspect the context or guest memory. Tests that need their own v0,
 * full quadword arguments or a set EXL bit call the harness directly, because run() would
 * overwrite them. Errors thrown during guest execution are turned into text so that their messages
 * can be compared.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "tests/tools/recompiler/guest_program_harness.h"
#include "tests/vu/vu_micro_encoder.h"

namespace {

// The exception level bit of Status, set while an exception is being handled.
constexpr uint32_t kStatusExl = 0x2;
// Set in Cause when the exception came from a branch delay slot.
constexpr uint32_t kCauseBd = 0x80000000u;
// Left in v0 when the instruction under test must not write its destination.
constexpr uint64_t kSentinel = 0x5555555555555555ULL;
constexpr uint32_t kData = 0x00180000;

// Bits 2 to 6 of Cause. run() zeroes Cause, so 0 afterwards stands for no exception.
uint32_t exceptionCode(const R5900Context& ctx) { return (ctx.cop0Cause >> 2) & 0x1F; }

// Upper-case digits without padding, the form in which the expected error messages give addresses.
std::string hexText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

class RecompiledSystem : public ::testing::Test {
 protected:
  R5900Context& ctx() { return harness.context(); }
  uint32_t address(const char* function) const { return harness.symbolAddress(function); }

  // Clears the exception state first: with EXL set a new exception would
  // keep the old EPC.
  void run(const char* function, uint64_t a0 = 0, uint64_t a1 = 0) {
    // Only the low halves of v0, a0 and a1 are written below; a test that needs an upper half sets
    // it before calling, and it survives.
    ctx().cop0Status &= ~kStatusExl;
    ctx().cop0Cause = 0;
    ctx().cop0Epc = 0;
    ctx().r[2].u64[0] = kSentinel;
    ctx().r[4].u64[0] = a0;
    ctx().r[5].u64[0] = a1;
    harness.call(address(function));
  }

  // Returns the message of a std::runtime_error. Any other exception type passes through and fails
  // the test, and a run without an error gives a text that matches none of the expected messages.
  std::string failureOf(const char* function) {
    try {
      run(function);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "(no error)";
  }

  GuestProgramHarness harness{GUEST_ELF};
};

// The sums show which width counts. sys_add looks at the low 32 bits: 0xFFFFFFFF + 1 is -1 + 1 = 0
// without overflow, while 0x80000000 + 0xFFFFFFFF leaves the signed range and raises code 12.
// sys_tge compares as signed, so -1 against 0 does not trap.
TEST_F(RecompiledSystem, ExceptionsReachCop0WithTheirCodeEpcAndBranchDelayBit) {
  const struct {
    const char* function;
    uint64_t a0;
    uint64_t a1;
    uint32_t code;       // 0: no exception
    // When set, EPC must name the branch instead of the raising word, and Cause must carry the
    // delay-slot bit.
    bool inDelaySlot;
    uint64_t v0;
  } cases[] = {
      {"sys_break", 0, 0, 9, false, kSentinel},
      {"sys_break_in_delay_slot", 0, 0, 9, true, kSentinel},
      {"sys_tge", 5, 5, 13, false, kSentinel},
      {"sys_tge", 0xFFFFFFFFFFFFFFFFULL, 0, 0, false, kSentinel},
      {"sys_tlti", 0, 0, 13, false, kSentinel},
      {"sys_tlti", 1, 0, 0, false, kSentinel},
      {"sys_add", 0x7FFFFFFF, 1, 12, false, kSentinel},
      {"sys_add", 0xFFFFFFFF7FFFFFFFULL, 0, 0, false, 0x7FFFFFFF},
      {"sys_add", 0xFFFFFFFF, 1, 0, false, 0},
      {"sys_add", 0x80000000, 0xFFFFFFFF, 12, false, kSentinel},
      {"sys_add_in_delay_slot", 0x7FFFFFFF, 1, 12, true, kSentinel},
      {"sys_dadd", 0x7FFFFFFFFFFFFFFFULL, 1, 12, false, kSentinel},
      {"sys_dadd", 0x7FFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL, 0, false, 0x7FFFFFFFFFFFFFFEULL},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.function) + " a0=" + hexText(static_cast<uint32_t>(entry.a0)));
    run(entry.function, entry.a0, entry.a1);
    EXPECT_EQ(ctx().r[2].u64[0], entry.v0);
    EXPECT_EQ(ctx().pc, GuestProgramHarness::kReturnSentinel) << "the function goes on after the exception";
    // Rows without an exception end here, since EPC and Cause hold nothing to compare.
    if (entry.code == 0) {
      EXPECT_EQ(ctx().cop0Status & kStatusExl, 0u);
      continue;
    }
    EXPECT_EQ(exceptionCode(ctx()), entry.code);
    EXPECT_NE(ctx().cop0Status & kStatusExl, 0u);
    // The raising word, or in a delay slot its branch, is each function's first word.
    EXPECT_EQ(ctx().cop0Epc, address(entry.function));
    EXPECT_EQ((ctx().cop0Cause & kCauseBd) != 0, entry.inDelaySlot);
    EXPECT_EQ(ctx().inDelaySlot, 0) << "the delay-slot flag is cleared after the call";
  }
}

TEST_F(RecompiledSystem, SyscallGoesOnAfterTheCallAndItsResumeEntrySkipsIt) {
  run("sys_syscall");
  EXPECT_EQ(ctx().r[2].u64[0], 1u) << "the unknown call answers 0, then the next instruction adds 1";
  EXPECT_EQ(ctx().r[3].u64[0], 0x7Eu);

  // The dispatcher resumes a thread that blocked in the call at the word after it.
  ctx().r[2].u64[0] = 41;
  ctx().r[3].u64[0] = 0;
  // Goes around run(), which would replace the 41 placed in v0. Entering at the resume point adds
  // 1 to it, as after the real call.
  harness.call(address("sys_syscall") + 8);
  EXPECT_EQ(ctx().r[2].u64[0], 42u);
  EXPECT_EQ(ctx().r[3].u64[0], 0u) << "nothing before the resume point ran";
  EXPECT_TRUE(harness.runtime().hasGuestFunction(address("sys_syscall") + 8));
}

TEST_F(RecompiledSystem, SyscallInADelaySlotIsRefused) {
  EXPECT_NE(failureOf("sys_syscall_in_delay_slot").find("syscall inside a branch delay slot"), std::string::npos);
}

// The message and PC must both name the offending word. The first opcode is the top six bits of
// the raw word: 0x4C4C554E >> 26 = 0x13.
TEST_F(RecompiledSystem, UnhandledWordsStopGuestExecutionWithTheirMessage) {
  EXPECT_EQ(failureOf("sys_unhandled_word"),
            "Unhandled opcode: 0x13 at " + hexText(address("sys_unhandled_word")) + " raw=0x4C4C554E");
  EXPECT_EQ(ctx().pc, address("sys_unhandled_word"));

  EXPECT_EQ(failureOf("sys_unhandled_after_work"),
            "Unhandled SPECIAL instruction: 0x1 at " + hexText(address("sys_unhandled_after_work") + 4) +
                " raw=0x00000001");
  // run() had put the sentinel in v0, so 7 can only come from the instruction before the unhandled
  // word.
  EXPECT_EQ(ctx().r[2].u64[0], 7u) << "the work before the word was done";
  EXPECT_EQ(ctx().pc, address("sys_unhandled_after_work") + 4);
}

TEST_F(RecompiledSystem, VcallmsrRunsTheVu0ProgramAtCmsar0AndReturnsItsRegisters) {
  // Each pair takes eight bytes, so the four pairs start at bytes 0, 8, 16 and 24. If execution
  // wrongly began at byte 0, it would meet the E bit there.
  VuMicroProgram program;
  program.pair("NOP[E]", "IADDIU VI1, VI0, 99")  // byte 0: must not run
      .pair("ADD.xyzw VF3, VF1, VF2", "IADDIU VI1, VI0, 5")
      .pair("NOP[E]")
      .pair("NOP");
  PS2Memory& memory = harness.runtime().memory;
  program.writeTo(memory.vu0Micro(), 0x1000);
  // The program was written straight into micro memory, so the test advances the generation
  // counter itself.
  memory.vu0MicroGeneration.fetch_add(1);
  for (uint32_t lane = 0; lane < 4; ++lane) {
    ctx().vf[1].u32[lane] = std::bit_cast<uint32_t>(1.0f + lane);
    ctx().vf[2].u32[lane] = std::bit_cast<uint32_t>(0.5f);
  }
  // The start address counts pairs and wraps in the 4 KB memory: 0x0201 x 8 = 0x1008, which
  // becomes byte 8, the second pair.
  ctx().vu0Cmsar0 = 0x0201;
  // The low three bits start set so that clearing them is visible, while the upper byte must
  // survive the run.
  ctx().vpuStat = 0xFF07;
  run("vu_micro_call");
  for (uint32_t lane = 0; lane < 4; ++lane) {
    // Exact comparison is sound because 1.5 to 4.5 in steps of 1 are exactly representable.
    EXPECT_EQ(std::bit_cast<float>(ctx().vf[3].u32[lane]), 1.5f + lane) << "lane " << lane;
  }
  EXPECT_EQ(ctx().vi[1], 5u);
  EXPECT_EQ(ctx().vu0MicroStart, 32u) << "the pair after the E bit's delay slot";
  EXPECT_EQ(ctx().vu0Tpc, 32u);
  EXPECT_EQ(ctx().vpuStat, 0xFF00u) << "the run is over and stopped on no D or T bit";
  EXPECT_EQ(ctx().vf[0].u32[3], std::bit_cast<uint32_t>(1.0f));
  EXPECT_EQ(ctx().pc, GuestProgramHarness::kReturnSentinel);
}

TEST_F(RecompiledSystem, Cop0MovesAndExceptionReturn) {
  // Bit 31 is set on purpose: the value read back into v0 must be sign-extended to 64 bits.
  run("sys_cop0_round_trip", 0x80001234);
  EXPECT_EQ(ctx().cop0Epc, 0x80001234u);
  EXPECT_EQ(ctx().r[2].u64[0], 0xFFFFFFFF80001234ULL);

  // A nonzero word here and EXL set below let the test see that ERET clears both.
  ctx().exceptionReturnWord[0] = 0xDEAD;
  harness.context().cop0Status |= kStatusExl;
  ctx().r[4].u64[0] = address("sys_eret_target");
  ctx().r[2].u64[0] = 0;
  // run() would clear EXL again before the call, so the harness is used directly.
  harness.call(address("sys_eret"));
  EXPECT_EQ(ctx().r[2].u64[0], 2u) << "ERET continued at EPC, not after itself";
  EXPECT_EQ(ctx().cop0Status & kStatusExl, 0u);
  EXPECT_EQ(ctx().exceptionReturnWord[0], 0u);
}

TEST_F(RecompiledSystem, Vu0ControlRegistersFollowTheirWidthsAndMasks) {
  // A nonzero VI0 makes an ignored write distinguishable from a write of zero.
  ctx().vi[0] = 0x1234;
  ctx().vi[1] = 0x8000;
  ctx().vu0Mac = 0x80000000u;
  ctx().vu0Tpc = 0x7F8;
  // Each row shows a width or a mask: vu_status keeps 16 bits, vu_clip 24, and vu_fbrst only
  // 0xC0C. VI1 is zero-extended from 0x8000, whereas MAC, a full word, is sign-extended. TPC holds
  // a byte address but reads as a pair index: 0x7F8 / 8 = 0xFF.
  const struct {
    const char* function;
    uint64_t a0;
    uint64_t v0;
  } cases[] = {
      {"vu_fbrst", 0xFFFFFFFF, 0xC0C},
      {"vu_vi0", 0xFFFF, 0x1234},
      {"vu_r", 0x3F800001, 0x3F800001},
      {"vu_r", 0xBF800000, 0xFFFFFFFFBF800000ULL},
      {"vu_status", 0x12345678, 0x5678},
      {"vu_clip", 0xFFFFFFFF, 0xFFFFFF},
      {"vu_read_vi1", 0, 0x8000},
      {"vu_read_mac", 0, 0xFFFFFFFF80000000ULL},
      {"vu_read_tpc", 0, 0xFF},
      {"vu_mac_is_read_only", 1, 0xFFFFFFFF80000000ULL},
  };
  for (const auto& entry : cases) {
    run(entry.function, entry.a0);
    EXPECT_EQ(ctx().r[2].u64[0], entry.v0) << entry.function;
  }
  EXPECT_EQ(ctx().vu0Fbrst, 0xC0Cu);
  EXPECT_EQ(ctx().vi[0], 0x1234);
  // The last value written by a vu_r row must stand in all four lanes.
  for (uint32_t lane : ctx().vu0R.u32) {
    EXPECT_EQ(lane, 0xBF800000u);
  }
}

TEST_F(RecompiledSystem, VectorRegistersMoveAllOfTheirBits) {
  uint8_t bytes[32];
  for (uint32_t i = 0; i < sizeof bytes; ++i) {
    // The bytes run from 0xA0 to 0xBF without repeating, so a shifted or reordered copy cannot
    // match.
    bytes[i] = static_cast<uint8_t>(0xA0 + i);
  }
  std::memcpy(harness.rdram() + kData, bytes, sizeof bytes);
  // Both addresses are off by four: the load must use kData, and the store kData + 0x100.
  run("vu_vector_memory", kData + 4, kData + 0x104);
  uint8_t loaded[16];
  std::memcpy(loaded, &ctx().vf[1], 16);
  EXPECT_EQ(std::memcmp(loaded, bytes, 16), 0) << "the load ignores the address's low four bits";
  EXPECT_EQ(std::memcmp(harness.rdram() + kData + 0x100, bytes, 16), 0) << "so does the store";
  EXPECT_EQ(std::memcmp(&ctx().r[2], loaded, 16), 0);

  // Set before run(), which writes only the low half of a0.
  ctx().r[4].u64[1] = 0x0123456789ABCDEFULL;
  run("vu_register_moves", 0xFEDCBA9876543210ULL);
  EXPECT_EQ(ctx().vf[2].u64[0], 0xFEDCBA9876543210ULL);
  EXPECT_EQ(ctx().vf[2].u64[1], 0x0123456789ABCDEFULL);
  EXPECT_EQ(ctx().r[2].u64[1], 0x0123456789ABCDEFULL);
}

struct Vector4 {
  float x, y, z, w;
};

// Lane order is x, y, z, w from lane 0 upwards.
GuestQuadword quadword(const Vector4& v) {
  GuestQuadword value;
  value.f32[0] = v.x;
  value.f32[1] = v.y;
  value.f32[2] = v.z;
  value.f32[3] = v.w;
  return value;
}

// In the broadcast forms one component of ft serves each lane written: vu_vaddw_all adds w = 40 to
// give 41 to 44, and vu_vsuby_xz gives 1 - 20 = -19 and 3 - 20 = -17, leaving y and w at -1.
TEST_F(RecompiledSystem, VectorArithmeticWritesOnlyItsDestLanes) {
  constexpr float kMax = std::numeric_limits<float>::max();
  const Vector4 fs{1, 2, 3, 4};
  const Vector4 ft{10, 20, 30, 40};
  const struct {
    const char* function;
    Vector4 fs;
    Vector4 ft;
    Vector4 result;  // vf3 starts as all -1
  } cases[] = {
      {"vu_vadd_xyw", fs, ft, {11, 22, -1, 44}},
      {"vu_vsub_all", fs, ft, {-9, -18, -27, -36}},
      {"vu_vmul_z", fs, ft, {-1, -1, 90, -1}},
      {"vu_vaddw_all", fs, ft, {41, 42, 43, 44}},
      {"vu_vsuby_xz", fs, ft, {-19, -1, -17, -1}},
      {"vu_vmulx_all", fs, ft, {10, 20, 30, 40}},
      {"vu_vadd_to_vf0", fs, ft, {-1, -1, -1, -1}},
      {"vu_vnop", fs, ft, {-1, -1, -1, -1}},
  };
  // Saved before the loop, as one row names VF0 as the destination and must not change it.
  const GuestQuadword vf0 = ctx().vf[0];
  for (const auto& entry : cases) {
    // Refilled for each row, so a lane still at -1 shows that this instruction did not write it.
    ctx().vf[3] = quadword({-1, -1, -1, -1});
    ctx().r[4] = quadword(entry.fs);
    ctx().r[5] = quadword(entry.ft);
    // A direct call, because run() would replace the low halves of the vectors in a0 and a1.
    harness.call(address(entry.function));
    const GuestQuadword expected = quadword(entry.result);
    for (int lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(ctx().r[2].u32[lane], expected.u32[lane]) << entry.function << " lane " << lane;
    }
  }
  EXPECT_EQ(std::memcmp(&ctx().vf[0], &vf0, 16), 0) << "VF0 keeps its constant";

  // No infinities: an overflowing sum saturates to the largest magnitude.
  ctx().r[4] = quadword({kMax, -kMax, 0, 0});
  ctx().r[5] = quadword({kMax, -kMax, 0, 0});
  harness.call(address("vu_vadd_xyw"));
  // The limit is 0x7FFFFFFF, above the host's largest finite float 0x7F7FFFFF, so the result is
  // compared as bits; the negative sum keeps its sign.
  EXPECT_EQ(ctx().r[2].u32[0], 0x7FFFFFFFu);
  EXPECT_EQ(ctx().r[2].u32[1], 0xFFFFFFFFu);
}

}  // namespace
