#pragma once
// One vector unit running whole micro programs from its own memories, the
// way the VIF and VCALLMS start them.

#include <memory>

#include "tests/vu/vu_micro_encoder.h"
#include "tests/vu/vu_test_memory.h"
#include "vu/vu_core.h"

class VuRunRig {
public:
    explicit VuRunRig(uint32_t unit) : memory(unit), unit(std::make_unique<VuCore>(unit)) {}

    VuCore& core() { return *unit; }
    void load(const VuMicroProgram& program, uint32_t address = 0) { memory.load(program, address); }
    void start(uint32_t budget = 0x10000, uint32_t address = 0) {
        unit->startMicroProgram(memory.bindings(), address, 0, 0, budget);
    }
    void resume(uint32_t budget) { unit->continueMicroProgram(memory.bindings(), 0, 0, budget); }
    // Continues in slices of `budget` until the program has ended at endAddress.
    void resumeUntilEnded(uint32_t budget, uint32_t endAddress) {
        for (int slices = 0; slices < 100000 && !endedAt(endAddress); ++slices) resume(budget);
    }
    bool endedAt(uint32_t endAddress) const {
        return unit->tpc == endAddress && unit->ebitPending == 0 && !unit->pipelinesBusy() &&
               unit->xgkickActive == 0;
    }

    VuTestMemory memory;
    std::unique_ptr<VuCore> unit;
};
