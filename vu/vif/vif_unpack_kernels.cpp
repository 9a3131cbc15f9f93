/*
 * Unpacks elements into VU1 data memory under the mask, the ROW offset and the skipping or filling
 * schedule. The per-lane choices are worked out ahead of the loop as row vectors, so each write is
 * the same and-add-or step without branching on mask bits. A kernel exists for each valid format
 * and picks one of three loops from the cycle and write lengths; a table lookup gives callers the
 * kernel for a command.
 */
#include "vu/vif/vif_unpack_kernels.h"

#include <array>
#include <cstring>

namespace {
constexpr uint32_t kAddressMask = 0x3FF;
constexpr uint32_t kOffsetMode = 1;

uint32_t maskBits(const VifUnpackParams& params, uint32_t maskRow, uint32_t lane) {
    // Each mask row holds 8 bits, two per lane: row 2, lane 1 sits at bit 18. Without masking the
    // result is 0, which means the lane takes its data normally.
    return params.masked ? (params.mask >> (8 * maskRow + 2 * lane)) & 3u : 0u;
}

void writeThroughRow(uint8_t* target, const uint32_t element[4], const VifUnpackRow& row) {
    if (row.plainCopy) {
        std::memcpy(target, element, 16);
        return;
    }
    uint32_t old[4] = {};
    // Memory is read back only when some lane is protected.
    if (row.needsOld) {
        std::memcpy(old, target, 16);
    }
    uint32_t out[4];
    for (uint32_t i = 0; i < 4; ++i) {
        // The vectors leave one source active per lane: element plus offset, a ROW or COL value
        // alone, or the old contents. A protected lane has andMask and add at 0, so the OR yields
        // just the old value. The addition wraps at 32 bits.
        out[i] = ((element[i] & row.andMask[i]) + row.add[i]) | (old[i] & row.orMask[i]);
    }
    std::memcpy(target, out, 16);
}

// Addresses wrap within 1024 quadwords, so 1025 lands on quadword 1.
uint8_t* quadword(uint8_t* vuData, uint32_t address) { return vuData + 16u * (address & kAddressMask); }

template <VifFormat F>
struct ElementReader {
    static constexpr VifElementLayout kLayout = vifLayoutOf(F);
    static constexpr uint32_t kBytes = vifElementBytes(kLayout.width, kLayout.components);
    const uint8_t* next;

    // Moves on by the element size without a bounds check; the loops limit the number of reads.
    void read(uint32_t lanes[4]) {
        decodeVifElement(kLayout, next, lanes);
        next += kBytes;
    }
};

template <VifFormat F>
void unpackStrided(const VifUnpackParams& params) {
    // With a write length of 1 each write is cycle 0 of its block, so mask row 0 serves them all.
    // Targets are CL apart: start 0 and CL 4 give 0, 4, 8.
    const VifUnpackRow row = vifUnpackRowVectors(params, 0, true);
    ElementReader<F> reader{params.input};
    uint32_t element[4];
    for (uint32_t j = 0; j < params.count; ++j) {
        reader.read(element);
        writeThroughRow(quadword(params.vuData, params.start + j * params.cycleLength), element, row);
    }
}

template <VifFormat F>
void unpackSkipping(const VifUnpackParams& params, const VifUnpackRow (&readRows)[4]) {
    ElementReader<F> reader{params.input};
    uint32_t element[4];
    uint32_t blockBase = params.start;
    uint32_t cycle = 0;
    for (uint32_t j = 0; j < params.count; ++j) {
        reader.read(element);
        // With CL 4, WL 2 and start 0 the targets are 0, 1, 4, 5, 8, 9. Cycles from the fourth on
        // share mask row 3.
        writeThroughRow(quadword(params.vuData, blockBase + cycle), element, readRows[cycle < 3 ? cycle : 3]);
        if (++cycle == params.writeLength) {
            cycle = 0;
            blockBase = (blockBase + params.cycleLength) & kAddressMask;
        }
    }
}

template <VifFormat F>
void unpackFilling(const VifUnpackParams& params, const VifUnpackRow (&readRows)[4]) {
    // Fill writes need row vectors of their own: a lane with mask bits 0 takes the ROW value there
    // instead of input data.
    VifUnpackRow fillRows[4];
    for (uint32_t r = 0; r < 4; ++r) {
        fillRows[r] = vifUnpackRowVectors(params, r, false);
    }
    ElementReader<F> reader{params.input};
    uint32_t element[4] = {};
    const uint32_t none[4] = {};
    uint32_t used = 0;
    uint32_t cycle = 0;
    for (uint32_t j = 0; j < params.count; ++j) {
        const uint32_t maskRow = cycle < 3 ? cycle : 3;
        uint8_t* target = quadword(params.vuData, params.start + j);
        // Targets stay consecutive while input is taken only in the first CL cycles of each block:
        // CL 1 and WL 3 give read, fill, fill. The used count also keeps reads within the elements
        // that were decoded for this code.
        if (cycle < params.cycleLength && used < params.elementCount) {
            reader.read(element);
            ++used;
            writeThroughRow(target, element, readRows[maskRow]);
        } else {
            // Fill rows have andMask 0 in each lane and never allow a plain copy, so the element
            // passed here contributes nothing and zeros will do.
            writeThroughRow(target, none, fillRows[maskRow]);
        }
        if (++cycle == params.writeLength) {
            cycle = 0;
        }
    }
}
}  // namespace

