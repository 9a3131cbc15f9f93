/*
 * Calls the host's replacements for guest functions directly, as if the guest had just jumped to
 * them: a case loads argument registers in an R5900Context, runs the hook, then reads back
 * registers and guest memory. contextReturningTo supplies the return address and a dirty v0, so a
 * hook that fails to return or to clear the register shows up. The last case checks instead which
 * hooks installGameProfile registers, counting from a baseline because the hook lists are shared.
 */
#include "host/game_hooks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "host/game_profile.h"
#include "host/setting_values.h"
#include "kernel/r5900_context.h"
#include "runtime/overlay_registry.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint32_t kCaller = 0x120000;

R5900Context contextReturningTo(uint32_t caller) {
  R5900Context ctx{};
  // Differs from the caller's address, so pc equals it afterwards only if the hook took it from
  // register 31, the return address.
  ctx.pc = 0x128000;
  ctx.r[31].u32[0] = caller;
  ctx.r[2].u64[1] = 0xFFFF;  // the upper half of v0 must be cleared
  return ctx;
}

TEST(SoftDoubleHooks, ConvertToUnsignedSaturatingAndReturn) {
  // 2^63 is the first value a signed 64-bit conversion cannot hold, yet it must come out exactly;
  // 2^64 is one past UINT64_MAX and saturates. NaN and negatives give 0, and 1.9 is cut to 1.
  const double twoTo63 = 9223372036854775808.0;
  const struct {
    double value;
    uint64_t expected;
  } cases[] = {{std::numeric_limits<double>::quiet_NaN(), 0},
               {-1.0, 0},
               {1.9, 1},
               {twoTo63, 0x8000000000000000ull},
               {twoTo63 * 2.0, UINT64_MAX},
               {std::numeric_limits<double>::infinity(), UINT64_MAX}};
  for (const auto& entry : cases) {
    R5900Context ctx = contextReturningTo(kCaller);
    // The double travels as raw bits in an integer register, whereas the float variant below takes
    // its argument in f12.
    ctx.r[4].u64[0] = std::bit_cast<uint64_t>(entry.value);
    softDoubleToUInt64Hook(nullptr, &ctx, nullptr);
    EXPECT_EQ(ctx.r[2].u64[0], entry.expected) << entry.value;
    EXPECT_EQ(ctx.r[2].u64[1], 0u);
    EXPECT_EQ(ctx.pc, kCaller);

    R5900Context single = contextReturningTo(kCaller);
    single.fpr[12] = std::bit_cast<uint32_t>(static_cast<float>(entry.value));
    softFloatToUInt64Hook(nullptr, &single, nullptr);
    EXPECT_EQ(single.r[2].u64[0], entry.expected) << entry.value;
  }
}

TEST(SoftDoubleHooks, AddAndSubtractTheArgumentDoubles) {
  R5900Context ctx = contextReturningTo(kCaller);
  ctx.r[4].u64[0] = std::bit_cast<uint64_t>(1.5);
  ctx.r[5].u64[0] = std::bit_cast<uint64_t>(0.25);
  softDoubleAddHook(nullptr, &ctx, nullptr);
  EXPECT_EQ(std::bit_cast<double>(ctx.r[2].u64[0]), 1.75);
  // Cleared so that the final pc check speaks for the subtraction; the arguments and register 31
  // are reused from the addition.
  ctx.pc = 0;
  softDoubleSubHook(nullptr, &ctx, nullptr);
  EXPECT_EQ(std::bit_cast<double>(ctx.r[2].u64[0]), 1.25);
  EXPECT_EQ(ctx.pc, kCaller);
}

TEST(AnalogStickAngleHook, ReportsAngleMagnitudeAndCentre) {
  constexpr uint32_t kAngle = 0x100000, kMagnitude = 0x100010;
  std::vector<uint8_t> rdram(0x2000000);
  // The rows fit angle = atan2(128 - p, q - 128): (255, 128) gives atan2(-127, 0) = -pi/2 and
  // (255, 255) gives -pi/4. The diagonal is longer than a straight full push, yet its magnitude is
  // 255 too. Near the centre v0 is 1 and both outputs are 0.
  const struct {
    uint8_t p, q;
    float angle;
    uint8_t magnitude;
    uint64_t v0;
  } cases[] = {{128, 128, 0.0f, 0, 1},
               {129, 128, 0.0f, 0, 1},  // within 0.015 of the centre
               {255, 128, static_cast<float>(-std::numbers::pi / 2), 255, 0},
               {255, 255, std::atan2(-127.0f, 127.0f), 255, 0}};
  for (const auto& entry : cases) {
    R5900Context ctx = contextReturningTo(kCaller);
    ctx.r[4].u32[0] = kAngle;
    ctx.r[5].u32[0] = kMagnitude;
    ctx.r[6].u64[0] = 0xFF00 | entry.p;  // only the low byte counts
    ctx.r[7].u64[0] = entry.q;
    // A stale value, so the centre rows pass only if the hook really writes the 0.
    rdram[kMagnitude] = 99;
    analogStickAngleHook(rdram.data(), &ctx, nullptr);
    float angle;
    std::memcpy(&angle, rdram.data() + kAngle, 4);
    EXPECT_FLOAT_EQ(angle, entry.angle);
    EXPECT_EQ(rdram[kMagnitude], entry.magnitude);
    EXPECT_EQ(ctx.r[2].u64[0], entry.v0);
    EXPECT_EQ(ctx.pc, kCaller);
  }
}

