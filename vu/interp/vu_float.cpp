// The float rules of the vector units. Built with -frounding-math (nothing
// may be evaluated at compile time under another rounding) and -mfma (every
// fused step is one host fused multiply-add).

#include "vu/interp/vu_float.h"

#include <immintrin.h>

#include <bit>
#include <cmath>

namespace {
using O = VuUpperOperation;
namespace lf = vu_lane_flag;

// The limits of the single-precision normal range, held as doubles so that a result recomputed in
// double can be compared with them directly.
constexpr double kLargestFinite = 3.4028234663852886e38;
constexpr double kSmallestNormal = 1.1754943508222875e-38;
constexpr uint32_t kMagnitude = 0x7FFFFFFF;

constexpr uint32_t exponentOf(uint32_t bits) { return (bits >> 23) & 0xFF; }

// Sums and products of two values with exponents 66-188 stay inside the
// normal range, so their single-precision result needs no second look.
constexpr bool moderateExponent(uint32_t bits) { return exponentOf(bits) >= 66 && exponentOf(bits) <= 188; }
// The exponent limits leave room on both sides: products reach from 66 + 66 - 127 = 5 to 188 + 188
// - 127 = 249, plus one at most for the carry. A zero operand can't push a sum or product out of
// range either.
constexpr bool zeroOrModerate(uint32_t bits) { return (bits & kMagnitude) == 0 || moderateExponent(bits); }

float asFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
double asDouble(uint32_t bits) { return static_cast<double>(std::bit_cast<float>(bits)); }
uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// _mm_load_ps and _mm_store_ps need 16-byte alignment, so VuVector has to keep it.
__m128 load(const VuVector& lanes) { return _mm_load_ps(lanes.f32); }
VuVector store(__m128 lanes) {
    VuVector out;
    _mm_store_ps(out.f32, lanes);
    return out;
}

// Repeats the operation with the exponent range of double, where a result too large or too small
// for single precision is still visible as such. The accumulator is used only by the two fused
// forms.
double recomputeInDouble(O operation, uint32_t a, uint32_t b, uint32_t acc) {
    const double left = asDouble(a);
    const double right = asDouble(b);
    switch (operation) {
        case O::Add:
            return left + right;
        case O::Subtract:
            return left - right;
        case O::MultiplyAdd:
            return std::fma(left, right, asDouble(acc));
        case O::MultiplySubtract:
            return std::fma(-left, right, asDouble(acc));
        default:
            return left * right;
    }
}

// The lane flags of one result lane; `result` becomes the value the unit keeps.
uint32_t exactLaneFlags(O operation, uint32_t a, uint32_t b, uint32_t acc, uint32_t& result) {
    const uint32_t magnitude = result & kMagnitude;
    const uint32_t exponent = exponentOf(result);
    const uint32_t sign = (result & kVuSignBit) != 0 ? lf::kSign : 0;
    // A normal result below the largest value is final and needs only its sign. An exponent of 0
    // or 0xFF, or exactly the largest magnitude, is ambiguous: rounding toward zero turns an
    // overflow into that same largest value.
    if (exponent != 0 && exponent != 0xFF && magnitude != kVuMaxBits) {
        return sign;
    }
    // With such operands a zero is a true zero and not an underflow, so the double step can be
    // skipped. Fused operations are left out because the accumulator also shapes their result.
    if (magnitude == 0 && !vuIsFused(operation) && zeroOrModerate(a) && zeroOrModerate(b)) {
        return lf::kZero | sign;
    }
    const double exact = recomputeInDouble(operation, a, b, acc);
    const bool negative = std::signbit(exact);
    const uint32_t exactSign = negative ? lf::kSign : 0;
    const uint32_t signedZero = negative ? kVuSignBit : 0;
    // Tested before the underflow limit, which a true zero would also fall under.
    if (exact == 0.0) {
        result = signedZero;
        return lf::kZero | exactSign;
    }
    // The kept value is the signed largest one, not an infinity.
    if (std::fabs(exact) > kLargestFinite) {
        result = signedZero | kVuMaxBits;
        return lf::kOverflow | exactSign;
    }
    // A result below the normal range is flushed to a signed zero and reports zero along with
    // underflow.
    if (std::fabs(exact) < kSmallestNormal) {
        result = signedZero;
        return lf::kUnderflow | lf::kZero | exactSign;
    }
    // Here the double result is in range after all, for example a sum that is exactly the largest
    // finite value, and the result stays as computed.
    return exactSign;
}

// Judges the product of a multiply-add by itself, before the accumulator is added. It returns
// flags only and changes no result.
uint32_t multiplyStageLane(uint32_t a, uint32_t b) {
    if (moderateExponent(a) && moderateExponent(b)) {
        return ((a ^ b) & kVuSignBit) != 0 ? lf::kSign : 0;
    }
    // Exact: two 24-bit significands give at most 48 bits, and a double holds 53.
    const double product = asDouble(a) * asDouble(b);
    uint32_t flags = std::signbit(product) ? lf::kSign : 0;
    if (product == 0.0) {
        flags |= lf::kZero;
    } else if (std::fabs(product) > kLargestFinite) {
        flags |= lf::kOverflow;
    } else if (std::fabs(product) < kSmallestNormal) {
        flags |= lf::kUnderflow | lf::kZero;
    }
    return flags;
}

template <typename Visit>
void forLanesIn(uint8_t laneMask, Visit visit) {
    for (uint32_t lane = 0; lane < 4; ++lane) {
        if ((laneMask & vuLaneMask(lane)) != 0) {
            visit(lane);
        }
    }
}

// The limits are tested before the cast, because converting a double that doesn't fit is undefined
// in C++. A NaN fails both comparisons and gives INT32_MIN.
int32_t saturatedInteger(double value) {
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value > -2147483648.0) {
        return static_cast<int32_t>(value);
    }
    return INT32_MIN;
}

