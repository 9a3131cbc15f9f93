#pragma once
// Where DMA reads guest memory: main RAM or the scratchpad, each wrapping at
// its own end.

#include <cstdint>

class PS2Memory;

struct DmaSource {
    uint8_t* region = nullptr;  // main RAM or the scratchpad
    uint32_t regionSize = 0;
    uint32_t offset = 0;  // below regionSize
    bool scratchpad = false;
};

// Scratchpad in either form, folding, then the TLB. False on a TLB miss, a
// missing buffer or an address outside main RAM and the scratchpad.
bool resolveDmaSource(const PS2Memory& memory, uint32_t address, DmaSource& source);

// Calls visit(pointer, size) over `size` bytes from the source, continuing at
// offset 0 when the region ends.
template <typename Visit>
void forEachWrappedChunk(const DmaSource& source, uint64_t size, Visit&& visit) {
    uint32_t offset = source.offset;
    while (size != 0) {
        const uint64_t room = source.regionSize - offset;
        const uint32_t chunk = static_cast<uint32_t>(size < room ? size : room);
        visit(source.region + offset, chunk);
        size -= chunk;
        offset = 0;
    }
}
