/*
 * Forwards the vector units' memory requests to PS2Memory; unit 1 selects VU1 and any other number
 * VU0.
 */
#include "runtime/memory_vu_port.h"

#include "runtime/ps2_memory.h"

namespace {
constexpr uint32_t kPath1 = 1;
}  // namespace

const uint8_t* MemoryVuPort::microMemory(uint32_t unit) const {
    return unit == 1 ? memory.vu1Micro() : memory.vu0Micro();
}

uint64_t MemoryVuPort::microGeneration(uint32_t unit) const {
    const auto& generation = unit == 1 ? memory.vu1MicroGeneration : memory.vu0MicroGeneration;
    // Acquire order keeps the caller's later reads from moving ahead of this load.
    return generation.load(std::memory_order_acquire);
}

void MemoryVuPort::submitPath1(const uint8_t* data, uint32_t size) {
    memory.submitGifPacket(kPath1, data, size, true, false);
}