constexpr bool isZero(uint32_t bits) { return (bits & kMagnitude) == 0; }
// Negative zero doesn't count as negative, so a root of -0.0 raises no invalid flag.
constexpr bool isNegative(uint32_t bits) { return (bits & kVuSignBit) != 0 && !isZero(bits); }

// The signed largest finite value an FDIV gives for a zero divisor, with the
// flag that says whether the numerator was zero too.
VuFdivOutcome divisionByZero(uint32_t numerator, uint32_t sign) {
    // 0 / 0 reports invalid and 1 / 0 reports divide by zero; the value is the same apart from the
    // sign the caller passes.
    return {sign | kVuMaxBits, isZero(numerator) ? vu_fdiv_flag::kInvalid : vu_fdiv_flag::kDivideByZero};
}
}  // namespace

// Corrects the result in place as well as returning the flags, so the result has to be written
// back after this call. Lanes outside the mask are left alone and add no flags. zsuo is the union
// of the lane flags.
VuUpperFlags vuExactFlags(VuUpperOperation operation, const VuArithmeticOperands& operands, uint8_t laneMask,
                          VuVector& result) {
    uint32_t laneFlags[4] = {};
    uint32_t zsuo = 0;
    forLanesIn(laneMask, [&](uint32_t lane) {
        laneFlags[lane] = exactLaneFlags(operation, operands.a.u32[lane], operands.b.u32[lane],
                                         operands.acc.u32[lane], result.u32[lane]);
        zsuo |= laneFlags[lane];
    });
    return {vuMacFlag(laneFlags), zsuo};
}

uint32_t vuMultiplyStageFlags(const VuArithmeticOperands& operands, uint8_t laneMask) {
    uint32_t flags = 0;
    forLanesIn(laneMask, [&](uint32_t lane) { flags |= multiplyStageLane(operands.a.u32[lane], operands.b.u32[lane]); });
    return flags;
}

// Each flag owns four bits, with lane 0 in the highest. Flag 1 sets bit 1 * 4 + 3 - 0 = 7 for lane
// 0 and bit 4 for lane 3.
uint32_t vuMacFlag(const uint32_t laneFlags[4]) {
    uint32_t mac = 0;
    for (uint32_t lane = 0; lane < 4; ++lane) {
        for (uint32_t flag = 0; flag < 4; ++flag) {
            if ((laneFlags[lane] & (1u << flag)) != 0) {
                mac |= 1u << (flag * 4 + 3 - lane);
            }
        }
    }
    return mac;
}

void vuCleanLanes(VuVector& lanes, uint8_t laneMask) {
    forLanesIn(laneMask, [&](uint32_t lane) { lanes.u32[lane] = vuCleanFloatBits(lanes.u32[lane]); });
}

