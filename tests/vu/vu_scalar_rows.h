/*
 * Pairs single FDIV and EFU instructions with their inputs, the exact bits expected in Q or P and
 * the latency in cycles. Results are kept as bit patterns because the last bit and the sign of
 * zero matter: 1/3 is expected as 0x3EAAAAAA, cut off, where rounding to nearest would give
 * 0x3EAAAAAB.
 */
#pragma once
// FDIV and EFU cases with their worked results, which every engine of the
// vector units must give.

#include <cstdint>

#include "tests/vu/vu_step_rig.h"

namespace vu_test_values {
inline constexpr uint32_t kMax = 0x7F7FFFFF;
inline constexpr uint32_t kNegativeMax = 0xFF7FFFFF;
// Serves as an input pattern; the expected results top out at kMax.
inline constexpr uint32_t kInfinity = 0x7F800000;
}  // namespace vu_test_values

namespace vu_scalar_rows {
using namespace vu_test_values;

struct FdivRow {
    const char* instruction;  // reads VF1x and VF2x
    float numerator;
    float denominator;
    uint32_t q;
    // Carries a cause and its sticky copy six bits higher: 0x20 with 0x800 for division by zero,
    // 0x10 with 0x400 for an invalid operation.
    uint32_t status;
    uint32_t latency;
};

// Zero divisors give the largest finite value under the combined sign, so 1 / -0 is kNegativeMax.
// A zero over zero reports 0x410 in place of 0x820. Roots of negative numbers use the magnitude
// and still report it: RSQRT of 1 and -4 is 1 / 2 = 0.5 with 0x410.
inline const FdivRow kFdivRows[] = {
    {"DIV Q, VF1x, VF2x", 1, 0, kMax, 0x820, 7},
    {"DIV Q, VF1x, VF2x", 0, 0, kMax, 0x410, 7},
    {"DIV Q, VF1x, VF2x", -1, 0, kNegativeMax, 0x820, 7},
    {"DIV Q, VF1x, VF2x", 1, -0.0f, kNegativeMax, 0x820, 7},
    {"DIV Q, VF1x, VF2x", 1, 3, 0x3EAAAAAA, 0, 7},
    {"SQRT Q, VF2x", 0, -4, vuBits(2), 0x410, 7},
    {"SQRT Q, VF2x", 0, -0.0f, 0, 0, 7},
    {"RSQRT Q, VF1x, VF2x", 1, -4, vuBits(0.5f), 0x410, 13},
    {"RSQRT Q, VF1x, VF2x", 2, -4, vuBits(1), 0x410, 13},
    {"RSQRT Q, VF1x, VF2x", -1, 0, kNegativeMax, 0x820, 13},
    {"RSQRT Q, VF1x, VF2x", 0, 0, kMax, 0x410, 13},
};

struct EfuRow {
    const char* instruction;  // reads VF1
    VuVector fs;
    uint32_t p;
    uint32_t latency;
};

// The sums of squares leave w out: 1 + 4 + 9 = 14 although w is 9. In the ESUM row w + z is 2^-24
// + 2^-24 = 2^-23, just enough to raise 1 by its last bit; added to 1 one after the other, with
// the excess cut off, both would vanish.
inline const EfuRow kEfuRows[] = {
    {"ESADD P, VF1", vuLanes(1, 2, 3, 9), vuBits(14), 11},
    {"ESADD P, VF1", vuLanes(0.1f, 0.2f, 0.3f, 0), 0x3E0F5C29, 11},
    {"ERSADD P, VF1", vuLanes(1, 1, 1, 0), 0x3EAAAAAA, 18},
    {"ERSADD P, VF1", vuLanes(0, 0, 0, 5), 0, 18},
    {"ELENG P, VF1", vuLanes(1, 1, 1, 0), 0x3FDDB3D7, 18},
    {"ERLENG P, VF1", vuLanes(0, 3, 4, 0), 0x3E4CCCCC, 24},
    // One order on every path: (w + z) + (y + x).
    {"ESUM P, VF1", {{vuBits(1), 0, 0x33800000, 0x33800000}}, 0x3F800001, 12},
    {"ESQRT P, VF1x", vuLanes(2, 0, 0, 0), 0x3FB504F3, 12},
    {"ESQRT P, VF1y", vuLanes(0, -4, 0, 0), vuBits(-4), 12},
    {"ERSQRT P, VF1x", vuLanes(2, 0, 0, 0), 0x3F3504F3, 18},
    {"ERSQRT P, VF1x", vuLanes(-4, 0, 0, 0), vuBits(-4), 18},
    {"ERCPR P, VF1z", vuLanes(0, 0, 3, 0), 0x3EAAAAAA, 12},
    {"ERCPR P, VF1x", vuLanes(0, 0, 0, 0), 0, 12},
    {"ESIN P, VF1x", vuLanes(0.5f, 0, 0, 0), 0x3EF57743, 29},
    {"ESIN P, VF1w", vuLanes(0, 0, 0, 1), 0x3F576AA4, 29},
    {"EATAN P, VF1x", vuLanes(0.5f, 0, 0, 0), 0x3F9FE2D7, 54},
    {"EATAN P, VF1x", vuLanes(-0.25f, 0, 0, 0), 0x3F0A58E6, 54},
    {"EATANxy P, VF1", vuLanes(2, 1, 0, 0), 0x3F9FE2D7, 54},
    {"EATANxy P, VF1", vuLanes(0, 3, 0, 0), vuBits(3), 54},
    {"EATANxz P, VF1", vuLanes(1, 0, 1, 0), 0x3FCA1D99, 54},
    {"EEXP P, VF1x", vuLanes(0, 0, 0, 0), vuBits(1), 44},
    {"EEXP P, VF1x", vuLanes(1, 0, 0, 0), 0x3EBC5AB6, 44},
    {"EEXP P, VF1x", vuLanes(-2, 0, 0, 0), 0x40EBD906, 44},
    // Inputs are cleaned: an infinity pattern is the largest finite value.
    {"ERCPR P, VF1x", {{kInfinity}}, 0, 12},
};
}  // namespace vu_scalar_rows