VifUnpackRow vifUnpackRowVectors(const VifUnpackParams& params, uint32_t maskRow, bool readCycle) {
    VifUnpackRow row{};
    // Starts as a plain copy and is cleared by the first lane that needs anything other than the
    // unchanged element.
    row.plainCopy = 1;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t bits = maskBits(params, maskRow, i);
        if (bits != 0) {
            row.plainCopy = 0;
            if (bits == 1) {
                row.add[i] = params.row[i];
            } else if (bits == 2) {
                // COL is picked by the mask row, that is by the cycle, so all lanes using it in
                // one write get the same value. ROW is picked by lane.
                row.add[i] = params.col[maskRow];
            } else {
                row.orMask[i] = 0xFFFFFFFFu;
                row.needsOld = 1;
            }
        } else if (!readCycle) {
            row.add[i] = params.row[i];
            row.plainCopy = 0;
        } else {
            row.andMask[i] = 0xFFFFFFFFu;
            // The offset applies only to unmasked lanes on read cycles. A ROW value of 0 changes
            // nothing, so the plain copy stays possible.
            if (params.offsetAllowed && params.mode == kOffsetMode) {
                row.add[i] = params.row[i];
                if (params.row[i] != 0) {
                    row.plainCopy = 0;
                }
            }
        }
    }
    return row;
}

template <VifFormat F>
void vifUnpackKernel(const VifUnpackParams& params) {
    // Handled before the four row vectors are built, since this loop needs only one. It cannot be
    // a fill case, as a cycle length of 0 has been decoded as 1.
    if (params.writeLength == 1) {
        unpackStrided<F>(params);
        return;
    }
    VifUnpackRow readRows[4];
    for (uint32_t r = 0; r < 4; ++r) {
        readRows[r] = vifUnpackRowVectors(params, r, true);
    }
    if (params.cycleLength >= params.writeLength) {
        unpackSkipping<F>(params, readRows);
    } else {
        unpackFilling<F>(params, readRows);
    }
}

namespace {
// Indexed by the low four bits of the command (vn << 2 | vl), for USN 0 and 1.
using enum VifFormat;
constexpr VifUnpackKernelFunction kReserved = nullptr;
// The order must follow the command bits: four widths for each component count, with null for
// reserved combinations. The 32-bit and V4-5 entries are the same in both tables because sign
// extension does not affect them.
const std::array<VifUnpackKernelFunction, 16> kSignedKernels = {
    &vifUnpackKernel<S_32>,  &vifUnpackKernel<S_16s>,  &vifUnpackKernel<S_8s>,  kReserved,
    &vifUnpackKernel<V2_32>, &vifUnpackKernel<V2_16s>, &vifUnpackKernel<V2_8s>, kReserved,
    &vifUnpackKernel<V3_32>, &vifUnpackKernel<V3_16s>, &vifUnpackKernel<V3_8s>, kReserved,
    &vifUnpackKernel<V4_32>, &vifUnpackKernel<V4_16s>, &vifUnpackKernel<V4_8s>, &vifUnpackKernel<V4_5>,
};
const std::array<VifUnpackKernelFunction, 16> kUnsignedKernels = {
    &vifUnpackKernel<S_32>,  &vifUnpackKernel<S_16u>,  &vifUnpackKernel<S_8u>,  kReserved,
    &vifUnpackKernel<V2_32>, &vifUnpackKernel<V2_16u>, &vifUnpackKernel<V2_8u>, kReserved,
    &vifUnpackKernel<V3_32>, &vifUnpackKernel<V3_16u>, &vifUnpackKernel<V3_8u>, kReserved,
    &vifUnpackKernel<V4_32>, &vifUnpackKernel<V4_16u>, &vifUnpackKernel<V4_8u>, &vifUnpackKernel<V4_5>,
};
}  // namespace

VifUnpackKernelFunction vifUnpackKernelFor(uint32_t command, bool zeroExtended) {
    // The result is null for a reserved format (index 3, 7 or 11), so callers must rule those out
    // before calling through it.
    return (zeroExtended ? kUnsignedKernels : kSignedKernels)[command & 0xFu];
}
