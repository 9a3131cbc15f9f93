#pragma once
// PS2 single-precision arithmetic. The EE FPU and VU0 have no infinities,
// NaNs or denormals: exponent 0 reads as a signed zero and exponent 255 is an
// ordinary exponent (values up to about 2^129). Generated code calls the fast
// entries, which do one host operation and fall back to the slow paths only
// when an operand or the result leaves the range both formats share.

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "kernel/r5900_context.h"

namespace ps2_float_bits {

inline uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// Exponent 1-254: the value means the same in IEEE and PS2 reading.
inline bool hasOrdinaryExponent(float value) { return ((bitsOf(value) >> 23) & 0xFFu) - 1u < 254u; }

// A non-zero pattern with exponent 0: IEEE arithmetic would use its value,
// the PS2 reads it as zero.
inline bool isDenormalPattern(float value) { return (bitsOf(value) & 0x7FFFFFFFu) - 1u < 0x7FFFFFu; }

// The host result r of a op b stands for the PS2 one.
inline bool hostResultHolds(float a, float b, float r) {
    return hasOrdinaryExponent(r) && !isDenormalPattern(a) && !isDenormalPattern(b);
}

}  // namespace ps2_float_bits

double ps2FloatToDouble(float value);
float ps2FloatFromDouble(double value);

float ps2FloatAddSlow(float a, float b);
float ps2FloatSubSlow(float a, float b);
float ps2FloatMulSlow(float a, float b);
float ps2FloatDivSlow(float a, float b);
float ps2FloatSqrtSlow(float x);

inline float ps2FloatAdd(float a, float b) {
    const float r = a + b;
    return ps2_float_bits::hostResultHolds(a, b, r) ? r : ps2FloatAddSlow(a, b);
}

inline float ps2FloatSub(float a, float b) {
    const float r = a - b;
    return ps2_float_bits::hostResultHolds(a, b, r) ? r : ps2FloatSubSlow(a, b);
}

inline float ps2FloatMul(float a, float b) {
    const float r = a * b;
    return ps2_float_bits::hostResultHolds(a, b, r) ? r : ps2FloatMulSlow(a, b);
}

inline float ps2FloatDiv(float a, float b) {
    using namespace ps2_float_bits;
    const float q = a / b;
    return hasOrdinaryExponent(a) && hasOrdinaryExponent(b) && hasOrdinaryExponent(q) ? q : ps2FloatDivSlow(a, b);
}

inline float ps2FloatSqrt(float x) {
    using namespace ps2_float_bits;
    const float r = std::sqrt(x);
    return hasOrdinaryExponent(x) && hasOrdinaryExponent(r) ? r : ps2FloatSqrtSlow(x);
}

// Lane by lane with the slow paths: op 0 adds, 1 subtracts, anything else multiplies.
GuestQuadword ps2VectorOpSlow(const GuestQuadword& a, const GuestQuadword& b, int32_t op);

// The VU0 vector add of all four lanes: one SSE add while every operand and
// sum lane is in range, the slow path lane by lane otherwise.
inline GuestQuadword ps2VectorAdd(const GuestQuadword& a, const GuestQuadword& b) {
    const __m128i exponentMask = _mm_set1_epi32(0x7F800000);
    const __m128i magnitudeMask = _mm_set1_epi32(0x7FFFFFFF);
    const __m128i signMask = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i zero = _mm_setzero_si128();
    const __m128 left = _mm_load_ps(a.f32);
    const __m128 right = _mm_load_ps(b.f32);
    const __m128i sum = _mm_castps_si128(_mm_add_ps(left, right));

    const __m128i sumExponent = _mm_and_si128(sum, exponentMask);
    const __m128i sumOutOfRange = _mm_cmpeq_epi32(sumExponent, exponentMask);
    // A denormal operand reads as zero here but would count in the host sum.
    auto denormalLanes = [&](__m128 operand) {
        const __m128i bits = _mm_castps_si128(operand);
        const __m128i exponentZero = _mm_cmpeq_epi32(_mm_and_si128(bits, exponentMask), zero);
        const __m128i magnitudeZero = _mm_cmpeq_epi32(_mm_and_si128(bits, magnitudeMask), zero);
        return _mm_andnot_si128(magnitudeZero, exponentZero);
    };
    const __m128i needsSlowPath = _mm_or_si128(sumOutOfRange, _mm_or_si128(denormalLanes(left), denormalLanes(right)));
    if (_mm_movemask_epi8(needsSlowPath) != 0) {
        return ps2VectorOpSlow(a, b, 0);
    }
    // Denormal sums flush to zero with their sign.
    const __m128i flushLanes = _mm_cmpeq_epi32(sumExponent, zero);
    const __m128i keepMask = _mm_or_si128(signMask, _mm_andnot_si128(flushLanes, magnitudeMask));
    GuestQuadword result;
    _mm_store_si128(reinterpret_cast<__m128i*>(result.u8), _mm_and_si128(sum, keepMask));
    return result;
}
