/*
 * Computes guest float results where IEEE arithmetic would differ: exponent 255 is an ordinary
 * large number here, and exponent 0 counts as zero whatever the mantissa. slowBinary tries host
 * single precision first; otherwise it widens the operands with ps2FloatToDouble, calculates in
 * double and narrows with ps2FloatFromDouble. Narrowing saturates results that are too large and
 * flushes tiny ones to signed zero.
 */
#include "runtime/ps2_float.h"

namespace {

using ps2_float_bits::bitsOf;

constexpr uint32_t kSignBit = 0x80000000u;
constexpr uint32_t kLargestMagnitude = 0x7FFFFFFFu;
constexpr double kTwoPow128 = 0x1p128;
constexpr double kTwoPow129 = 0x1p129;
constexpr double kSmallestNormal = 0x1p-126;

float floatOfBits(uint32_t bits) { return std::bit_cast<float>(bits); }

uint32_t exponentOf(uint32_t bits) { return (bits >> 23) & 0xFFu; }

// Not zero, and exponent 0 or 255: a value IEEE reads differently.
bool isExtreme(float value) {
    const uint32_t bits = bitsOf(value);
    const uint32_t exponent = exponentOf(bits);
    return (bits & 0x7FFFFFFFu) != 0 && (exponent == 0 || exponent == 255);
}

bool isZeroOrOrdinary(float value) {
    return (bitsOf(value) & 0x7FFFFFFFu) == 0 || ps2_float_bits::hasOrdinaryExponent(value);
}

float largestWithSign(bool negative) { return floatOfBits((negative ? kSignBit : 0u) | kLargestMagnitude); }

enum class BinaryOp { add, subtract, multiply, divide };

float hostOp(BinaryOp op, float a, float b) {
    switch (op) {
    case BinaryOp::add: return a + b;
    case BinaryOp::subtract: return a - b;
    case BinaryOp::multiply: return a * b;
    case BinaryOp::divide: return a / b;
    }
    return 0.0f;
}

double wideOp(BinaryOp op, double a, double b) {
    switch (op) {
    case BinaryOp::add: return a + b;
    case BinaryOp::subtract: return a - b;
    case BinaryOp::multiply: return a * b;
    case BinaryOp::divide: return a / b;
    }
    return 0.0;
}

float slowBinary(BinaryOp op, float a, float b) {
    if (!isExtreme(a) && !isExtreme(b)) {
        const float r = hostOp(op, a, b);
        // Ordinary operands can still leave the ordinary range: 2^127 + 2^127 has to be redone in
        // double to give 2^128.
        if (isZeroOrOrdinary(r)) {
            return r;
        }
    }
    return ps2FloatFromDouble(wideOp(op, ps2FloatToDouble(a), ps2FloatToDouble(b)));
}

}  // namespace

double ps2FloatToDouble(float value) {
    const uint32_t bits = bitsOf(value);
    switch (exponentOf(bits)) {
    case 0: return (bits & kSignBit) ? -0.0 : 0.0;
    // Lowering the exponent to 254 makes a float the host can read, and doubling it in double is
    // exact. 0x7F800000 becomes 0x7F000000, which is 2^127, and so yields 2^128.
    case 255: return 2.0 * static_cast<double>(floatOfBits(bits - (1u << 23)));
    default: return static_cast<double>(value);
    }
}

float ps2FloatFromDouble(double value) {
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    // Written as a negated comparison so that NaN saturates too.
    if (!(magnitude < kTwoPow129)) {
        return largestWithSign(negative);
    }
    if (magnitude < kSmallestNormal) {
        return negative ? -0.0f : 0.0f;
    }
    // A value just under 2^128 may round to host infinity, but its bits, 0x7F800000, are the
    // guest's 2^128, so the result still holds.
    if (magnitude < kTwoPow128) {
        return static_cast<float>(value);
    }
    // Values from 2^128 up to 2^129 don't fit a host float, so half is converted and the exponent
    // raised by one afterwards.
    const uint32_t halfBits = bitsOf(static_cast<float>(value / 2.0));
    // Just below 2^129 the half may round up to infinity; raising that exponent would carry into
    // the sign bit and turn 0x7F800000 into 0x80000000, negative zero.
    if (exponentOf(halfBits) == 255) {
        return largestWithSign(negative);
    }
    return floatOfBits(halfBits + (1u << 23));
}

float ps2FloatAddSlow(float a, float b) { return slowBinary(BinaryOp::add, a, b); }

float ps2FloatSubSlow(float a, float b) { return slowBinary(BinaryOp::subtract, a, b); }

float ps2FloatMulSlow(float a, float b) { return slowBinary(BinaryOp::multiply, a, b); }

float ps2FloatDivSlow(float a, float b) {
    // Testing the exponent alone makes denormal divisors count as zero. For example, -1 / 0 gives
    // 0xFFFFFFFF, the largest negative value.
    if (exponentOf(bitsOf(b)) == 0) {
        // Division by zero saturates with the sign of the quotient, 0 / 0 included.
        return floatOfBits(((bitsOf(a) ^ bitsOf(b)) & kSignBit) | kLargestMagnitude);
    }
    return slowBinary(BinaryOp::divide, a, b);
}

float ps2FloatSqrtSlow(float x) {
    // Zeros and denormals of either sign give positive zero.
    if (exponentOf(bitsOf(x)) == 0) {
        return 0.0f;
    }
    // The FPU takes the root of the magnitude.
    return ps2FloatFromDouble(std::sqrt(std::fabs(ps2FloatToDouble(x))));
}

GuestQuadword ps2VectorOpSlow(const GuestQuadword& a, const GuestQuadword& b, int32_t op) {
    GuestQuadword result;
    for (int lane = 0; lane < 4; ++lane) {
        const float x = a.f32[lane];
        const float y = b.f32[lane];
        // Any op other than 0 or 1 multiplies.
        result.f32[lane] = op == 0 ? ps2FloatAddSlow(x, y) : op == 1 ? ps2FloatSubSlow(x, y) : ps2FloatMulSlow(x, y);
    }
    return result;
}
