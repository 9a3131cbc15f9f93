// The guest accessors by width: alignment, scratchpad, GS privileged window,
// folding and the TLB, then main RAM, the VU memories or the register window.

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/ps2_memory.h"

namespace {
constexpr uint32_t kVif0Fifo = 0x10004000;
constexpr uint32_t kVif1Fifo = 0x10005000;

bool isAligned(uint32_t address, uint32_t width) {
    return (address & (width - 1)) == 0;
}

bool inWindow(uint32_t address, uint32_t base, uint32_t size) {
    // The unsigned difference wraps for an address below base, so one comparison covers both ends.
    return address - base < size;
}

bool inRegisterWindow(uint32_t address) {
    return inWindow(address, guest_map::kRegisterBase, guest_map::kRegisterWindowSize);
}

bool inGsPrivilegedWindow(uint32_t address) {
    return inWindow(address, guest_map::kGsPrivilegedBase, guest_map::kGsPrivilegedWindowSize);
}

[[noreturn]] void throwWithAddress(const char* text, uint32_t address) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", address);
    throw std::runtime_error(std::string(text) + hex);
}

constexpr const char* kTlbMissText = "TLB miss for address: 0x";
}  // namespace

bool PS2Memory::translateAddress(uint32_t address, uint32_t& physical) const {
    if (foldGuestAddress(address, physical)) return true;
    const int32_t index = probeTlb(address);
    if (index < 0) return false;
    const TlbEntry& entry = tlb[static_cast<size_t>(index)];
    // The mask covers the offset within the page. With pageMask 0, pfn 0x123 and address
    // 0x50001ABC the offset is 0xABC and the result 0x123ABC.
    const uint32_t mask = (entry.pageMask & 0x01FFE000u) | 0xFFFu;
    physical = (address & mask) | (entry.pfn << 12);
    return true;
}

uint32_t PS2Memory::translateAddressOrThrow(uint32_t address) const {
    uint32_t physical = 0;
    if (!translateAddress(address, physical)) throwWithAddress(kTlbMissText, address);
    return physical;
}

int32_t PS2Memory::probeTlb(uint32_t address) const {
    // The lowest matching index wins when entries overlap, and invalid entries are skipped. A
    // result of -1 is what translateAddress turns into a miss.
    for (size_t index = 0; index < tlb.size(); ++index) {
        const TlbEntry& entry = tlb[index];
        if (!entry.valid) continue;
        const uint32_t mask = (entry.pageMask & 0x01FFE000u) | 0xFFFu;
        if ((entry.vpn & ~mask) == (address & ~mask)) return static_cast<int32_t>(index);
    }
    return -1;
}

bool PS2Memory::getTlbEntry(uint32_t index, uint32_t& vpn, uint32_t& pfn, uint32_t& pageMask,
                            bool& valid) const {
    if (index >= tlb.size()) return false;
    const TlbEntry& entry = tlb[index];
    vpn = entry.vpn;
    pfn = entry.pfn;
    pageMask = entry.pageMask;
    valid = entry.valid != 0;
    return true;
}

bool PS2Memory::setTlbEntry(uint32_t index, uint32_t vpn, uint32_t pfn, uint32_t pageMask, bool valid) {
    if (index >= tlb.size()) return false;
    // Trimming pfn to 20 bits keeps the later shift by 12 inside 32 bits. An index past the table
    // changes nothing.
    tlb[index] = TlbEntry{vpn & ~0xFFFu, pfn & 0xFFFFFu, pageMask & 0x01FFE000u, static_cast<uint8_t>(valid)};
    return true;
}

uint8_t* PS2Memory::scratchpadStorage(uint32_t address) const {
    if (!scratchpadBuffer) return nullptr;
    // Dropping bit 31 makes two addresses that differ only in that bit share storage. There is no
    // range check, so callers must have passed isScratchpadAddress first.
    return scratchpadBuffer.get() + ((address & 0x7FFFFFFFu) - guest_map::kScratchpadBase);
}

