#pragma once
// How a replacement reads its guest arguments and writes its guest result.
// Integer arguments are the low words of a0-a3 and t0-t3; 64-bit and
// soft-float double arguments fill bytes 0-7 of one register; single floats
// come from f12 upwards.

#include <cstdint>
#include <cstring>

#include "kernel/r5900_context.h"

namespace ps2_stubs {

inline constexpr uint32_t kRegV0 = 2;
inline constexpr uint32_t kRegV1 = 3;
inline constexpr uint32_t kRegA0 = 4;
inline constexpr uint32_t kRegSp = 29;
inline constexpr uint32_t kRegRa = 31;
inline constexpr uint32_t kRegisterArgumentCount = 8;

// Argument `index` (0 = a0 ... 7 = t3), unsigned.
inline uint32_t argU32(const R5900Context* ctx, uint32_t index) { return ctx->r[kRegA0 + index].u32[0]; }
inline int32_t argS32(const R5900Context* ctx, uint32_t index) { return ctx->r[kRegA0 + index].s32[0]; }
inline uint64_t argU64(const R5900Context* ctx, uint32_t index) { return ctx->r[kRegA0 + index].u64[0]; }

inline double argDouble(const R5900Context* ctx, uint32_t index) {
  double value;
  const uint64_t bits = argU64(ctx, index);
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Single-precision argument `index` (0 = f12).
inline float argFloat(const R5900Context* ctx, uint32_t index) {
  float value;
  std::memcpy(&value, &ctx->fpr[12 + index], sizeof(value));
  return value;
}

// A 32-bit result: sign-extended into bytes 0-7 of v0, bytes 8-15 zero.
inline void setResultS32(R5900Context* ctx, int32_t value) {
  ctx->r[kRegV0].s64[0] = value;
  ctx->r[kRegV0].u64[1] = 0;
}
// Guest addresses and unsigned counts take the same sign-extended form.
inline void setResultU32(R5900Context* ctx, uint32_t value) { setResultS32(ctx, static_cast<int32_t>(value)); }

// memcpy and friends return their first argument: all 16 bytes of a0.
inline void setResultFirstArg(R5900Context* ctx) { ctx->r[kRegV0] = ctx->r[kRegA0]; }

// A 64-bit result: the value in v0, its high word zero-extended in v1.
inline void setResultU64(R5900Context* ctx, uint64_t value) {
  ctx->r[kRegV0].u64[0] = value;
  ctx->r[kRegV0].u64[1] = 0;
  ctx->r[kRegV1].u64[0] = value >> 32;
  ctx->r[kRegV1].u64[1] = 0;
}

// A soft-float double result: bytes 0-7 of v0 only.
inline void setResultDouble(R5900Context* ctx, double value) {
  std::memcpy(&ctx->r[kRegV0].u64[0], &value, sizeof(value));
}

inline void setResultFloat(R5900Context* ctx, float value) { std::memcpy(&ctx->fpr[0], &value, sizeof(value)); }

}  // namespace ps2_stubs
