#pragma once
// The elementary function unit of VU1: sums of squares, lengths, roots,
// reciprocals and the sine, arctangent and exponential polynomials, in single
// precision with the unit's rounding.

#include <cstdint>

#include "vu/core/vu_pipeline_records.h"

// The functions by the second-table index of their lower word.
namespace vu_efu {
inline constexpr uint32_t kEsadd = 112;
inline constexpr uint32_t kErsadd = 113;
inline constexpr uint32_t kEleng = 114;
inline constexpr uint32_t kErleng = 115;
inline constexpr uint32_t kEatanXy = 116;
inline constexpr uint32_t kEatanXz = 117;
inline constexpr uint32_t kEsum = 118;
inline constexpr uint32_t kEsqrt = 120;
inline constexpr uint32_t kErsqrt = 121;
inline constexpr uint32_t kErcpr = 122;
inline constexpr uint32_t kEsin = 124;
inline constexpr uint32_t kEatan = 125;
inline constexpr uint32_t kEexp = 126;
}  // namespace vu_efu

// The function's result on the raw lanes of fs (lane `fsf` for the scalar
// forms), which are cleaned here; the queue cleans the result.
uint32_t vuEfuResult(uint32_t function, const VuVector& fs, uint32_t fsf);
