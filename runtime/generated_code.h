#pragma once
// The one header that generated guest code includes: the context layout, the
// runtime's calling contract, and the inline forms of guest memory accesses,
// integer and floating-point helpers that the generated statements call.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "common/guest_address_map.h"
#include "kernel/guest_function.h"
#include "kernel/r5900_context.h"
#include "runtime/guest_code_routines.h"
#include "runtime/ps2_float.h"
#include "runtime/ps2_runtime.h"

namespace guest_code {

inline constexpr uint32_t kBackwardBranchCycles = 32;
inline constexpr uint32_t kStatusInterruptEnable = 0x10000u;
inline constexpr uint32_t kFpuConditionBit = 0x800000u;
inline constexpr uint32_t kFpuDivideByZeroBit = 0x100000u;
inline constexpr uint32_t kFpuImplementation = 0x2E30u;
// FCR31 bits 0 and 24 always read 1. CTC1 sets the writable bits and clears
// every other one, the divide flag of DIV.S among them; arithmetic only ever
// sets that flag.
inline constexpr uint32_t kFpuControlFixedBits = 0x01000001u;
inline constexpr uint32_t kFpuControlWritableBits = 0x0083C078u;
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

// MAX.S and MIN.S order the patterns as sign-magnitude numbers: every
// pattern is a number (exponent 255 and 0x7FFFFFFF included), and -0 lies
// just below +0. The key keeps that order as a signed integer.
inline int32_t signMagnitudeOrder(uint32_t bits) {
  const int32_t magnitude = static_cast<int32_t>(bits & 0x7FFFFFFFu);
  return (bits & 0x80000000u) != 0 ? -magnitude - 1 : magnitude;
}

inline uint32_t fpuMaximum(uint32_t fs, uint32_t ft) {
  return signMagnitudeOrder(fs) >= signMagnitudeOrder(ft) ? fs : ft;
}

inline uint32_t fpuMinimum(uint32_t fs, uint32_t ft) {
  return signMagnitudeOrder(fs) <= signMagnitudeOrder(ft) ? fs : ft;
}

inline uint32_t readFpuControl(const R5900Context* ctx, uint32_t reg) {
  if (reg == 31) {
    return ctx->fcr31 | kFpuControlFixedBits;
  }
  return reg == 0 ? kFpuImplementation : 0;
}

inline void writeFpuControl(R5900Context* ctx, uint32_t reg, uint32_t value) {
  if (reg == 31) {
    ctx->fcr31 = (value & kFpuControlWritableBits) | kFpuControlFixedBits;
  }
}

// --- System coprocessor -----------------------------------------------------

inline constexpr uint32_t kStatusExceptionLevel = 0x2u;
inline constexpr uint32_t kStatusErrorLevel = 0x4u;

// The COP0 word that MFC0 and MTC0 reach, or null for a reserved number.
inline uint32_t* cop0Register(R5900Context* ctx, uint32_t reg) {
  switch (reg) {
    case 0: return &ctx->cop0Index;
    case 1: return &ctx->cop0Random;
    case 2: return &ctx->cop0EntryLo0;
    case 3: return &ctx->cop0EntryLo1;
    case 4: return &ctx->cop0Context;
    case 5: return &ctx->cop0PageMask;
    case 6: return &ctx->cop0Wired;
    case 8: return &ctx->cop0BadVAddr;
    case 9: return &ctx->cop0Count;
    case 10: return &ctx->cop0EntryHi;
    case 11: return &ctx->cop0Compare;
    case 12: return &ctx->cop0Status;
    case 13: return &ctx->cop0Cause;
    case 14: return &ctx->cop0Epc;
    case 15: return &ctx->cop0PRId;
    case 16: return &ctx->cop0Config;
    case 23: return &ctx->cop0BadPAddr;
    case 24: return &ctx->cop0Debug;
    case 25: return &ctx->cop0Perf;
    case 28: return &ctx->cop0TagLo;
    case 29: return &ctx->cop0TagHi;
    case 30: return &ctx->cop0ErrorEpc;
    default: return nullptr;
  }
}

inline void moveFromCop0(R5900Context* ctx, uint32_t rt, uint32_t reg) {
  const uint32_t* word = cop0Register(ctx, reg);
  setGpr64(ctx, rt, static_cast<uint64_t>(signExtend32(word != nullptr ? *word : 0)));
}

inline void moveToCop0(R5900Context* ctx, uint32_t reg, uint32_t value) {
  if (uint32_t* word = cop0Register(ctx, reg)) {
    *word = value;
  }
}

// ERET: back to ErrorEPC when the error level is set, else to EPC; the caller
// leaves the function so that the dispatcher enters the new pc.
inline void exceptionReturn(R5900Context* ctx, PS2Runtime* runtime) {
  if ((ctx->cop0Status & kStatusErrorLevel) != 0) {
    ctx->pc = ctx->cop0ErrorEpc;
    ctx->cop0Status &= ~kStatusErrorLevel;
  } else {
    ctx->pc = ctx->cop0Epc;
    ctx->cop0Status &= ~kStatusExceptionLevel;
  }
  runtime->onEret(ctx);
}

// --- VU0 macro mode ----------------------------------------------------------

inline constexpr uint32_t kFbrstWritableBits = 0xC0Cu;
inline constexpr uint32_t kClipBits = 0xFFFFFFu;

// CFC2: the value rt receives from VU0 control register reg.
inline uint64_t readVu0Control(const R5900Context* ctx, uint32_t reg) {
  if (reg < 16) {
    return ctx->vi[reg];
  }
  switch (reg) {
    case 16: return ctx->vu0Status;
    case 17: return static_cast<uint64_t>(signExtend32(ctx->vu0Mac));
    case 18: return ctx->vu0Clip & kClipBits;
    case 20: return static_cast<uint64_t>(signExtend32(ctx->vu0R.u32[0]));
    case 21: return static_cast<uint64_t>(signExtend32(ctx->vu0I));
    case 22: return static_cast<uint64_t>(signExtend32(ctx->vu0Q));
    case 26: return (ctx->vu0Tpc >> 3) & 0xFFFFu;
    case 27: return ctx->vu0Cmsar0;
    case 28: return static_cast<uint64_t>(signExtend32(ctx->vu0Fbrst));
    case 29: return static_cast<uint64_t>(signExtend32(ctx->vpuStat));
    default: return 0;
  }
}

// CTC2: vi0 and the read-only registers ignore the write.
inline void writeVu0Control(R5900Context* ctx, uint32_t reg, uint32_t value) {
  if (reg >= 1 && reg < 16) {
    ctx->vi[reg] = static_cast<uint16_t>(value);
    return;
  }
  switch (reg) {
    case 16: ctx->vu0Status = static_cast<uint16_t>(value); break;
    case 18: ctx->vu0Clip = value & kClipBits; break;
    case 20: for (uint32_t& lane : ctx->vu0R.u32) lane = value; break;
    case 21: ctx->vu0I = value; break;
    case 22: ctx->vu0Q = value; break;
    case 27: ctx->vu0Cmsar0 = value; break;
    case 28: ctx->vu0Fbrst = value & kFbrstWritableBits; break;
    default: break;
  }
}

inline void setGpr128(R5900Context* ctx, uint32_t reg, const GuestQuadword& value) {
  if (reg != 0) {
    ctx->r[reg] = value;
  }
}

// Macro-mode vector arithmetic writes the lanes its dest field selects (bit 3
// x, bit 2 y, bit 1 z, bit 0 w); VF0 is the constant (0, 0, 0, 1) and keeps it.
// The MAC, status and clip flags are not computed.
inline void vu0Store(R5900Context* ctx, uint32_t dest, uint32_t fd, const GuestQuadword& value) {
  if (fd == 0) {
    return;
  }
  for (uint32_t lane = 0; lane < 4; ++lane) {
    if ((dest & (8u >> lane)) != 0) {
      ctx->vf[fd].u32[lane] = value.u32[lane];
    }
  }
}

inline GuestQuadword vu0Each(const GuestQuadword& a, const GuestQuadword& b, float (*operation)(float, float)) {
  GuestQuadword result;
  for (uint32_t lane = 0; lane < 4; ++lane) {
    result.u32[lane] = floatBits(operation(bitsFloat(a.u32[lane]), bitsFloat(b.u32[lane])));
  }
  return result;
}

// The bc forms take one lane of ft for all four.
inline GuestQuadword vu0Broadcast(const GuestQuadword& value, uint32_t lane) {
  GuestQuadword result;
  for (uint32_t& word : result.u32) {
    word = value.u32[lane];
  }
  return result;
}

// --- 128-bit multimedia lanes ----------------------------------------------
// Each form reads both sources whole before the result is stored, so the
// destination may be a source.

template <typename T>
struct Lanes {
  static constexpr size_t kCount = 16 / sizeof(T);
  T lane[kCount];
};

template <typename T>
inline Lanes<T> lanesOf(const GuestQuadword& value) {
  Lanes<T> lanes;
  std::memcpy(lanes.lane, &value, 16);
  return lanes;
}

template <typename T>
inline GuestQuadword quadwordOf(const Lanes<T>& lanes) {
  GuestQuadword value;
  std::memcpy(&value, lanes.lane, 16);
  return value;
}

template <typename T, typename Operation>
inline GuestQuadword eachLane(const GuestQuadword& a, const GuestQuadword& b, Operation operation) {
  const Lanes<T> x = lanesOf<T>(a);
  const Lanes<T> y = lanesOf<T>(b);
  Lanes<T> result;
  for (size_t i = 0; i < Lanes<T>::kCount; ++i) {
    result.lane[i] = static_cast<T>(operation(x.lane[i], y.lane[i]));
  }
  return quadwordOf(result);
}

// T is the signed or unsigned lane type the instruction works in.
template <typename T>
inline T saturateLane(int64_t value) {
  return static_cast<T>(std::clamp<int64_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

template <typename T>
inline GuestQuadword laneAdd(const GuestQuadword& a, const GuestQuadword& b) {
  return eachLane<T>(a, b, [](T x, T y) { return static_cast<T>(x + y); });
}

template <typename T>
inline GuestQuadword laneSubtract(const GuestQuadword& a, const GuestQuadword& b) {
  return eachLane<T>(a, b, [](T x, T y) { return static_cast<T>(x - y); });
}

template <typename T>
inline GuestQuadword laneAddSaturated(const GuestQuadword& a, const GuestQuadword& b) {
  return eachLane<T>(a, b, [](T x, T y) { return saturateLane<T>(int64_t{x} + int64_t{y}); });
}

template <typename T>
inline GuestQuadword laneSubtractSaturated(const GuestQuadword& a, const GuestQuadword& b) {
  return eachLane<T>(a, b, [](T x, T y) { return saturateLane<T>(int64_t{x} - int64_t{y}); });
}

template <typename T>
inline GuestQuadword laneMaximum(const GuestQuadword& a, const GuestQuadword& b) {
  return eachLane<T>(a, b, [](T x, T y) { return std::max(x, y); });
}

template <typename T>
inline GuestQuadword laneMinimum(const GuestQuadword& a, const GuestQuadword& b) {
  return eachLane<T>(a, b, [](T x, T y) { return std::min(x, y); });
}

template <typename T>
inline GuestQuadword laneGreater(const GuestQuadword& a, const GuestQuadword& b) {
  return eachLane<T>(a, b, [](T x, T y) { return x > y ? T(-1) : T(0); });
}

template <typename T>
inline GuestQuadword laneEqual(const GuestQuadword& a, const GuestQuadword& b) {
  return eachLane<T>(a, b, [](T x, T y) { return x == y ? T(-1) : T(0); });
}

// Shifts by the instruction's sa field; T signed shifts arithmetically.
template <typename T>
inline GuestQuadword laneShiftLeft(const GuestQuadword& a, uint32_t amount) {
  using U = std::make_unsigned_t<T>;
  return eachLane<U>(a, a, [amount](U x, U) { return static_cast<U>(x << amount); });
}

template <typename T>
inline GuestQuadword laneShiftRight(const GuestQuadword& a, uint32_t amount) {
  return eachLane<T>(a, a, [amount](T x, T) { return static_cast<T>(x >> amount); });
}

// PEXTL*: the low halves interleaved, rt's lane first.
template <typename T>
inline GuestQuadword interleaveLow(const GuestQuadword& rs, const GuestQuadword& rt) {
  const Lanes<T> s = lanesOf<T>(rs);
  const Lanes<T> t = lanesOf<T>(rt);
  Lanes<T> result;
  for (size_t i = 0; i < Lanes<T>::kCount / 2; ++i) {
    result.lane[2 * i] = t.lane[i];
    result.lane[2 * i + 1] = s.lane[i];
  }
  return quadwordOf(result);
}

// PEXTU*: the same for the high halves.
template <typename T>
inline GuestQuadword interleaveHigh(const GuestQuadword& rs, const GuestQuadword& rt) {
  const Lanes<T> s = lanesOf<T>(rs);
  const Lanes<T> t = lanesOf<T>(rt);
  constexpr size_t kHalf = Lanes<T>::kCount / 2;
  Lanes<T> result;
  for (size_t i = 0; i < kHalf; ++i) {
    result.lane[2 * i] = t.lane[kHalf + i];
    result.lane[2 * i + 1] = s.lane[kHalf + i];
  }
  return quadwordOf(result);
}

// PPAC*: the even lanes of rt, then those of rs, without saturation.
template <typename T>
inline GuestQuadword packEven(const GuestQuadword& rs, const GuestQuadword& rt) {
  const Lanes<T> s = lanesOf<T>(rs);
  const Lanes<T> t = lanesOf<T>(rt);
  constexpr size_t kHalf = Lanes<T>::kCount / 2;
  Lanes<T> result;
  for (size_t i = 0; i < kHalf; ++i) {
    result.lane[i] = t.lane[2 * i];
    result.lane[kHalf + i] = s.lane[2 * i];
  }
  return quadwordOf(result);
}

// PINTH: rt's low halfwords interleaved with rs's high ones.
inline GuestQuadword interleaveHalfwords(const GuestQuadword& rs, const GuestQuadword& rt) {
  const Lanes<uint16_t> s = lanesOf<uint16_t>(rs);
  const Lanes<uint16_t> t = lanesOf<uint16_t>(rt);
  Lanes<uint16_t> result;
  for (size_t i = 0; i < 4; ++i) {
    result.lane[2 * i] = t.lane[i];
    result.lane[2 * i + 1] = s.lane[4 + i];
  }
  return quadwordOf(result);
}

inline GuestQuadword copyLowDoublewords(const GuestQuadword& rs, const GuestQuadword& rt) {
  GuestQuadword result;
  result.u64[0] = rt.u64[0];
  result.u64[1] = rs.u64[0];
  return result;
}

inline GuestQuadword copyHighDoublewords(const GuestQuadword& rs, const GuestQuadword& rt) {
  GuestQuadword result;
  result.u64[0] = rs.u64[1];
  result.u64[1] = rt.u64[1];
  return result;
}

// PCPYH: halfword 0 of each doubleword of rt into all four of its halfwords.
inline GuestQuadword copyHalfwords(const GuestQuadword& rt) {
  GuestQuadword result;
  for (size_t i = 0; i < 8; ++i) {
    result.u16[i] = rt.u16[i < 4 ? 0 : 4];
  }
  return result;
}

template <typename Operation>
inline GuestQuadword laneBits(const GuestQuadword& a, const GuestQuadword& b, Operation operation) {
  GuestQuadword result;
  result.u64[0] = operation(a.u64[0], b.u64[0]);
  result.u64[1] = operation(a.u64[1], b.u64[1]);
  return result;
}

// The 128-bit HI and LO: the pipeline-0 register below, pipeline 1 above.
inline GuestQuadword pairOf(uint64_t low, uint64_t high) {
  GuestQuadword result;
  result.u64[0] = low;
  result.u64[1] = high;
  return result;
}

// PSLLVW, PSRLVW, PSRAVW: the even words of rt shifted by the even words of rs,
// each result sign-extended into its doubleword.
template <typename Shift>
inline GuestQuadword shiftEvenWords(const GuestQuadword& rs, const GuestQuadword& rt, Shift shift) {
  GuestQuadword result;
  for (size_t i = 0; i < 2; ++i) {
    result.s64[i] = signExtend32(shift(rt.u32[2 * i], rs.u32[2 * i] & 31));
  }
  return result;
}

// PMADDH (accumulate) and PMULTH: halfword products into LO/HI word pairs;
// rd takes words 0 and 2 of LO and HI interleaved.
inline void multiplyHalfwords(R5900Context* ctx, uint32_t rd, const GuestQuadword& rs, const GuestQuadword& rt,
                              bool accumulate) {
  GuestQuadword lo = pairOf(ctx->lo, ctx->lo1);
  GuestQuadword hi = pairOf(ctx->hi, ctx->hi1);
  for (size_t pair = 0; pair < 2; ++pair) {
    for (size_t k = 0; k < 2; ++k) {
      const size_t lane = pair * 4 + k;
      const int32_t low = int32_t{static_cast<int16_t>(rs.u16[lane])} * static_cast<int16_t>(rt.u16[lane]);
      const int32_t high = int32_t{static_cast<int16_t>(rs.u16[lane + 2])} * static_cast<int16_t>(rt.u16[lane + 2]);
      const size_t word = pair * 2 + k;
      lo.u32[word] = (accumulate ? lo.u32[word] : 0) + static_cast<uint32_t>(low);
      hi.u32[word] = (accumulate ? hi.u32[word] : 0) + static_cast<uint32_t>(high);
    }
  }
  ctx->lo = lo.u64[0];
  ctx->lo1 = lo.u64[1];
  ctx->hi = hi.u64[0];
  ctx->hi1 = hi.u64[1];
  if (rd != 0) {
    ctx->r[rd].u32[0] = lo.u32[0];
    ctx->r[rd].u32[1] = hi.u32[0];
    ctx->r[rd].u32[2] = lo.u32[2];
    ctx->r[rd].u32[3] = hi.u32[2];
  }
}

// PHMADH: each pair of neighbouring halfword products summed into one word
// of LO (even pairs) or HI (odd pairs), also written to rd.
inline void multiplyAddHalfwordPairs(R5900Context* ctx, uint32_t rd, const GuestQuadword& rs,
                                     const GuestQuadword& rt) {
  uint32_t sums[4];
  for (size_t i = 0; i < 4; ++i) {
    const int32_t first = int32_t{static_cast<int16_t>(rs.u16[2 * i])} * static_cast<int16_t>(rt.u16[2 * i]);
    const int32_t second =
        int32_t{static_cast<int16_t>(rs.u16[2 * i + 1])} * static_cast<int16_t>(rt.u16[2 * i + 1]);
    sums[i] = static_cast<uint32_t>(first) + static_cast<uint32_t>(second);
  }
  ctx->lo = sums[0];
  ctx->hi = sums[1];
  ctx->lo1 = sums[2];
  ctx->hi1 = sums[3];
  if (rd != 0) {
    std::memcpy(ctx->r[rd].u32, sums, sizeof sums);
  }
}

// --- Words the generator does not translate ---------------------------------

[[noreturn]] inline void unhandledInstruction(const char* message) { throw std::runtime_error(message); }

}  // namespace guest_code
