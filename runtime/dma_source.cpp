/*
 * Turns a guest DMA address into a host buffer, its size and a starting offset, ready for
 * forEachWrappedChunk.
 */
#include "runtime/dma_source.h"

#include "runtime/ps2_memory.h"

bool resolveDmaSource(const PS2Memory& memory, uint32_t address, DmaSource& source) {
    uint32_t physical = 0;
    if (!memory.translateAddress(address, physical)) {
        return false;
    }
    if (isScratchpadAddress(address)) {
        if (memory.scratchpad() == nullptr) {
            return false;
        }
        source = DmaSource{memory.scratchpad(), guest_map::kScratchpadSize, physical, true};
        return true;
    }
    const uint32_t ramSize = static_cast<uint32_t>(memory.rdramSize());
    // Refusing offsets past the end keeps offset below regionSize, which forEachWrappedChunk needs
    // for its unsigned subtraction.
    if (memory.rdram() == nullptr || physical >= ramSize) {
        return false;
    }
    source = DmaSource{memory.rdram(), ramSize, physical, false};
    return true;
}
