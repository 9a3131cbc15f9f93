/*
 * Turns 32-bit guest addresses into folded physical addresses or host pointers. Both pointer forms
 * test for the scratchpad first and otherwise bring the address into main RAM; the form with a
 * length also refuses a buffer that runs past its region. Scratchpad storage is reached through
 * one process-wide atomic pointer, so it has to be published before scratchpad addresses resolve.
 */
#include "common/guest_address_map.h"

#include <atomic>

namespace {
std::atomic<uint8_t*> g_publishedScratchpad{nullptr};

uint32_t scratchpadOffset(uint32_t address) {
    // Clearing bit 31 gives the mirror the same offset: 0x70000010 and 0xF0000010 both yield 0x10.
    // Meaningful only once isScratchpadAddress has accepted the address.
    return (address & 0x7FFFFFFFu) - guest_map::kScratchpadBase;
}

// The main-RAM offset a host pointer lands at; unbacked windows fall into RAM.
uint32_t mainRamOffset(uint32_t address) {
    uint32_t offset = 0;
    if (address < 0x20000000u) {
        offset = address;
    } else if (address < 0x40000000u || (address >= 0x80000000u && address < 0xC0000000u)) {
        offset = address & 0x1FFFFFFFu;
    }
    // Offsets beyond RAM wrap around: 0x82000010 is stripped to 0x02000010 and then masked to
    // 0x10.
    return offset < guest_map::kMainRamSize ? offset : (offset & guest_map::kMainRamMask);
}

bool fitsIn(uint32_t offset, size_t length, uint32_t regionSize) {
    // Subtracting from the region size, instead of adding offset and length, cannot overflow for a
    // huge length. The first test keeps the subtraction from wrapping below zero.
    return offset <= regionSize && length <= regionSize - offset;
}
}  // namespace

bool foldGuestAddress(uint32_t address, uint32_t& physical) {
    // Has to come first: 0x70000000 also lies below 0x80000000 and would otherwise be returned
    // unchanged.
    if (isScratchpadAddress(address)) {
        physical = scratchpadOffset(address);
        return true;
    }
    if (address >= 0x20000000u && address < 0x40000000u) {
        physical = address & guest_map::kMainRamMask;
        return true;
    }
    if (address < 0x80000000u) {
        physical = address;
        return true;
    }
    if (address < 0xC0000000u) {
        physical = address & 0x1FFFFFFFu;
        return true;
    }
    return false;
}

uint8_t* resolveGuestPointer(uint8_t* rdram, uint32_t address) {
    if (rdram == nullptr) return nullptr;
    if (isScratchpadAddress(address)) {
        uint8_t* scratchpad = publishedScratchpad();
        return scratchpad == nullptr ? nullptr : scratchpad + scratchpadOffset(address);
    }
    return rdram + mainRamOffset(address);
}

uint8_t* resolveGuestPointer(uint8_t* rdram, uint32_t address, size_t length) {
    if (rdram == nullptr) return nullptr;
    if (isScratchpadAddress(address)) {
        uint8_t* scratchpad = publishedScratchpad();
        const uint32_t offset = scratchpadOffset(address);
        if (scratchpad == nullptr || !fitsIn(offset, length, guest_map::kScratchpadSize)) return nullptr;
        return scratchpad + offset;
    }
    const uint32_t offset = mainRamOffset(address);
    if (!fitsIn(offset, length, guest_map::kMainRamSize)) return nullptr;
    return rdram + offset;
}

void publishScratchpad(uint8_t* scratchpad) {
    // Pairs with the acquire load in publishedScratchpad, so a reader that sees the pointer also
    // sees what was written to the memory before publishing.
    g_publishedScratchpad.store(scratchpad, std::memory_order_release);
}

void unpublishScratchpad(uint8_t* scratchpad) {
    uint8_t* expected = scratchpad;
    // If another memory has published its own pointer in the meantime, the exchange fails and that
    // pointer stays.
    g_publishedScratchpad.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

uint8_t* publishedScratchpad() {
    return g_publishedScratchpad.load(std::memory_order_acquire);
}
