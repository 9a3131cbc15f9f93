#pragma once
// One vector unit that runs single instructions from assembly text under the
// host rounding of a run, bound to its own memories.

#include <bit>
#include <string_view>

#include "tests/vu/vu_micro_encoder.h"
#include "tests/vu/vu_test_memory.h"
#include "vu/interp/vu_host_float_mode.h"
#include "vu/vu_core.h"

constexpr uint32_t vuBits(float value) { return std::bit_cast<uint32_t>(value); }
constexpr VuVector vuLanes(float x, float y, float z, float w) {
    return VuVector{{vuBits(x), vuBits(y), vuBits(z), vuBits(w)}};
}

class VuStepRig {
public:
    explicit VuStepRig(uint32_t unit, bool flagsExact = true) : memory(unit), core(unit), mode(flagsExact) {
        core.prepareRun(memory.bindings());
        core.flagsExact = flagsExact ? 1 : 0;
    }

    void upper(std::string_view text) { core.stepUpper(vu_encoder::upperWord(text)); }
    void lower(std::string_view text) { core.stepLower(vu_encoder::lowerWord(text)); }
    void idle(uint32_t cycles) {
        for (uint32_t n = 0; n < cycles; ++n) core.idleCycle();
    }
    // Flag writes land four cycles after their instruction.
    void landFlags() { idle(4); }

    VuTestMemory memory;
    VuCore core;

private:
    VuHostFloatMode mode;
};
