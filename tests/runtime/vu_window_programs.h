#pragma once
// The micro programs of the VU window guest program. A unit's program starts
// at its last pair and wraps to pair 0, so its code lies at both ends of
// micro memory, where the EE stores it: the tail is the last two pairs, a
// head the first eight. It copies the first and last quadword of the unit's
// data memory to quadwords 16 and 17 and writes the round's marker to the x
// word of quadword 18. Each round (one store width) has a head of its own,
// which differs from the others in the marker.

#include <cstdint>
#include <string>

#include "tests/vu/vu_micro_encoder.h"

inline constexpr uint32_t kVuWindowRounds = 5;
inline constexpr uint32_t kVuWindowHeadPairs = 8;
inline constexpr uint32_t kVuWindowCopyQuadword = 16;

inline uint32_t vuWindowMarker(uint32_t unit, uint32_t round) { return (unit + 1) * 0x100 + round; }

inline VuMicroProgram vuWindowTail() {
    VuMicroProgram program;
    program.pair("NOP").pair("NOP", "LQ.xyzw VF1, 0(VI0)");
    return program;
}

// The five heads one after the other, round 0 first.
inline VuMicroProgram vuWindowHeads(uint32_t unit) {
    const std::string lastQuadword = unit == 0 ? "255" : "1023";
    VuMicroProgram program;
    for (uint32_t round = 0; round < kVuWindowRounds; ++round) {
        program.pair("NOP", "LQ.xyzw VF2, " + lastQuadword + "(VI0)")
            .pair("NOP", "IADDIU VI1, VI0, " + std::to_string(vuWindowMarker(unit, round)))
            .pair("NOP", "SQ.xyzw VF1, 16(VI0)")
            .pair("NOP", "SQ.xyzw VF2, 17(VI0)")
            .pair("NOP", "ISW.x VI1, 18(VI0)")
            .pair("NOP[E]")
            .pair("NOP")
            .pair("NOP");
    }
    return program;
}
