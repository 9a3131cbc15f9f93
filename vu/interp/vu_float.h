#pragma once
// The vector units' float rules. Their floats have no infinities, NaNs or
// denormals and round toward zero; results report themselves through the
// MAC, status and clip flags. The host computes in IEEE single precision
// under the control word of the run (round toward zero, and flush-to-zero
// with denormals-are-zero when no flag can be read), so what is left here is
// cleaning operands and results and deriving the flags. The interpreter, the
// single-step executors and the JIT's callbacks all compute through these.
//
// Operands are cleaned by the caller: in the exact mode with vuCleanFloatBits,
// in the fast mode only exponent 255 (the host reads denormals as zero).

#include <emmintrin.h>

#include <cstdint>

#include "vu/core/vu_instruction_table.h"
#include "vu/core/vu_pipeline_records.h"

inline constexpr uint32_t kVuSignBit = 0x80000000;
inline constexpr uint32_t kVuMaxBits = 0x7F7FFFFF;  // the largest finite value

// ITOF0/4/12/15 scale their integers by these, FTOI0/4/12/15 their floats.
inline constexpr float kVuItofScales[4] = {1.0f, 0.0625f, 0.000244140625f, 0.000030517578125f};
inline constexpr float kVuFtoiScales[4] = {1.0f, 16.0f, 4096.0f, 32768.0f};

// Flags of one lane; MAC holds them per lane, status ORs them.
namespace vu_lane_flag {
inline constexpr uint32_t kZero = 0x1;
inline constexpr uint32_t kSign = 0x2;
inline constexpr uint32_t kUnderflow = 0x4;
inline constexpr uint32_t kOverflow = 0x8;
}  // namespace vu_lane_flag

// Status bits an FDIV result brings along (with their sticky copies).
namespace vu_fdiv_flag {
inline constexpr uint32_t kInvalid = 0x10;
inline constexpr uint32_t kDivideByZero = 0x20;
}  // namespace vu_fdiv_flag

constexpr bool vuIsSpecialFloat(uint32_t bits) {
    const uint32_t exponent = (bits >> 23) & 0xFF;
    return exponent == 0xFF || (exponent == 0 && (bits & 0x7FFFFF) != 0);
}

// Exponent 255 gives the signed largest finite value; the rest is kept.
constexpr uint32_t vuClampExponent255(uint32_t bits) {
    return ((bits >> 23) & 0xFF) == 0xFF ? (bits & kVuSignBit) | kVuMaxBits : bits;
}

constexpr uint32_t vuCleanOperand(uint32_t bits, bool exact) {
    return exact ? vuCleanFloatBits(bits) : vuClampExponent255(bits);
}

// vuCleanOperand of all four lanes at once; inline, as every upper operand
// goes through it.
inline VuVector vuCleanOperands(const VuVector& lanes, bool exact) {
    const __m128i value = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.u32));
    const __m128i exponentBits = _mm_set1_epi32(0x7F800000);
    const __m128i sign = _mm_and_si128(value, _mm_set1_epi32(static_cast<int32_t>(kVuSignBit)));
    const __m128i exponent = _mm_and_si128(value, exponentBits);
    const __m128i special = _mm_cmpeq_epi32(exponent, exponentBits);
    const __m128i largest = _mm_or_si128(sign, _mm_set1_epi32(static_cast<int32_t>(kVuMaxBits)));
    __m128i out = _mm_or_si128(_mm_andnot_si128(special, value), _mm_and_si128(special, largest));
    if (exact) {
        const __m128i tiny = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
        out = _mm_or_si128(_mm_andnot_si128(tiny, out), _mm_and_si128(tiny, sign));
    }
    VuVector cleaned;
    _mm_store_si128(reinterpret_cast<__m128i*>(cleaned.u32), out);
    return cleaned;
}

// The operands of one upper operation, cleaned: fs, the second operand and
// the accumulator, lane by lane as the operation pairs them.
struct VuArithmeticOperands {
    VuVector a;
    VuVector b;
    VuVector acc;
};

constexpr bool vuIsFused(VuUpperOperation operation) {
    return operation == VuUpperOperation::MultiplyAdd || operation == VuUpperOperation::MultiplySubtract;
}


struct VuUpperFlags {
    uint32_t mac;   // lane flags, 16 bits
    uint32_t zsuo;  // the OR of the lane flags: status Z S U O
};

// The exact flags of an arithmetic result's lanes in the mask. Lanes whose
// single-precision result cannot stand (zero from operands that may have
// underflowed, special, or the largest finite value) are recomputed in double
// precision and replaced by a signed zero or the signed largest finite value
// where that says so.
VuUpperFlags vuExactFlags(VuUpperOperation operation, const VuArithmeticOperands& operands, uint8_t laneMask,
                          VuVector& result);

// The multiply stage of the fused forms: bits of the products a * b of the
// lanes in the mask, ORed; they reach only the sticky status bits.
uint32_t vuMultiplyStageFlags(const VuArithmeticOperands& operands, uint8_t laneMask);

// Lane flags (vu_lane_flag, lane 0 = x) placed as the MAC flag holds them.
uint32_t vuMacFlag(const uint32_t laneFlags[4]);

// vuCleanFloatBits of the lanes in the mask: the exact mode's result cleaning.
void vuCleanLanes(VuVector& lanes, uint8_t laneMask);

// fs where it is greater (less) than the second operand, else the second.
VuVector vuMaximum(const VuVector& fs, const VuVector& second);
VuVector vuMinimum(const VuVector& fs, const VuVector& second);
VuVector vuAbsolute(const VuVector& fs);

// ITOF0/4/12/15 and FTOI0/4/12/15 by variant 0-3. FTOI saturates to the
// 32-bit range; its input is cleaned.
VuVector vuIntegerToFloat(const VuVector& integers, uint32_t variant);
VuVector vuFloatToInteger(const VuVector& cleaned, uint32_t variant);

// CLIP's six bits (x+ x- y+ y- z+ z-, from bit 0) of fs.xyz against |w|, on
// the raw bit patterns.
uint32_t vuClipJudgement(const VuVector& fs, uint32_t w);

// An FDIV result before the queue cleans it, and the status it raises
// (vu_fdiv_flag). The inputs are raw lanes, cleaned here.
struct VuFdivOutcome {
    uint32_t value;
    uint32_t flags;
};
VuFdivOutcome vuDivide(uint32_t numerator, uint32_t denominator);
VuFdivOutcome vuSquareRoot(uint32_t radicand);
VuFdivOutcome vuReciprocalSquareRoot(uint32_t numerator, uint32_t radicand);
