/*
 * Decodes the low half of GIFtags to learn how much data follows each one, and builds the tag for
 * a resumed image transfer. The packet scan hops from tag to tag by that size until the data ends
 * or a transfer is cut.
 */
#include "vu/vif/vif_gif_tags.h"

#include <cstring>

namespace {
constexpr uint32_t kFlagPacked = 0;
constexpr uint32_t kFlagReglist = 1;
constexpr uint64_t kFlagImage = 2;
}  // namespace

uint64_t gifTagDataBytes(uint64_t tag) {
    const uint64_t loops = tag & 0x7FFFu;
    const uint32_t flag = static_cast<uint32_t>((tag >> 58) & 3u);
    const uint64_t registersField = (tag >> 60) & 0xFu;
    const uint64_t registerCount = registersField == 0 ? 16 : registersField;
    if (flag == kFlagPacked) {
        return loops * registerCount * 16;
    }
    if (flag == kFlagReglist) {
        // Three loops of one register give 24 bytes, rounded up to 32.
        return (loops * registerCount * 8 + 15) & ~uint64_t{15};
    }
    return loops * 16;
}

uint32_t missingImageQuadwords(const uint8_t* packet, uint32_t size) {
    uint64_t offset = 0;
    while (offset + 16 <= size) {
        uint64_t tag;
        std::memcpy(&tag, packet + offset, sizeof(tag));
        offset += 16;
        const uint64_t dataBytes = gifTagDataBytes(tag);
        const uint64_t left = size - offset;
        if (dataBytes > left) {
            const bool image = ((tag >> 58) & 3u) >= kFlagImage;
            // An IMAGE tag for 10 quadwords with 96 bytes left has 6 of them, so 4 are still owed.
            return image ? static_cast<uint32_t>((dataBytes - left) / 16) : 0;
        }
        offset += dataBytes;
    }
    return 0;
}

uint64_t imageGifTag(uint32_t quadwords, bool endOfPacket) {
    return (quadwords & 0x7FFFu) | (endOfPacket ? 0x8000u : 0u) | (kFlagImage << 58);
}
