#pragma once
// A vector unit's share of guest memory without the runtime: micro and data
// memory of the unit's size, the micro memory's write counter, and the PATH1
// chains that reach it.

#include <xmmintrin.h>

#include <cstdint>
#include <vector>

#include "tests/vu/vu_micro_encoder.h"
#include "vu/vu_core.h"

class VuTestMemory final : public VuMemoryPort {
public:
    explicit VuTestMemory(uint32_t unit)
        : unit(unit), size(unit == 1 ? 0x4000u : 0x1000u), micro(size, 0), data(size, 0) {}

    const uint8_t* microMemory(uint32_t wanted) const override { return wanted == unit ? micro.data() : nullptr; }
    uint64_t microGeneration(uint32_t) const override { return generation; }
    void submitPath1(const uint8_t* bytes, uint32_t length) override {
        chains.emplace_back(bytes, bytes + length);
        deliveryMxcsr.push_back(_mm_getcsr());
    }

    VuRunBindings bindings() { return {micro.data(), size, data.data(), size, nullptr, this}; }

    // As an MPG upload does: the bytes change and so does the counter.
    void load(const VuMicroProgram& program, uint32_t address = 0) {
        program.writeTo(micro.data(), size, address);
        ++generation;
    }

    uint32_t unit;
    uint32_t size;
    std::vector<uint8_t> micro;
    std::vector<uint8_t> data;
    uint64_t generation = 1;
    std::vector<std::vector<uint8_t>> chains;
    std::vector<uint32_t> deliveryMxcsr;  // the host control word each chain arrived under
};
