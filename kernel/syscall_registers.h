#pragma once

#include <cstdint>

#include "kernel/r5900_context.h"

// Register numbers and result writes shared by the syscall handlers.
namespace syscall_registers {

inline constexpr int kV0 = 2;
inline constexpr int kV1 = 3;
inline constexpr int kA0 = 4;
inline constexpr int kGp = 28;
inline constexpr int kSp = 29;
inline constexpr int kRa = 31;

inline uint32_t low32(const R5900Context* ctx, int reg) { return ctx->r[reg].u32[0]; }

// A 32-bit result: sign-extended into bits 0-63, bits 64-127 zero.
inline void setReturn32(R5900Context* ctx, int32_t value) {
  ctx->r[kV0].s64[0] = value;
  ctx->r[kV0].u64[1] = 0;
}

}  // namespace syscall_registers
