#pragma once
// The one header that generated guest code includes: the context layout, the
// runtime's calling contract, and the inline forms of guest memory accesses,
// integer and floating-point helpers that the generated statements call.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "kernel/r5900_context.h"
#include "runtime/guest_address_map.h"
#include "runtime/guest_code_routines.h"
#include "runtime/guest_function.h"
#include "runtime/ps2_float.h"
#include "runtime/ps2_runtime.h"

namespace guest_code {

inline constexpr uint32_t kBackwardBranchCycles = 32;
inline constexpr uint32_t kStatusInterruptEnable = 0x10000u;
inline constexpr uint32_t kFpuConditionBit = 0x800000u;
inline constexpr uint32_t kFpuDivideByZeroBit = 0x100000u;
inline constexpr uint32_t kFpuImplementation = 0x2E30u;
inline constexpr uint32_t kIntegerOverflow = 12;

// Executed guest instructions, counted only by code generated for
// measurement (the generator's instruction-count option).
inline uint64_t executedGuestInstructions = 0;

// --- Registers ---------------------------------------------------------------

inline int64_t signExtend32(uint32_t value) { return static_cast<int32_t>(value); }

// A load's result into the low 64 bits; register 0 is never written.
inline void setGpr64(R5900Context* ctx, uint32_t reg, uint64_t value) {
  if (reg != 0) {
    ctx->r[reg].u64[0] = value;
  }
}

inline uint32_t floatBits(float value) { return std::bit_cast<uint32_t>(value); }
inline float bitsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
inline float fpr(const R5900Context* ctx, uint32_t reg) { return bitsFloat(ctx->fpr[reg]); }

// --- Guest memory ------------------------------------------------------------
// Slow-path addresses go to the runtime's accessors unmasked; everything else
// is main RAM under the 32 MiB mask, byte-wrapped at the very end of RAM.

template <typename T>
inline T readRam(const uint8_t* rdram, uint32_t offset) {
  T value;
  std::memcpy(&value, rdram + offset, sizeof(T));
  return value;
}

template <typename T>
inline void writeRam(uint8_t* rdram, uint32_t offset, const T& value) {
  std::memcpy(rdram + offset, &value, sizeof(T));
}

inline uint8_t readGuest8(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address) {
  if (isSlowPathAddress(address)) [[unlikely]] {
    return runtime->load8(rdram, ctx, address);
  }
  return rdram[address & guest_ram::kRamMask];
}

inline uint16_t readGuest16(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address) {
  if (isSlowPathAddress(address)) [[unlikely]] {
    return runtime->load16(rdram, ctx, address);
  }
  const uint32_t offset = address & guest_ram::kRamMask;
  if (isRamRangeInBounds(offset, 2)) [[likely]] {
    return readRam<uint16_t>(rdram, offset);
  }
  return readRamU16Wrapped(rdram, offset);
}

inline uint32_t readGuest32(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address) {
  if (isSlowPathAddress(address)) [[unlikely]] {
    return runtime->load32(rdram, ctx, address);
  }
  const uint32_t offset = address & guest_ram::kRamMask;
  if (isRamRangeInBounds(offset, 4)) [[likely]] {
    return readRam<uint32_t>(rdram, offset);
  }
  return readRamU32Wrapped(rdram, offset);
}

inline uint64_t readGuest64(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address) {
  if (isSlowPathAddress(address)) [[unlikely]] {
    return runtime->load64(rdram, ctx, address);
  }
  const uint32_t offset = address & guest_ram::kRamMask;
  if (isRamRangeInBounds(offset, 8)) [[likely]] {
    return readRam<uint64_t>(rdram, offset);
  }
  return readRamU64Wrapped(rdram, offset);
}

inline GuestQuadword readGuest128(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address) {
  if (isSlowPathAddress(address)) [[unlikely]] {
    return runtime->load128(rdram, ctx, address);
  }
  const uint32_t offset = address & guest_ram::kRamMask;
  if (isRamRangeInBounds(offset, 16)) [[likely]] {
    return readRam<GuestQuadword>(rdram, offset);
  }
  return readRamU128Wrapped(rdram, offset);
}

inline void writeGuest8(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address, uint8_t value) {
  if (isSlowPathAddress(address)) [[unlikely]] {
    runtime->store8(rdram, ctx, address, value);
    return;
  }
  rdram[address & guest_ram::kRamMask] = value;
}

inline void writeGuest16(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address, uint16_t value) {
  if (isSlowPathAddress(address)) [[unlikely]] {
    runtime->store16(rdram, ctx, address, value);
    return;
  }
  const uint32_t offset = address & guest_ram::kRamMask;
  if (isRamRangeInBounds(offset, 2)) [[likely]] {
    writeRam(rdram, offset, value);
  } else {
    writeRamU16Wrapped(rdram, offset, value);
  }
}

inline void writeGuest32(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address, uint32_t value) {
  if (isSlowPathAddress(address)) [[unlikely]] {
    runtime->store32(rdram, ctx, address, value);
    return;
  }
  const uint32_t offset = address & guest_ram::kRamMask;
  if (isRamRangeInBounds(offset, 4)) [[likely]] {
    writeRam(rdram, offset, value);
  } else {
    writeRamU32Wrapped(rdram, offset, value);
  }
}

inline void writeGuest64(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address, uint64_t value) {
  if (isSlowPathAddress(address)) [[unlikely]] {
    runtime->store64(rdram, ctx, address, value);
    return;
  }
  const uint32_t offset = address & guest_ram::kRamMask;
  if (isRamRangeInBounds(offset, 8)) [[likely]] {
    writeRam(rdram, offset, value);
  } else {
    writeRamU64Wrapped(rdram, offset, value);
  }
}

inline void writeGuest128(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address,
                          const GuestQuadword& value) {
  if (isSlowPathAddress(address)) [[unlikely]] {
    runtime->store128(rdram, ctx, address, value);
    return;
  }
  const uint32_t offset = address & guest_ram::kRamMask;
  if (isRamRangeInBounds(offset, 16)) [[likely]] {
    writeRam(rdram, offset, value);
  } else {
    writeRamU128Wrapped(rdram, offset, value);
  }
}

// LQ and SQ ignore the low four address bits, as the R5900 does.
inline void loadQuadword(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address, uint32_t rt) {
  const GuestQuadword value = readGuest128(rdram, ctx, runtime, address & ~0xFu);
  if (rt != 0) {
    ctx->r[rt] = value;
  }
}

inline void storeQuadword(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address,
                          const GuestQuadword& value) {
  writeGuest128(rdram, ctx, runtime, address & ~0xFu, value);
}

// Unaligned word and doubleword forms: k is the byte offset inside the
// aligned unit, which is read (and for stores written back) whole.
inline void loadWordLeft(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address, uint32_t rt) {
  const uint32_t word = readGuest32(rdram, ctx, runtime, address & ~3u);
  const uint32_t shift = (3 - (address & 3)) * 8;
  const uint32_t keep = shift == 0 ? 0 : (1u << shift) - 1;
  const uint32_t old = rt == 0 ? 0 : ctx->r[rt].u32[0];
  setGpr64(ctx, rt, static_cast<uint64_t>(signExtend32((word << shift) | (old & keep))));
}

inline void loadWordRight(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address, uint32_t rt) {
  const uint32_t word = readGuest32(rdram, ctx, runtime, address & ~3u);
  const uint32_t k = address & 3;
  if (rt == 0) {
    return;
  }
  if (k == 0) {
    ctx->r[rt].s64[0] = signExtend32(word);
    return;
  }
  const uint32_t shift = k * 8;
  const uint32_t keep = 0xFFFFFFFFu << (32 - shift);
  ctx->r[rt].u32[0] = (word >> shift) | (ctx->r[rt].u32[0] & keep);
}

inline void storeWordLeft(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address, uint32_t value) {
  const uint32_t aligned = address & ~3u;
  const uint32_t word = readGuest32(rdram, ctx, runtime, aligned);
  const uint32_t shift = (3 - (address & 3)) * 8;
  const uint32_t mask = 0xFFFFFFFFu >> shift;
  writeGuest32(rdram, ctx, runtime, aligned, (word & ~mask) | ((value >> shift) & mask));
}

inline void storeWordRight(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address, uint32_t value) {
  const uint32_t aligned = address & ~3u;
  const uint32_t word = readGuest32(rdram, ctx, runtime, aligned);
  const uint32_t shift = (address & 3) * 8;
  const uint32_t mask = 0xFFFFFFFFu << shift;
  writeGuest32(rdram, ctx, runtime, aligned, (word & ~mask) | ((value << shift) & mask));
}

inline void loadDoublewordLeft(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address,
                               uint32_t rt) {
  const uint64_t doubleword = readGuest64(rdram, ctx, runtime, address & ~7u);
  const uint32_t shift = (7 - (address & 7)) * 8;
  const uint64_t keep = shift == 0 ? 0 : (uint64_t{1} << shift) - 1;
  const uint64_t old = rt == 0 ? 0 : ctx->r[rt].u64[0];
  setGpr64(ctx, rt, (doubleword << shift) | (old & keep));
}

inline void loadDoublewordRight(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address,
                                uint32_t rt) {
  const uint64_t doubleword = readGuest64(rdram, ctx, runtime, address & ~7u);
  const uint32_t shift = (address & 7) * 8;
  const uint64_t keep = shift == 0 ? 0 : ~uint64_t{0} << (64 - shift);
  const uint64_t old = rt == 0 ? 0 : ctx->r[rt].u64[0];
  setGpr64(ctx, rt, (doubleword >> shift) | (old & keep));
}

inline void storeDoublewordLeft(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address,
                                uint64_t value) {
  const uint32_t aligned = address & ~7u;
  const uint64_t doubleword = readGuest64(rdram, ctx, runtime, aligned);
  const uint32_t shift = (7 - (address & 7)) * 8;
  const uint64_t mask = ~uint64_t{0} >> shift;
  writeGuest64(rdram, ctx, runtime, aligned, (doubleword & ~mask) | ((value >> shift) & mask));
}

inline void storeDoublewordRight(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t address,
                                 uint64_t value) {
  const uint32_t aligned = address & ~7u;
  const uint64_t doubleword = readGuest64(rdram, ctx, runtime, aligned);
  const uint32_t shift = (address & 7) * 8;
  const uint64_t mask = ~uint64_t{0} << shift;
  writeGuest64(rdram, ctx, runtime, aligned, (doubleword & ~mask) | ((value << shift) & mask));
}

// --- Integer arithmetic ------------------------------------------------------

// The trapping additions leave the destination unchanged on overflow.
inline void addTrapping32(R5900Context* ctx, PS2Runtime* runtime, uint32_t rd, uint32_t a, uint32_t b) {
  const int64_t sum = signExtend32(a) + signExtend32(b);
  if (sum != static_cast<int32_t>(sum)) {
    runtime->signalException(ctx, kIntegerOverflow);
    return;
  }
  setGpr64(ctx, rd, static_cast<uint64_t>(sum));
}

inline void subtractTrapping32(R5900Context* ctx, PS2Runtime* runtime, uint32_t rd, uint32_t a, uint32_t b) {
  const int64_t difference = signExtend32(a) - signExtend32(b);
  if (difference != static_cast<int32_t>(difference)) {
    runtime->signalException(ctx, kIntegerOverflow);
    return;
  }
  setGpr64(ctx, rd, static_cast<uint64_t>(difference));
}

inline void addTrapping64(R5900Context* ctx, PS2Runtime* runtime, uint32_t rd, uint64_t a, uint64_t b) {
  const uint64_t sum = a + b;
  if (((a ^ sum) & (b ^ sum)) >> 63) {
    runtime->signalException(ctx, kIntegerOverflow);
    return;
  }
  setGpr64(ctx, rd, sum);
}

inline void subtractTrapping64(R5900Context* ctx, PS2Runtime* runtime, uint32_t rd, uint64_t a, uint64_t b) {
  const uint64_t difference = a - b;
  if (((a ^ b) & (a ^ difference)) >> 63) {
    runtime->signalException(ctx, kIntegerOverflow);
    return;
  }
  setGpr64(ctx, rd, difference);
}

// HI and LO take the two halves of the product, each sign-extended; rd takes LO.
template <bool Signed>
inline void multiply(uint64_t& hi, uint64_t& lo, R5900Context* ctx, uint32_t rd, uint32_t a, uint32_t b) {
  const uint64_t product = Signed ? static_cast<uint64_t>(signExtend32(a) * signExtend32(b))
                                  : static_cast<uint64_t>(a) * static_cast<uint64_t>(b);
  lo = static_cast<uint64_t>(signExtend32(static_cast<uint32_t>(product)));
  hi = static_cast<uint64_t>(signExtend32(static_cast<uint32_t>(product >> 32)));
  setGpr64(ctx, rd, lo);
}

template <bool Signed>
inline void multiplyAdd(uint64_t& hi, uint64_t& lo, R5900Context* ctx, uint32_t rd, uint32_t a, uint32_t b) {
  const uint64_t accumulator = packHiLo64(static_cast<uint32_t>(hi), static_cast<uint32_t>(lo));
  const uint64_t product = Signed ? static_cast<uint64_t>(signExtend32(a) * signExtend32(b))
                                  : static_cast<uint64_t>(a) * static_cast<uint64_t>(b);
  const uint64_t sum = accumulator + product;
  lo = static_cast<uint64_t>(signExtend32(static_cast<uint32_t>(sum)));
  hi = static_cast<uint64_t>(signExtend32(static_cast<uint32_t>(sum >> 32)));
  setGpr64(ctx, rd, lo);
}

// Division never traps: division by zero and the one overflowing quotient
// give the R5900's defined results.
inline void divideSigned(uint64_t& hi, uint64_t& lo, uint32_t dividend, uint32_t divisor) {
  const int32_t n = static_cast<int32_t>(dividend);
  const int32_t d = static_cast<int32_t>(divisor);
  if (d == 0) {
    lo = n < 0 ? 1 : ~uint64_t{0};
    hi = static_cast<uint64_t>(signExtend32(dividend));
  } else if (n == std::numeric_limits<int32_t>::min() && d == -1) {
    lo = static_cast<uint64_t>(signExtend32(dividend));
    hi = 0;
  } else {
    lo = static_cast<uint64_t>(static_cast<int64_t>(n / d));
    hi = static_cast<uint64_t>(static_cast<int64_t>(n % d));
  }
}

inline void divideUnsigned(uint64_t& hi, uint64_t& lo, uint32_t dividend, uint32_t divisor) {
  if (divisor == 0) {
    lo = ~uint64_t{0};
    hi = static_cast<uint64_t>(signExtend32(dividend));
    return;
  }
  lo = static_cast<uint64_t>(signExtend32(dividend / divisor));
  hi = static_cast<uint64_t>(signExtend32(dividend % divisor));
}

// --- Floating-point coprocessor ---------------------------------------------

inline void fpuDivide(R5900Context* ctx, uint32_t fd, uint32_t fs, uint32_t ft) {
  const float divisor = fpr(ctx, ft);
  if (divisor == 0.0f) {
    ctx->fcr31 |= kFpuDivideByZeroBit;
  }
  ctx->fpr[fd] = floatBits(ps2FloatDiv(fpr(ctx, fs), divisor));
}

// The R5900 converts toward zero and saturates by sign: there are no NaNs, and
// every pattern of magnitude 2^31 or more (exponent field 158 and above,
// exponent 255 included) is out of range.
inline uint32_t convertFloatToWord(uint32_t bits) {
  const uint32_t exponent = (bits >> 23) & 0xFF;
  if (exponent >= 158) {
    return (bits & 0x80000000u) != 0 ? 0x80000000u : 0x7FFFFFFFu;
  }
  return static_cast<uint32_t>(static_cast<int32_t>(bitsFloat(bits)));
}

// cond: bit 2 less, bit 1 equal, bit 0 unordered, as in the C.cond.S encoding.
inline void fpuCompare(R5900Context* ctx, uint32_t fs, uint32_t ft, uint32_t cond) {
  const float a = fpr(ctx, fs);
  const float b = fpr(ctx, ft);
  const bool holds = ((cond & 4) && a < b) || ((cond & 2) && a == b) || ((cond & 1) && std::isunordered(a, b));
  ctx->fcr31 = holds ? (ctx->fcr31 | kFpuConditionBit) : (ctx->fcr31 & ~kFpuConditionBit);
}

inline uint32_t readFpuControl(const R5900Context* ctx, uint32_t reg) {
  if (reg == 31) {
    return ctx->fcr31;
  }
  return reg == 0 ? kFpuImplementation : 0;
}

inline void writeFpuControl(R5900Context* ctx, uint32_t reg, uint32_t value) {
  if (reg == 31) {
    ctx->fcr31 = value;
  }
}

// --- Words the generator does not translate ---------------------------------

[[noreturn]] inline void unhandledInstruction(const char* message) { throw std::runtime_error(message); }

}  // namespace guest_code