// Null means that no plain memory backs the whole access, which includes main RAM past the
// allocated size. The width is part of the test, so a returned pointer covers width bytes.
uint8_t* PS2Memory::plainStorage(uint32_t physical, uint32_t width) const {
    if (physical <= guest_map::kMainRamMask) {
        if (!rdramBuffer || uint64_t{physical} + width > rdramBytes) return nullptr;
        return rdramBuffer.get() + physical;
    }
    struct Window {
        uint32_t base;
        uint32_t size;
        uint8_t* buffer;
    };
    const Window windows[] = {
        {guest_map::kVu0MicroBase, guest_map::kVu0MemorySize, vu0MicroBuffer.get()},
        {guest_map::kVu0DataBase, guest_map::kVu0MemorySize, vu0DataBuffer.get()},
        {guest_map::kVu1MicroBase, guest_map::kVu1MemorySize, vu1MicroBuffer.get()},
        {guest_map::kVu1DataBase, guest_map::kVu1MemorySize, vu1DataBuffer.get()},
    };
    for (const Window& window : windows) {
        // The first range test keeps the offset below the window size; the second refuses an
        // access that starts inside and runs past the end.
        if (window.buffer != nullptr && inWindow(physical, window.base, window.size) &&
            physical - window.base + width <= window.size) {
            return window.buffer + (physical - window.base);
        }
    }
    return nullptr;
}

// Called just before the bytes are copied. Main RAM stores mark code regions by guest address, not
// by physical one, while a store into VU micro memory bumps that unit's generation, so a changed
// number shows a write. Relaxed order serves the counter alone and publishes no memory.
void PS2Memory::notePlainWrite(uint32_t address, uint32_t physical, uint32_t width) {
    if (physical <= guest_map::kMainRamMask) {
        if (width >= 4 && !codeRegions.empty()) markCodeWrites(address, width);
    } else if (inWindow(physical, guest_map::kVu0MicroBase, guest_map::kVu0MemorySize)) {
        vu0MicroGeneration.fetch_add(1, std::memory_order_relaxed);
    } else if (inWindow(physical, guest_map::kVu1MicroBase, guest_map::kVu1MemorySize)) {
        vu1MicroGeneration.fetch_add(1, std::memory_order_relaxed);
    }
}

// False has two causes, a misaligned address or a translation miss, and loadOrRaise turns both
// into the same address error. A translated address that nothing backs reads as zero and succeeds.
// The output is cleared first, so old contents never pass for a result.
template <typename T>
bool PS2Memory::readValue(uint32_t address, T& value) {
    constexpr uint32_t width = sizeof(T);
    value = 0;
    if (!isAligned(address, width)) return false;
    if (isScratchpadAddress(address)) {
        if (const uint8_t* storage = scratchpadStorage(address)) std::memcpy(&value, storage, width);
        return true;
    }
    // This window is matched on the guest address, before translation, and only for 4 and 8 byte
    // accesses; narrower ones go on to translation.
    if constexpr (width >= 4) {
        if (inGsPrivilegedWindow(address)) {
            value = static_cast<T>(readGsPrivileged(address, width));
            return true;
        }
    }
    uint32_t physical = 0;
    if (!translateAddress(address, physical)) return false;
    if (const uint8_t* storage = plainStorage(physical, width)) {
        std::memcpy(&value, storage, width);
        return true;
    }
    if (!inRegisterWindow(physical)) return true;
    if constexpr (width == 8) {
        // An address already in the window takes both stored words raw. One that arrives there by
        // folding or the TLB goes through two read32 calls and so through readHardwareRegister. In
        // both cases the lower address supplies the low half.
        if (inRegisterWindow(address)) {
            value = readRegisterRaw(address) | (uint64_t{readRegisterRaw(address + 4)} << 32);
            return true;
        }
        uint32_t low = 0;
        uint32_t high = 0;
        if (!read32(address, low) || !read32(address + 4, high)) return false;
        value = low | (uint64_t{high} << 32);
    } else if constexpr (width == 4) {
        value = readHardwareRegister(physical);
    } else {
        // Narrow reads fetch the whole word and shift: a halfword at offset 2 of 0x11223344 shifts
        // by 16 and gives 0x1122.
        const uint32_t word = readHardwareRegister(physical & ~3u);
        value = static_cast<T>(word >> ((physical & 3u) * 8));
    }
    return true;
}

