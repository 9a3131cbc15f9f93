/*
 * Stands in for guest routines by doing their work on the host. Most hooks take their arguments
 * from the guest registers, compute with host arithmetic and finish through returnValue, which
 * moves pc to the return address so that the guest body is skipped. iopHeapFreeHook hands the work
 * to a stub and then returns the same way. projectionAspectHook instead wraps the game's own
 * function, changing one argument before the call and two results in guest memory after it.
 */
#include "host/game_hooks.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/guest_address_map.h"
#include "host/display_switches.h"
#include "host/game_profile.h"
#include "host/guest_words.h"
#include "kernel/r5900_context.h"
#include "runtime/ps2_runtime.h"
#include "stubs/ps2_stubs.h"

namespace {

constexpr uint32_t kRegisterV0 = 2;
constexpr uint32_t kRegisterA0 = 4;
constexpr uint32_t kRegisterA1 = 5;
constexpr uint32_t kRegisterA2 = 6;
constexpr uint32_t kRegisterA3 = 7;
constexpr uint32_t kRegisterRa = 31;

// The guest passes a software double as raw bits in the low half of a register, so the bits are
// reinterpreted and not converted.
double doubleIn(const R5900Context* ctx, uint32_t reg) { return std::bit_cast<double>(ctx->r[reg].u64[0]); }

void returnValue(R5900Context* ctx, uint64_t value) {
  ctx->r[kRegisterV0].u64[0] = value;
  ctx->r[kRegisterV0].u64[1] = 0;
  ctx->pc = getGprLow32(ctx, kRegisterRa);
}

// Range checks come before the casts, because casting an out-of-range double is undefined in C++.
// NaN and -1.0 give 0, 2^64 and above give UINT64_MAX, and 2^63 + 2048 is cast as 2048 with 2^63
// added back.
uint64_t toUInt64Saturating(double value) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (std::isnan(value) || value < 0.0) return 0;
  if (value >= 2.0 * kTwoTo63) return UINT64_MAX;
  if (value >= kTwoTo63) return static_cast<uint64_t>(value - kTwoTo63) + (uint64_t{1} << 63);
  return static_cast<uint64_t>(value);
}

// A guest f32 read or written through the runtime where the address is not
// plain main RAM.
struct ProjectionValue {
  uint8_t* rdram;
  R5900Context* ctx;
  PS2Runtime* runtime;

  void scale(uint32_t address, float factor, bool divide) const {
    if (address == 0) return;
    if (isSlowPathAddress(address)) {
      const float value = std::bit_cast<float>(runtime->load32(rdram, ctx, address));
      runtime->store32(rdram, ctx, address, std::bit_cast<uint32_t>(divide ? value / factor : value * factor));
      return;
    }
    // If the address cannot be read, nothing is written.
    if (const auto value = guest_words::read<float>(rdram, address)) {
      guest_words::write(rdram, address, divide ? *value / factor : *value * factor);
    }
  }
};

}  // namespace

void softDoubleAddHook(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  if (ctx == nullptr) return;
  returnValue(ctx, std::bit_cast<uint64_t>(doubleIn(ctx, kRegisterA0) + doubleIn(ctx, kRegisterA1)));
}

void softDoubleSubHook(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  if (ctx == nullptr) return;
  returnValue(ctx, std::bit_cast<uint64_t>(doubleIn(ctx, kRegisterA0) - doubleIn(ctx, kRegisterA1)));
}

void softDoubleToUInt64Hook(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  if (ctx == nullptr) return;
  returnValue(ctx, toUInt64Saturating(doubleIn(ctx, kRegisterA0)));
}

void softFloatToUInt64Hook(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  if (ctx == nullptr) return;
  // The register holds raw f32 bits; widening them to double is exact, so both conversions share
  // one set of limits.
  returnValue(ctx, toUInt64Saturating(std::bit_cast<float>(ctx->fpr[12])));
}

void analogStickAngleHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  if (ctx == nullptr) return;
  const int p = ctx->r[kRegisterA2].u8[0];
  const int q = ctx->r[kRegisterA3].u8[0];
  const int u = p - 128;
  const int w = q - 128;
  constexpr float kPerStep = 0.007874016f;  // 1 / 127
  const float du = static_cast<float>(u) * kPerStep;
  const float dw = static_cast<float>(w) * kPerStep;
  const float m = std::sqrt(du * du + dw * dw);
  float angle = 0.0f;
  uint8_t magnitude = 0;
  uint64_t result = 1;
  // The dead zone. Bytes 130 and 128 give m of about 0.0157, just past it, but level then rounds
  // to 0 and the stick still counts as centred.
  if (m > 0.015f && !(p == 128 && q == 128)) {
    // Stretches what lies beyond the dead zone back to 0..1. Bytes 255 and 128 give m = 1 and
    // magnitude 255; corners exceed 1 and are clamped.
    const float r = std::clamp((m - 0.015f) * 1.0152284f, 0.0f, 1.0f);
    const float level = std::round(r * 255.0f);
    if (level > 0.0f) {
      angle = std::atan2(static_cast<float>(-u), static_cast<float>(w));
      magnitude = static_cast<uint8_t>(std::min(level, 255.0f));
      result = 0;
    }
  }
  if (rdram != nullptr) {
    const uint32_t angleAddress = getGprLow32(ctx, kRegisterA0);
    const uint32_t magnitudeAddress = getGprLow32(ctx, kRegisterA1);
    // Both outputs are written for a centred stick too, as zeros: an f32 at a0 and a single byte
    // at a1.
    guest_words::write(rdram, angleAddress, angle);
    guest_words::write(rdram, magnitudeAddress, magnitude);
  }
  returnValue(ctx, result);
}

void iopHeapFreeHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (ctx == nullptr) return;
  ps2_stubs::sceSifFreeIopHeap(rdram, ctx, runtime);
  ctx->pc = getGprLow32(ctx, kRegisterRa);
}

void projectionAspectHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const GuestFunction projection = activeGameProfile().projectionFunction;
  if (projection == nullptr) return;
  const float s = runtime != nullptr ? hudAspectScale(*runtime) : 1.0f;
  if (runtime == nullptr || ctx == nullptr || s >= 0.999f || s <= 0.1f) return projection(rdram, ctx, runtime);
  // Both pointers are read before the call, since the guest function may overwrite a1 and a2.
  const uint32_t horizontal = getGprLow32(ctx, kRegisterA1);
  const uint32_t vertical = getGprLow32(ctx, kRegisterA2);
  ctx->fpr[13] = std::bit_cast<uint32_t>(std::bit_cast<float>(ctx->fpr[13]) * s);
  projection(rdram, ctx, runtime);
  if (rdram == nullptr) return;
  const ProjectionValue values{rdram, ctx, runtime};
  // With s = 0.75 the horizontal result is multiplied by 0.75 and the vertical one divided by
  // 0.75.
  values.scale(horizontal, s, false);
  values.scale(vertical, s, true);
}
