/*
 * Turns an UNPACK code and the current registers into a shape, then writes the elements it
 * describes into VU data memory. The shape is decoded first because its input size tells the
 * interpreters whether the operands are complete and how far to skip. For VU1 the write goes to
 * one of three routes: a straight loop for plain consecutive data, a kernel chosen by format, or
 * the lane-by-lane form. VU0 has a single simple loop.
 */
#include "vu/vif/vif_unpack.h"

#include <cstring>

#include "vu/vif/vif_element.h"
#include "vu/vif/vif_unpack_kernels.h"

namespace {
constexpr uint32_t kAddressMask = 0x3FF;
constexpr uint32_t kVu1Quadwords = 1024;
constexpr uint32_t kVu0Quadwords = 256;
constexpr uint32_t kDifferenceMode = 2;

uint32_t cycleField(uint32_t value) { return value == 0 ? 1u : value; }

// Equal cycle and write lengths make the targets consecutive. The last condition keeps the block
// from crossing the end of memory, because unpackDirect does not wrap addresses; start 1020 with
// count 8 must take the kernel route.
bool fitsDirectLoop(const VifUnpackShape& shape, uint32_t mode) {
    return !shape.masked && mode == 0 && shape.cycleLength == shape.writeLength && shape.width <= 2 &&
           shape.start + shape.count <= kVu1Quadwords;
}

// Consecutive quadwords, no mask, no mode: decode straight into memory.
void unpackDirect(const VifUnpackShape& shape, const uint8_t* input, uint8_t* vuData) {
    uint8_t* target = vuData + 16u * shape.start;
    // Four 32-bit components already have the layout of a quadword, so the block is copied whole.
    if (shape.width == vif_width::k32 && shape.components == 4) {
        std::memcpy(target, input, 16u * shape.count);
        return;
    }
    const VifElementLayout layout{shape.width, shape.components, shape.zeroExtended};
    uint32_t lanes[4];
    for (uint32_t j = 0; j < shape.count; ++j) {
        decodeVifElement(layout, input + j * shape.elementBytes, lanes);
        std::memcpy(target + 16u * j, lanes, 16);
    }
}

void unpackThroughKernel(const VifUnpackShape& shape, const uint8_t* input, const VifRegisters& registers,
                         uint8_t* vuData, VifUnpackKernelFunction kernel) {
    // The colour format ignores the ROW offset of mode 1, so the kernel is told not to apply it.
    const bool offsetAllowed = !shape.colour();
    const uint32_t mode = registers.mode & 3u;
    const VifUnpackParams params{input,         shape.masked,  registers.mask,    offsetAllowed, mode,
                                 registers.row, registers.col, shape.writeLength, shape.start,   shape.cycleLength,
                                 shape.count,   vuData,        shape.elementCount};
    kernel(params);
}
}  // namespace

VifUnpackShape decodeVifUnpack(VifCode code, const VifRegisters& registers) {
    VifUnpackShape shape{};
    const uint32_t command = code.command();
    shape.width = command & 3u;
    shape.components = ((command >> 2) & 3u) + 1;
    shape.masked = (command & 0x10u) != 0;
    const uint32_t immediate = code.immediate();
    shape.zeroExtended = (immediate & 0x4000u) != 0;
    shape.count = vifCount256(code.num());
    shape.start = immediate & kAddressMask;
    if ((immediate & 0x8000u) != 0) {
        shape.start = (shape.start + registers.tops) & kAddressMask;
    }
    shape.cycleLength = cycleField(registers.cycle & 0xFFu);
    shape.writeLength = cycleField((registers.cycle >> 8) & 0xFFu);
    // When filling, only the first CL writes of each WL take input. With CL 2, WL 4 and 7 writes,
    // the full block takes 2 elements and the remaining 3 writes take 2 more, so 4 are read.
    if (shape.fillMode()) {
        const uint32_t remainder = shape.count % shape.writeLength;
        shape.elementCount = shape.cycleLength * (shape.count / shape.writeLength) +
                             (remainder < shape.cycleLength ? remainder : shape.cycleLength);
    } else {
        shape.elementCount = shape.count;
    }
    shape.elementBytes = vifElementBytes(shape.width, shape.components);
    // Operands fill whole words: three V3-8 elements are 9 bytes and occupy 12.
    shape.inputSize = (shape.elementCount * shape.elementBytes + 3u) & ~3u;
    return shape;
}

void unpackVif1(const VifUnpackShape& shape, const uint8_t* input, VifRegisters& registers, uint8_t* vuData) {
    const uint32_t mode = registers.mode & 3u;
    // This test must come first: reserved formats have a null entry in the kernel table, and the
    // kernel is called without a check.
    if (mode == kDifferenceMode || shape.reserved()) {
        unpackVif1LaneByLane(shape, input, registers, vuData);
    } else if (fitsDirectLoop(shape, mode)) {
        unpackDirect(shape, input, vuData);
    } else {
        // Rebuilds the low four command bits that index the kernel table; V3-16 gives 2 << 2 | 1 =
        // 9.
        const uint32_t command = (shape.components - 1) << 2 | shape.width;
        unpackThroughKernel(shape, input, registers, vuData, vifUnpackKernelFor(command, shape.zeroExtended));
    }
}

void unpackVif0(const VifUnpackShape& shape, const uint8_t* input, uint8_t* vuData) {
    // Other widths write nothing, but the interpreter still skips their input.
    if (shape.width != vif_width::k32) {
        return;
    }
    const uint8_t* element = input;
    for (uint32_t j = 0; j < shape.count; ++j) {
        const VifWriteSlot slot = vifWriteSlot(shape, j);
        if (!slot.readCycle) {
            continue;
        }
        // Targets beyond the 4 KiB memory are dropped, not wrapped into it.
        const uint32_t address = (shape.start + slot.offset) & kAddressMask;
        if (address < kVu0Quadwords) {
            std::memcpy(vuData + 16u * address, element, shape.elementBytes);
        }
        // Advances even when the target was dropped, so later elements keep their own addresses.
        // Fill slots skip this line because they take no input.
        element += shape.elementBytes;
    }
}
