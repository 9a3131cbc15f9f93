#pragma once
// The UNPACK kernels for every case but MODE 2 and the reserved formats: one
// routine per element format, with the mask, ROW/COL and offset mode folded
// into precomputed row vectors.

#include <cstdint>

#include "vu/vif/vif_element.h"

// The treatment of one mask row: ((element & andMask) + add) | (old & orMask).
struct VifUnpackRow {
    uint32_t andMask[4];
    uint32_t add[4];
    uint32_t orMask[4];
    uint8_t needsOld;   // a lane is write protected
    uint8_t plainCopy;  // the element goes in unchanged
};

struct VifUnpackParams {
    const uint8_t* const& input;
    const bool& masked;
    const uint32_t& mask;
    const bool& offsetAllowed;
    const uint32_t& mode;
    const uint32_t (&row)[4];
    const uint32_t (&col)[4];
    const uint32_t& writeLength;
    const uint32_t& start;
    const uint32_t& cycleLength;
    const uint32_t& count;
    uint8_t* const& vuData;
    const uint32_t& elementCount;
};

VifUnpackRow vifUnpackRowVectors(const VifUnpackParams& params, uint32_t maskRow, bool readCycle);

template <VifFormat F>
void vifUnpackKernel(const VifUnpackParams& params);

using VifUnpackKernelFunction = void (*)(const VifUnpackParams&);

// The kernel of an UNPACK command (0x60-0x7F) and USN; null for the reserved formats.
VifUnpackKernelFunction vifUnpackKernelFor(uint32_t command, bool zeroExtended);