TEST(IopHeapFreeHook, FreesABlockOnceAndReturnsToTheCaller) {
  auto runtime = std::make_unique<PS2Runtime>();
  const uint32_t block = runtime->allocIopHeap(64, 16);
  ASSERT_NE(block, 0u);
  // Row order matters: the second relies on the first having freed the block. The last row's block
  // is allocated while the table is built, before the loop frees anything, so the null runtime is
  // what makes that call fail.
  const struct {
    uint32_t address;
    PS2Runtime* runtime;
    int64_t v0;
  } cases[] = {{block, runtime.get(), 0},
               {block, runtime.get(), -1},  // already freed
               {block + 0x1000, runtime.get(), -1},  // never allocated
               {runtime->allocIopHeap(16, 16), nullptr, -1}};
  for (const auto& entry : cases) {
    R5900Context ctx = contextReturningTo(kCaller);
    ctx.r[4].u32[0] = entry.address;
    iopHeapFreeHook(nullptr, &ctx, entry.runtime);
    EXPECT_EQ(ctx.r[2].s64[0], entry.v0) << std::hex << entry.address;
    EXPECT_EQ(ctx.r[2].u64[1], 0u);
    EXPECT_EQ(ctx.pc, kCaller);
  }
}

float f13Seen = 0.0f;
void fakeProjection(uint8_t*, R5900Context* ctx, PS2Runtime*) { f13Seen = std::bit_cast<float>(ctx->fpr[13]); }

TEST(ProjectionAspectHook, WidensOnWideDisplaysEvenWithTheHudCorrectionOff) {
  constexpr uint32_t kHorizontal = 0x100000, kVertical = 0x100004;
  activeGameProfile() = GameProfile{};
  activeGameProfile().projectionFunction = fakeProjection;
  std::vector<uint8_t> rdram(0x2000000);
  auto runtime = std::make_unique<PS2Runtime>();
  runtime->inGame = 1;
  runtime->hudAspect4x3 = 0;
  // 16:9 is 4/3 as wide as 4:3, so wide turns f13 from 2.0 into 1.5 and horizontal from 3.0 into
  // 2.25, both times 3/4, and vertical from 3.0 into 4.0. The fake writes no memory, so the last
  // two changes come from the hook itself.
  for (const bool wide : {true, false}) {
    runtime->aspectMode = wide ? kAspect16x9 : kAspect4x3;
    const float start = 3.0f;
    std::memcpy(rdram.data() + kHorizontal, &start, 4);
    std::memcpy(rdram.data() + kVertical, &start, 4);
    R5900Context ctx{};
    ctx.r[5].u32[0] = kHorizontal;
    ctx.r[6].u32[0] = kVertical;
    ctx.fpr[13] = std::bit_cast<uint32_t>(2.0f);
    projectionAspectHook(rdram.data(), &ctx, runtime.get());
    float horizontal, vertical;
    std::memcpy(&horizontal, rdram.data() + kHorizontal, 4);
    std::memcpy(&vertical, rdram.data() + kVertical, 4);
    EXPECT_EQ(f13Seen, wide ? 1.5f : 2.0f);
    EXPECT_EQ(horizontal, wide ? 2.25f : 3.0f);
    EXPECT_EQ(vertical, wide ? 4.0f : 3.0f);
  }
}

void noGuestCode(uint8_t*, R5900Context*, PS2Runtime*) {}

TEST(InstallGameProfile, RegistersOverridesOnlyWhereTheyAreSet) {
  GameProfile profile;
  profile.projectionPc = 0x1021D0;  // without its function: no override
  profile.softDoubleAddPc = 0x128930;
  profile.elementDrawStart = 0x15B700;
  profile.elementDrawEnd = 0x15A510;  // start not below end: no range hook
  // Set on purpose, leaving the reversed addresses as the reason for no range hook.
  profile.elementDrawFunction = noGuestCode;
  const size_t overridesBefore = functionOverrides().size();
  const size_t rangesBefore = rangeFunctionHooks().size();
  installGameProfile(profile);
  // Fatal on a mismatch, because back() on an empty list is undefined.
  ASSERT_EQ(functionOverrides().size(), overridesBefore + 1);
  EXPECT_EQ(functionOverrides().back().guestPc, 0x128930u);
  EXPECT_EQ(functionOverrides().back().function, &softDoubleAddHook);
  EXPECT_EQ(rangeFunctionHooks().size(), rangesBefore);
}

}  // namespace
