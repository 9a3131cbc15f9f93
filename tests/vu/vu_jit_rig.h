#pragma once
// A vector unit as compiled code sees it: its micro program decoded, its
// JIT's code buffer in place and a run's limit set, under the host rounding
// of a run with exact flags.

#include <string_view>

#include "tests/vu/vu_micro_encoder.h"
#include "tests/vu/vu_test_memory.h"
#include "vu/interp/vu_host_float_mode.h"
#include "vu/jit/vu_jit.h"
#include "vu/vu_core.h"

class VuJitRig {
public:
    // Slot 0 holds the pair under test.
    explicit VuJitRig(std::string_view upper = "NOP", std::string_view lower = "NOP", uint32_t unit = 1)
        : memory(unit), core(unit), mode(true) {
        memory.load(VuMicroProgram().pair(upper, lower));
        core.prepareRun(memory.bindings());
        jit().runState.cycleLimit = kFarLimit;
    }

    VuJit& jit() { return *core.jit; }

    static constexpr uint64_t kFarLimit = 1u << 30;

    VuTestMemory memory;
    VuCore core;

private:
    VuHostFloatMode mode;
};
