/*
 * Runs the guest's heap, 64-bit division and maths library calls on the host. Each stub reads its
 * arguments from the guest registers through the calling-convention helpers and puts its answer
 * back there. The heap stubs share two helpers that tolerate a missing runtime, while the double
 * functions share one that takes the operation as a lambda. The argument reduction also writes
 * through a guest pointer.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "runtime/calling_convention.h"
#include "runtime/guest_access.h"
#include "runtime/ps2_runtime.h"
#include "stubs/ps2_stubs.h"

namespace ps2_stubs {

namespace {

constexpr uint32_t kHeapAlignment = 16;

// Without a runtime the guest gets 0, which it sees as an ordinary failed allocation.
void allocate(R5900Context* ctx, PS2Runtime* runtime, uint32_t size) {
  setResultU32(ctx, runtime == nullptr ? 0 : runtime->guestMalloc(size, kHeapAlignment));
}

// Address 0 is dropped here, so freeing a null pointer does nothing, as in C.
void release(PS2Runtime* runtime, uint32_t address) {
  if (runtime != nullptr && address != 0) runtime->guestFree(address);
}

void storeGuestFloat(uint8_t* rdram, uint32_t address, float value) {
  if (uint8_t* host = guestBytes(rdram, address, sizeof(value))) std::memcpy(host, &value, sizeof(value));
}

// The quadrant of x: x * 2/pi to the nearest integer in the current rounding
// mode; 0 (and the remainder x itself) when that is no 32-bit integer.
int32_t quadrantOf(float x) {
  const float scaled = std::nearbyint(x * 0.63661975f);
  // Written as a negated range test so that NaN, which fails both comparisons, also returns 0. The
  // upper bound is exclusive because 2147483648 does not fit, and casting an unfit float is
  // undefined.
  if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f)) return 0;
  return static_cast<int32_t>(scaled);
}

template <typename Operation>
void doubleResult(R5900Context* ctx, Operation operation) {
  if (ctx == nullptr) return;
  setResultDouble(ctx, operation(argDouble(ctx, 0)));
}

}  // namespace

void malloc(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) { allocate(ctx, runtime, argU32(ctx, 0)); }

void _malloc_r(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) { allocate(ctx, runtime, argU32(ctx, 1)); }

// As in the other _r stubs, argument 0 is skipped and the real arguments start at index 1.
void _calloc_r(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  setResultU32(ctx, runtime == nullptr ? 0 : runtime->guestCalloc(argU32(ctx, 1), argU32(ctx, 2), kHeapAlignment));
}

void free(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) { release(runtime, argU32(ctx, 0)); }

void _free_r(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) { release(runtime, argU32(ctx, 1)); }

void __divdi3(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const int64_t dividend = static_cast<int64_t>(argU64(ctx, 0));
  const int64_t divisor = static_cast<int64_t>(argU64(ctx, 1));
  if (divisor == 0) {
    setResultU64(ctx, 0);
    return;
  }
  // The one quotient that does not fit wraps instead of trapping.
  if (dividend == std::numeric_limits<int64_t>::min() && divisor == -1) {
    setResultU64(ctx, static_cast<uint64_t>(dividend));
    return;
  }
  setResultU64(ctx, static_cast<uint64_t>(dividend / divisor));
}

void __ieee754_rem_pio2f(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const float x = argFloat(ctx, 0);
  const int32_t n = quadrantOf(x);
  // The fused multiply-add rounds once, which keeps digits that a separate product would lose. For
  // x = 3.0, 3.0 * 0.6366 is 1.91, so n is 2 and the remainder is about -0.1416.
  const float remainder = std::fma(-static_cast<float>(n), 1.5707964f, x);
  // Float and integer arguments are numbered separately, so index 0 names x above and the result
  // pointer here.
  const uint32_t result = argU32(ctx, 0);
  storeGuestFloat(rdram, result, remainder);
  storeGuestFloat(rdram, result + 4, 0.0f);
  setResultS32(ctx, n);
}

void __kernel_cosf(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  setResultFloat(ctx, std::cos(argFloat(ctx, 0) + argFloat(ctx, 1)));
}

// a0 says whether y is significant; when it is 0, y is not added.
void __kernel_sinf(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  const float x = argFloat(ctx, 0);
  setResultFloat(ctx, std::sin(argU32(ctx, 0) != 0 ? x + argFloat(ctx, 1) : x));
}

void atan(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  doubleResult(ctx, [](double x) { return std::atan(x); });
}

void cos(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  doubleResult(ctx, [](double x) { return std::cos(x); });
}

void sin(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  doubleResult(ctx, [](double x) { return std::sin(x); });
}

void fabs(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  if (ctx == nullptr) return;
  // Clearing bit 63 as an integer drops the sign without arithmetic: -0.0 becomes 0.0 and a NaN
  // keeps its payload.
  ctx->r[kRegV0].u64[0] = argU64(ctx, 0) & ~(uint64_t{1} << 63);
}

void floor(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  doubleResult(ctx, [](double x) { return std::floor(x); });
}

}  // namespace ps2_stubs
