#pragma once
// How a 32-bit EE address reaches host storage: the fast-path test generated
// code makes before each load and store, segment folding, and host pointers
// for guest buffers.

#include <cstddef>
#include <cstdint>

namespace guest_map {
constexpr uint32_t kMainRamSize = 0x02000000;
constexpr uint32_t kMainRamMask = 0x01FFFFFF;
constexpr uint32_t kScratchpadBase = 0x70000000;
constexpr uint32_t kScratchpadSize = 0x4000;
constexpr uint32_t kRegisterBase = 0x10000000;
constexpr uint32_t kRegisterWindowSize = 0x10000;
constexpr uint32_t kGsPrivilegedBase = 0x12000000;
constexpr uint32_t kGsPrivilegedWindowSize = 0x2000;
constexpr uint32_t kVu0MicroBase = 0x11000000;
constexpr uint32_t kVu0DataBase = 0x11004000;
constexpr uint32_t kVu1MicroBase = 0x11008000;
constexpr uint32_t kVu1DataBase = 0x1100C000;
constexpr uint32_t kVu0MemorySize = 0x1000;
constexpr uint32_t kVu1MemorySize = 0x4000;
constexpr uint32_t kBiosBase = 0x1FC00000;
constexpr uint32_t kBiosSize = 0x400000;
constexpr uint32_t kTlbBase = 0xC0000000;
}  // namespace guest_map

// True when generated code must take the runtime's accessors for this address;
// false means main RAM at address & 0x01FFFFFF. Branches only, no memory access.
constexpr bool isSlowPathAddress(uint32_t address) {
    if (address < 0x10000000u) return false;
    if (address >= 0xC0000000u) return true;
    const uint32_t b = address >= 0x80000000u ? (address & 0x1FFFFFFFu) : address;
    return b - 0x1FC00000u < 0x400000u      // BIOS
           || b - 0x70000000u < 0x4000u     // scratchpad
           || b - 0x10000000u < 0x10000u    // hardware registers
           || b - 0x12000000u < 0x2000u     // GS privileged registers
           || b - 0x11000000u < 0x10000u;   // the four VU memories and the gaps between them
}

// The scratchpad at 0x70000000 and its mirror with bit 31 set.
constexpr bool isScratchpadAddress(uint32_t address) {
    return address - guest_map::kScratchpadBase < guest_map::kScratchpadSize ||
           ((address & 0x80000000u) != 0 &&
            (address & 0x7FFFFFFFu) - guest_map::kScratchpadBase < guest_map::kScratchpadSize);
}

// Segment folding without the TLB: scratchpad addresses give their offset;
// false for 0xC0000000 and above outside the scratchpad mirror.
bool foldGuestAddress(uint32_t address, uint32_t& physical);

// Host pointer for a guest buffer; never consults the TLB and lands
// unbacked addresses inside main RAM. Null without rdram, or for a scratchpad
// address while no scratchpad is published.
uint8_t* resolveGuestPointer(uint8_t* rdram, uint32_t address);

// The same for a buffer of `length` bytes: null when the buffer would pass the
// end of the region the address lands in (32 MiB of main RAM, 16 KiB of
// scratchpad). Every caller that turns a guest buffer into a host pointer
// uses this form.
uint8_t* resolveGuestPointer(uint8_t* rdram, uint32_t address, size_t length);

// The process-wide scratchpad pointer of the memory initialised last.
void publishScratchpad(uint8_t* scratchpad);
// Clears the published pointer if it is still `scratchpad`.
void unpublishScratchpad(uint8_t* scratchpad);
uint8_t* publishedScratchpad();
