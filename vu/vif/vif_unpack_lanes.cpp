// UNPACK lane by lane: MODE 2, where each element moves ROW on, and the
// reserved formats, which have no element value.

#include <cstring>

#include "vu/vif/vif_element.h"
#include "vu/vif/vif_unpack.h"

namespace {
// Quadword index mask covering 16 KiB: start 0x3FF with offset 1 wraps to quadword 0.
constexpr uint32_t kAddressMask = 0x3FF;

uint32_t laneValue(const VifUnpackShape& shape, VifRegisters& registers, const uint32_t element[4], bool readCycle,
                   uint32_t old, uint32_t lane) {
    // A cycle that reads no input fills the lane from ROW and leaves ROW unchanged, even in mode
    // 2.
    if (!readCycle) {
        return registers.row[lane];
    }
    if (shape.reserved()) {
        return old;
    }
    const uint32_t mode = registers.mode & 3u;
    if (shape.colour() || mode == 0 || mode == 3) {
        return element[lane];
    }
    const uint32_t value = element[lane] + registers.row[lane];
    // Only mode 2 stores the sum back: ROW 10 with elements 1 and 2 gives 11, then 13, where mode
    // 1 gives 11, then 12.
    if (mode == 2) {
        registers.row[lane] = value;
    }
    return value;
}

void writeLanes(const VifUnpackShape& shape, VifRegisters& registers, const uint32_t element[4], bool readCycle,
                uint32_t maskRow, uint8_t* target) {
    uint32_t lanes[4];
    std::memcpy(lanes, target, 16);
    for (uint32_t i = 0; i < 4; ++i) {
        // Two bits per lane, eight per row, so row 1, lane 2 starts at bit 12. Value 3 matches no
        // branch below, and the lane goes back as loaded.
        const uint32_t bits = shape.masked ? (registers.mask >> (8 * maskRow + 2 * i)) & 3u : 0u;
        if (bits == 0) {
            lanes[i] = laneValue(shape, registers, element, readCycle, lanes[i], i);
        } else if (bits == 1) {
            lanes[i] = registers.row[i];
        } else if (bits == 2) {
            lanes[i] = registers.col[maskRow];
        }
    }
    std::memcpy(target, lanes, 16);
}
}  // namespace

void unpackVif1LaneByLane(const VifUnpackShape& shape, const uint8_t* input, VifRegisters& registers, uint8_t* vuData) {
    const VifElementLayout layout{shape.width, shape.components, shape.zeroExtended};
    const uint32_t mode = registers.mode & 3u;
    const bool rawCopy = shape.reserved() && !shape.masked && (mode == 0 || mode == 3);
    const uint8_t* next = input;
    uint32_t element[4] = {};
    for (uint32_t j = 0; j < shape.count; ++j) {
        const VifWriteSlot slot = vifWriteSlot(shape, j);
        uint8_t* target = vuData + 16u * ((shape.start + slot.offset) & kAddressMask);
        const uint8_t* raw = next;
        // Input moves on only in read cycles, for reserved formats too, even when their bytes are
        // not copied.
        if (slot.readCycle) {
            next += shape.elementBytes;
            if (rawCopy) {
                std::memcpy(target, raw, shape.elementBytes);
                continue;
            }
            if (!shape.reserved()) {
                decodeVifElement(layout, raw, element);
            }
        }
        // Cycle 3 and later share mask row 3, which also keeps the COL index in range.
        writeLanes(shape, registers, element, slot.readCycle, slot.cycle < 3 ? slot.cycle : 3, target);
    }
}
