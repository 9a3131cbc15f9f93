// The EFU functions. Built like the other float rules, with -frounding-math
// and -mfma, so every step rounds toward zero and every fma rounds once.

#include "vu/interp/vu_efu.h"

#include <bit>
#include <cmath>

#include "vu/interp/vu_float.h"

namespace {
// Coefficients are given as bit patterns, so no decimal conversion can change their last bit.
constexpr float constant(uint32_t bits) { return std::bit_cast<float>(bits); }

constexpr float kQuarterPi = constant(0x3F490FDB);

// The index wraps to 0-3, so any fsf value picks a valid lane.
float lane(const VuVector& fs, uint32_t index) { return std::bit_cast<float>(vuCleanFloatBits(fs.u32[index & 3])); }

// x * x is rounded first, then y and z are fused in. Another order could change the last bit of
// the result.
float squareSum(float x, float y, float z) { return std::fma(z, z, std::fma(y, y, x * x)); }
// A zero comes back as it is, sign included, instead of becoming an infinity.
float reciprocalUnlessZero(float value) { return value != 0.0f ? 1.0f / value : value; }

// An odd polynomial: the series is evaluated in h = v * v from the highest term down and
// multiplied by v at the end. The argument isn't reduced to a range first.
float sine(float v) {
    const float h = v * v;
    float series = std::fma(h, constant(0x362E9C14), -constant(0x394FB21F));
    series = std::fma(h, series, constant(0x3C08873E));
    series = std::fma(h, series, -constant(0x3E2AAAA4));
    series = std::fma(h, series, 1.0f);
    return v * series;
}

// The arctangent series in u = t * t.
float arctangentSeries(float u) {
    float series = std::fma(constant(0xBB84D7E7), u, constant(0x3CB31652));
    series = std::fma(series, u, -constant(0x3D6501C4));
    series = std::fma(series, u, constant(0x3DC577DF));
    series = std::fma(series, u, -constant(0x3E05FE6D));
    series = std::fma(series, u, constant(0x3E4C40A6));
    series = std::fma(series, u, -constant(0x3EAAA61C));
    return std::fma(series, u, constant(0x3F7FFFF5));
}

// Gives quarter pi plus the arctangent of t, so t = 0 returns kQuarterPi itself.
float arctangent(float t) { return std::fma(arctangentSeries(t * t), t, kQuarterPi); }

// A zero x skips the division and the polynomial and returns the numerator unchanged.
float arctangentOfQuotient(float numerator, float x) { return x == 0.0f ? numerator : arctangent(numerator / x); }

// Evaluates a polynomial from its highest term down, raises it to the fourth power by squaring
// twice and returns the reciprocal. For v = 0 only the last term, 1, is left and the result is 1.
float exponential(float v) {
    constexpr uint32_t kCoefficients[] = {0x36B63510, 0x3933E553, 0x3B29D3FF, 0x3D0007F4, 0x3E7FFFA8};
    float e = constant(0x353961AC);
    for (const uint32_t coefficient : kCoefficients) {
        e = std::fma(e, v, constant(coefficient));
    }
    e = std::fma(e, v, 1.0f);
    const float square = e * e;
    const float fourth = square * square;
    // When the fourth power is zero, the largest value stands in for the quotient.
    return fourth != 0.0f ? 1.0f / fourth : constant(kVuMaxBits);
}
}  // namespace

// The vector forms use x, y, z and w; the scalar forms use only v, the lane that fsf names. An
// index outside the table gives 0.
uint32_t vuEfuResult(uint32_t function, const VuVector& fs, uint32_t fsf) {
    using namespace vu_efu;
    const float x = lane(fs, 0);
    const float y = lane(fs, 1);
    const float z = lane(fs, 2);
    const float w = lane(fs, 3);
    const float v = lane(fs, fsf);
    float result = 0.0f;
    switch (function) {
        case kEsadd: result = squareSum(x, y, z); break;
        case kErsadd: result = reciprocalUnlessZero(squareSum(x, y, z)); break;
        case kEleng: result = std::sqrt(squareSum(x, y, z)); break;
        case kErleng: result = reciprocalUnlessZero(std::sqrt(squareSum(x, y, z))); break;
        case kEatanXy: result = arctangentOfQuotient(y, x); break;
        case kEatanXz: result = arctangentOfQuotient(z, x); break;
        // One order on every path, so the sum does not depend on the engine.
        case kEsum: result = (w + z) + (y + x); break;
        // A negative operand is passed through unchanged, so std::sqrt never makes a NaN of it;
        // the reciprocal root below does the same.
        case kEsqrt: result = v >= 0.0f ? std::sqrt(v) : v; break;
        case kErsqrt: result = v >= 0.0f ? reciprocalUnlessZero(std::sqrt(v)) : v; break;
        case kErcpr: result = reciprocalUnlessZero(v); break;
        case kEsin: result = sine(v); break;
        case kEatan: result = arctangent(v); break;
        case kEexp: result = exponential(v); break;
        default: break;
    }
    return std::bit_cast<uint32_t>(result);
}