// Mirrors readValue in its order of checks and its two ways to fail. A write to a translated
// address that nothing backs is dropped and still reports success.
template <typename T>
bool PS2Memory::writeValue(uint32_t address, T value) {
    constexpr uint32_t width = sizeof(T);
    if (!isAligned(address, width)) return false;
    if (isScratchpadAddress(address)) {
        if (uint8_t* storage = scratchpadStorage(address)) std::memcpy(storage, &value, width);
        return true;
    }
    if constexpr (width >= 4) {
        if (inGsPrivilegedWindow(address)) {
            writeGsPrivileged(address, value, width);
            return true;
        }
    }
    uint32_t physical = 0;
    if (!translateAddress(address, physical)) return false;
    if (uint8_t* storage = plainStorage(physical, width)) {
        notePlainWrite(address, physical, width);
        std::memcpy(storage, &value, width);
        return true;
    }
    if (!inRegisterWindow(physical)) return true;
    if constexpr (width == 8) {
        // The register path takes 32 bits at a time, so any effect of the low word comes before
        // that of the high one.
        writeHardwareRegister(physical, static_cast<uint32_t>(value));
        writeHardwareRegister(physical + 4, static_cast<uint32_t>(value >> 32));
    } else if constexpr (width == 4) {
        writeHardwareRegister(physical, value);
    } else {
        // A narrow store replaces its bytes inside the stored word; the word
        // then takes the register's write path.
        const uint32_t wordAddress = physical & ~3u;
        const uint32_t shift = (physical & 3u) * 8;
        // The inner cast cuts the promoted complement back to the width of the store. A byte at
        // offset 1 gives shift 8 and mask 0xFF00, so 0xAA over 0x11223344 merges to 0x1122AA44.
        const uint32_t laneMask = static_cast<uint32_t>(static_cast<T>(~T{0})) << shift;
        const uint32_t merged = (readRegisterRaw(wordAddress) & ~laneMask) | (uint32_t{value} << shift);
        writeHardwareRegister(wordAddress, merged);
    }
    return true;
}

bool PS2Memory::read8(uint32_t address, uint8_t& value) { return readValue(address, value); }
bool PS2Memory::read16(uint32_t address, uint16_t& value) { return readValue(address, value); }
bool PS2Memory::read32(uint32_t address, uint32_t& value) { return readValue(address, value); }
bool PS2Memory::read64(uint32_t address, uint64_t& value) { return readValue(address, value); }
bool PS2Memory::write8(uint32_t address, uint8_t value) { return writeValue(address, value); }
bool PS2Memory::write16(uint32_t address, uint16_t value) { return writeValue(address, value); }
bool PS2Memory::write32(uint32_t address, uint32_t value) { return writeValue(address, value); }
bool PS2Memory::write64(uint32_t address, uint64_t value) { return writeValue(address, value); }

bool PS2Memory::read128(uint32_t address, GuestQuadword& value) {
    // Quadword accesses drop the low four address bits instead of failing, so 0x10001F reads from
    // 0x100010 and a translation miss is the only failure left.
    address &= ~0xFu;
    value = GuestQuadword{};
    if (isScratchpadAddress(address)) {
        if (const uint8_t* storage = scratchpadStorage(address)) std::memcpy(value.u8, storage, 16);
        return true;
    }
    uint32_t physical = 0;
    if (!translateAddress(address, physical)) return false;
    if (const uint8_t* storage = plainStorage(physical, 16)) std::memcpy(value.u8, storage, 16);
    return true;
}

bool PS2Memory::write128(uint32_t address, const GuestQuadword& value) {
    address &= ~0xFu;
    if (isScratchpadAddress(address)) {
        if (uint8_t* storage = scratchpadStorage(address)) std::memcpy(storage, value.u8, 16);
        return true;
    }
    uint32_t physical = 0;
    if (!translateAddress(address, physical)) return false;
    if (uint8_t* storage = plainStorage(physical, 16)) {
        notePlainWrite(address, physical, 16);
        std::memcpy(storage, value.u8, 16);
        return true;
    }
    // Both FIFO addresses are tested ahead of the register window, so the quadword reaches the
    // packet code whole instead of as four word writes.
    if (physical == kVif0Fifo) {
        processVif0Packet(value.u8, 16);
        return true;
    }
    if (physical == kVif1Fifo) {
        processVif1Packet(value.u8, 16);
        return true;
    }
    if (!inRegisterWindow(physical)) return true;
    for (uint32_t word = 0; word < 4; ++word) writeHardwareRegister(physical + word * 4, value.u32[word]);
    return true;
}

uint8_t PS2Memory::read8OrThrow(uint32_t address) {
    uint8_t value = 0;
    // Alignment cannot fail for a byte, so a false result is a translation miss and the message
    // fits. The same holds for write128OrThrow, since write128 aligns down.
    if (!read8(address, value)) throwWithAddress(kTlbMissText, address);
    return value;
}

void PS2Memory::write8OrThrow(uint32_t address, uint8_t value) {
    if (!write8(address, value)) throwWithAddress(kTlbMissText, address);
}

void PS2Memory::write32OrThrow(uint32_t address, uint32_t value) {
    // write32 answers false for both causes, so alignment is tested first to give each its own
    // message.
    if (!isAligned(address, 4)) throwWithAddress("Unaligned 32-bit write at address: 0x", address);
    if (!write32(address, value)) throwWithAddress(kTlbMissText, address);
}

void PS2Memory::write128OrThrow(uint32_t address, const GuestQuadword& value) {
    if (!write128(address, value)) throwWithAddress(kTlbMissText, address);
}
