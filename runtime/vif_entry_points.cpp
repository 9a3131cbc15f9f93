// Where VIF codes and data leave guest memory for the VIF units.

#include "runtime/ps2_memory.h"

namespace {
void receiveRamRange(VifUnit& unit, const uint8_t* rdram, size_t rdramSize, uint32_t offset, uint32_t size) {
    if (rdram == nullptr || offset >= rdramSize) {
        return;
    }
    const uint64_t room = rdramSize - offset;
    unit.receive(rdram + offset, static_cast<uint32_t>(size < room ? size : room));
}
}  // namespace

void PS2Memory::processVif0Packet(const uint8_t* data, uint32_t size) { vif0Unit.receive(data, size); }

void PS2Memory::processVif1Packet(const uint8_t* data, uint32_t size) { vif1Unit.receive(data, size); }

void PS2Memory::processVif0Dma(uint32_t offset, uint32_t size) {
    receiveRamRange(vif0Unit, rdram(), rdramSize(), offset, size);
}

void PS2Memory::processVif1Dma(uint32_t offset, uint32_t size) {
    receiveRamRange(vif1Unit, rdram(), rdramSize(), offset, size);
}
