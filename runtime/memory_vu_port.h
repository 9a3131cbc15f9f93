#pragma once
// Guest memory as the vector units reach it: their micro memories, the
// counters of writes to them, and PATH1 for XGKICK.

#include <cstdint>

#include "vu/vu_core.h"

class PS2Memory;

class MemoryVuPort final : public VuMemoryPort {
public:
    explicit MemoryVuPort(PS2Memory& memory) : memory(memory) {}

    const uint8_t* microMemory(uint32_t unit) const override;
    uint64_t microGeneration(uint32_t unit) const override;
    void submitPath1(const uint8_t* data, uint32_t size) override;

private:
    PS2Memory& memory;
};
