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
        : VuJitRig(VuMicroProgram().pair(upper, lower), unit) {}

    explicit VuJitRig(const VuMicroProgram& program, uint32_t unit = 1) : memory(unit), core(unit), mode(true) {
        memory.load(program);
        core.prepareRun(memory.bindings());
        jit().runState.cycleLimit = kFarLimit;
    }

    VuJit& jit() { return *core.jit; }

    // What a run sets up before it enters compiled code, for the unit's
    // micro memory: the slot count, the data mask and the block table of
    // the mode.
    void prepareEntry(uint8_t exactFlags, uint64_t cycleLimit = kFarLimit) {
        jit().ensureCodeBuffer();
        jit().runState.slotCount = memory.size / 8;
        jit().runState.slotMask = memory.size / 8 - 1;
        jit().runState.dataMask = memory.size - 1;
        jit().runState.cycleLimit = cycleLimit;
        jit().currentTable = jit().blockTables[exactFlags];
        limit = cycleLimit;
    }

    // Enters compiled code at tpc; the exit code.
    uint32_t enter() {
        const auto entry = reinterpret_cast<VuJitEntry>(jit().jitEntry);
        return entry(&core, memory.data.data(), limit, &jit());
    }

    static constexpr uint64_t kFarLimit = 1u << 30;

    VuTestMemory memory;
    VuCore core;
    uint64_t limit = kFarLimit;

private:
    VuHostFloatMode mode;
};