// The host's max and min give their second operand unless the first is
// greater (less), as the unit does, and read denormals as zero under DAZ.
VuVector vuMaximum(const VuVector& fs, const VuVector& second) { return store(_mm_max_ps(load(fs), load(second))); }
VuVector vuMinimum(const VuVector& fs, const VuVector& second) { return store(_mm_min_ps(load(fs), load(second))); }

// Clears the sign bit and nothing else; the lanes aren't cleaned here.
VuVector vuAbsolute(const VuVector& fs) {
    VuVector out;
    for (uint32_t lane = 0; lane < 4; ++lane) {
        out.u32[lane] = fs.u32[lane] & kMagnitude;
    }
    return out;
}

VuVector vuIntegerToFloat(const VuVector& integers, uint32_t variant) {
    // Integers of more than 24 significant bits are rounded in this step, by the host's current
    // rounding mode.
    const __m128 converted = _mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(integers.u32)));
    return store(_mm_mul_ps(converted, _mm_set1_ps(kVuItofScales[variant & 3])));
}

// Scaling by a power of two is exact, so one double product per lane gives
// what truncating the single-precision products would wherever they fit.
VuVector vuFloatToInteger(const VuVector& cleaned, uint32_t variant) {
    VuVector out;
    for (uint32_t lane = 0; lane < 4; ++lane) {
        const double scaled = asDouble(cleaned.u32[lane]) * double{kVuFtoiScales[variant & 3]};
        out.u32[lane] = static_cast<uint32_t>(saturatedInteger(scaled));
    }
    return out;
}

uint32_t vuClipJudgement(const VuVector& fs, uint32_t w) {
    // The comparison runs on the bit patterns as signed integers, which order positive floats
    // correctly. A w with a zero exponent counts as the largest denormal pattern, so every normal
    // value is beyond it and no denormal is.
    const auto threshold = static_cast<int32_t>(exponentOf(w) != 0 ? w & kMagnitude : 0x007FFFFFu);
    uint32_t judgement = 0;
    // Each of x, y and z gets two bits, the lower for above +|w| and the upper for below -|w|; the
    // fourth lane isn't judged.
    for (uint32_t lane = 0; lane < 3; ++lane) {
        const uint32_t value = fs.u32[lane];
        if (threshold < static_cast<int32_t>(value)) {
            judgement |= 1u << (2 * lane);
        }
        // Flipping the sign makes a negative value comparable with the positive threshold. For y =
        // -2.0 and w = 1.0, 0xC0000000 fails the first test as a negative integer; flipped to
        // 0x40000000 it exceeds 0x3F800000 and sets 2 << 2 = 8.
        if (threshold < static_cast<int32_t>(value ^ kVuSignBit)) {
            judgement |= 2u << (2 * lane);
        }
    }
    return judgement;
}

VuFdivOutcome vuDivide(uint32_t numerator, uint32_t denominator) {
    const uint32_t n = vuCleanFloatBits(numerator);
    const uint32_t d = vuCleanFloatBits(denominator);
    if (isZero(d)) {
        // The sign is that of the quotient, so the sign of the zero divisor counts: -1 / -0 gives
        // the positive largest value.
        return divisionByZero(n, (n ^ d) & kVuSignBit);
    }
    // The quotient can leave the normal range and is returned as it is; startFdiv cleans it before
    // it is queued.
    return {bitsOf(asFloat(n) / asFloat(d)), 0};
}

VuFdivOutcome vuSquareRoot(uint32_t radicand) {
    const uint32_t d = vuCleanFloatBits(radicand);
    // The root is taken of the magnitude, so -4.0 gives 2.0 with the invalid flag and never a NaN.
    return {bitsOf(std::sqrt(asFloat(d & kMagnitude))), isNegative(d) ? vu_fdiv_flag::kInvalid : 0};
}

VuFdivOutcome vuReciprocalSquareRoot(uint32_t numerator, uint32_t radicand) {
    const uint32_t n = vuCleanFloatBits(numerator);
    const uint32_t d = vuCleanFloatBits(radicand);
    const float root = std::sqrt(asFloat(d & kMagnitude));
    // The root can't be negative, so unlike in vuDivide the sign comes from the numerator alone.
    // This path reports only the flag of divisionByZero.
    if (root == 0.0f) {
        return divisionByZero(n, n & kVuSignBit);
    }
    return {bitsOf(asFloat(n) / root), isNegative(d) ? vu_fdiv_flag::kInvalid : 0};
}
