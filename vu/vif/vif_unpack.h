#pragma once
// UNPACK: the decoded shape of one UNPACK code and the two units' unpackers.

#include <cstdint>

#include "vu/vif/vif_code.h"
#include "vu/vif_registers.h"

struct VifUnpackShape {
    uint32_t width;        // vl
    uint32_t components;   // vn + 1
    bool masked;           // m
    bool zeroExtended;     // USN
    uint32_t count;        // quadwords to write, n
    uint32_t start;        // first quadword, TOPS already added for FLG
    uint32_t cycleLength;  // CL, 0 read as 1
    uint32_t writeLength;  // WL, 0 read as 1
    uint32_t elementBytes;
    uint32_t elementCount;
    uint32_t inputSize;  // bytes, whole words

    bool fillMode() const { return cycleLength < writeLength; }
    bool reserved() const { return width == 3 && components != 4; }
    bool colour() const { return width == 3 && components == 4; }
};

VifUnpackShape decodeVifUnpack(VifCode code, const VifRegisters& registers);

// Where write j of the schedule lands (offset from start) and whether it
// takes the next element.
struct VifWriteSlot {
    uint32_t offset;
    uint32_t cycle;
    bool readCycle;
};

inline VifWriteSlot vifWriteSlot(const VifUnpackShape& shape, uint32_t write) {
    const uint32_t cycle = write % shape.writeLength;
    if (!shape.fillMode()) {
        return {shape.cycleLength * (write / shape.writeLength) + cycle, cycle, true};
    }
    return {write, cycle, cycle < shape.cycleLength};
}

// VIF1 into the 16 KiB of VU1 data memory; MODE 2 updates ROW.
void unpackVif1(const VifUnpackShape& shape, const uint8_t* input, VifRegisters& registers, uint8_t* vuData);
// The lane-by-lane form, for MODE 2 and the reserved formats.
void unpackVif1LaneByLane(const VifUnpackShape& shape, const uint8_t* input, VifRegisters& registers, uint8_t* vuData);
// VIF0 into the 4 KiB of VU0 data memory: 32-bit formats only, no mask or mode.
void unpackVif0(const VifUnpackShape& shape, const uint8_t* input, uint8_t* vuData);
