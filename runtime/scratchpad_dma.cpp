// Scratchpad DMA: fromSPR copies scratchpad to main RAM, toSPR main RAM to
// scratchpad; the scratchpad side wraps at 16 KiB.

#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/ps2_memory.h"

using namespace dma_channel;

namespace {
// Wraps a byte offset into the 16 KiB scratchpad: 0x3FF0 plus 0x10 is 0x4000, which becomes 0.
constexpr uint32_t kScratchpadOffsetMask = 0x3FFF;
// Unlike the offset mask this also drops the low four bits, so SADR stays on a 16-byte boundary.
constexpr uint32_t kScratchpadAddressMask = 0x3FF0;
constexpr uint32_t kMainRamAddressMask = 0x7FFFFFF0;

// Prints for the first bad transfer of the process only; later ones complete silently.
void warnBadScratchpadTransfer(uint32_t madr) {
    static std::once_flag warned;
    std::call_once(warned, [madr] {
        std::fprintf(stderr,
                     "PS2Memory: scratchpad DMA with MADR=0x%08x outside main RAM; completing the channel without "
                     "moving data.\n",
                     madr);
    });
}
}  // namespace

// False means the transfer is not handled here (another channel, or nonzero mode bits 2-3 in CHCR)
// and no register was touched. True means the channel was completed, even when nothing could be
// copied.
bool PS2Memory::runScratchpadDma(uint32_t base, uint32_t chcrValue) {
    if ((base != kFromScratchpadBase && base != kToScratchpadBase) || ((chcrValue >> 2) & 3) != 0) {
        return false;
    }
    const bool fromScratchpad = base == kFromScratchpadBase;
    const uint32_t channel = fromScratchpad ? kFromScratchpad : kToScratchpad;
    // QWC counts 16-byte units, so the largest transfer is 0xFFFF0 bytes; a zero count copies
    // nothing and still completes.
    const uint32_t size = (readRegisterRaw(base + kQwc) & 0xFFFF) * 16;
    const uint32_t sadr = readRegisterRaw(base + kSadr) & kScratchpadAddressMask;
    const uint32_t madr = readRegisterRaw(base + kMadr) & kMainRamAddressMask;

    uint32_t ramOffset = 0;
    // translateAddress fills ramOffset, which the bounds test then uses, so the order of these
    // tests matters. The sum is 64-bit so that it cannot wrap.
    const bool mapped = rdram() != nullptr && scratchpad() != nullptr && !isScratchpadAddress(madr) &&
                        translateAddress(madr, ramOffset) && uint64_t{ramOffset} + size <= rdramSize();
    if (!mapped) {
        // The guest still sees the transfer end; leaving STR set would hang it.
        warnBadScratchpadTransfer(madr);
        completeDmaChannel(channel);
        return true;
    }

    uint32_t copied = 0;
    while (copied < size) {
        // Only the scratchpad side wraps. With SADR 0x3FF0 and 0x20 bytes, the first chunk is the
        // 0x10 bytes up to the end and the second starts at offset 0, while the RAM side runs
        // straight on.
        const uint32_t scratchpadOffset = (sadr + copied) & kScratchpadOffsetMask;
        const uint32_t room = guest_map::kScratchpadSize - scratchpadOffset;
        const uint32_t chunk = size - copied < room ? size - copied : room;
        uint8_t* ram = rdram() + ramOffset + copied;
        uint8_t* pad = scratchpad() + scratchpadOffset;
        if (fromScratchpad) {
            std::memcpy(ram, pad, chunk);
        } else {
            std::memcpy(pad, ram, chunk);
        }
        copied += chunk;
    }
    // Only this direction writes main RAM, where registered code regions may lie.
    if (fromScratchpad && !codeRegions.empty()) {
        markCodeWrites(ramOffset, size);
    }
    // Both address registers are left just past the transfer, wrapped by their masks, before the
    // channel is completed.
    writeRegisterRaw(base + kMadr, (madr + size) & kMainRamAddressMask);
    writeRegisterRaw(base + kSadr, (sadr + size) & kScratchpadAddressMask);
    completeDmaChannel(channel);
    return true;
}
