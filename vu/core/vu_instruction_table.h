#pragma once
// The opcode tables of both halves of a pair: which instruction a word holds,
// its operation number, unit, latency and the roles of its operand fields.

#include <cstdint>

#include "vu/core/vu_decoded_pair.h"

inline constexpr uint32_t kVuLowerNopWord = 0x8000033C;  // MOVE VF0, VF0 with no lanes

// Instruction fields.
namespace vu_field {
constexpr uint8_t dest(uint32_t word) { return static_cast<uint8_t>((word >> 21) & 0xF); }
constexpr uint8_t ft(uint32_t word) { return static_cast<uint8_t>((word >> 16) & 0x1F); }
constexpr uint8_t fs(uint32_t word) { return static_cast<uint8_t>((word >> 11) & 0x1F); }
constexpr uint8_t fd(uint32_t word) { return static_cast<uint8_t>((word >> 6) & 0x1F); }
constexpr uint8_t it(uint32_t word) { return static_cast<uint8_t>((word >> 16) & 0xF); }
constexpr uint8_t is(uint32_t word) { return static_cast<uint8_t>((word >> 11) & 0xF); }
constexpr uint8_t id(uint32_t word) { return static_cast<uint8_t>((word >> 6) & 0xF); }
constexpr uint8_t fsf(uint32_t word) { return static_cast<uint8_t>((word >> 21) & 3); }
constexpr uint8_t ftf(uint32_t word) { return static_cast<uint8_t>((word >> 23) & 3); }
constexpr uint8_t bc(uint32_t word) { return static_cast<uint8_t>(word & 3); }
constexpr uint32_t lowerOpcode(uint32_t word) { return word >> 25; }
// FSEQ .. FMOR: the lower opcodes that read the MAC or status flag.
constexpr bool readsFlagsOpcode(uint32_t opcode) { return opcode >= 0x14 && opcode <= 0x1B; }
// Index into the second table of either half (functions 0x3C-0x3F).
constexpr uint32_t secondTableIndex(uint32_t word) { return (((word >> 6) & 0x1F) << 2) | (word & 3); }
}  // namespace vu_field

// Roles of a lower instruction's operand fields.
namespace vu_lower_operand {
inline constexpr uint32_t kReadViIs = 1u << 0;
inline constexpr uint32_t kReadViIt = 1u << 1;
inline constexpr uint32_t kReadFsDest = 1u << 2;
inline constexpr uint32_t kReadFsLanes = 1u << 3;  // fixed lanes of fs
inline constexpr uint32_t kReadFsFsf = 1u << 4;
inline constexpr uint32_t kReadFtFtf = 1u << 5;
inline constexpr uint32_t kReadClip = 1u << 6;
inline constexpr uint32_t kWriteFtDest = 1u << 7;
inline constexpr uint32_t kWriteViIt = 1u << 8;
inline constexpr uint32_t kWriteViIs = 1u << 9;
inline constexpr uint32_t kWriteViId = 1u << 10;
inline constexpr uint32_t kWriteVi1 = 1u << 11;
inline constexpr uint32_t kWriteClip = 1u << 12;
inline constexpr uint32_t kViAlu = 1u << 13;
inline constexpr uint32_t kVu1Only = 1u << 14;
inline constexpr uint32_t kWaitQ = 1u << 15;
inline constexpr uint32_t kWaitP = 1u << 16;
}  // namespace vu_lower_operand

enum class VuLowerImmediate : uint8_t {
    None,
    Offset11,    // bits 0-10, signed
    Unsigned15,  // bits 21-24 above bits 0-10
    Flags12,     // bit 21 above bits 0-10
    Clip24,      // bits 0-23
    Signed5,     // bits 6-10, signed
    Branch,      // bits 0-10, signed, in pairs from the next pair
};

struct VuLowerInfo {
    uint8_t kind;
    VuUnit unit;
    uint8_t latency;
    uint8_t viLatency;
    uint32_t operands;  // vu_lower_operand bits
    uint8_t fsLanes;    // with kReadFsLanes
    VuLowerImmediate immediate;
};

// The second operand of an upper instruction; FtXyz pairs the lanes of fs
// and ft crosswise (OPMULA, OPMSUB).
enum class VuUpperSecond : uint8_t { None, Ft, Broadcast, FtXyz, FtW, I, Q };
enum class VuUpperTarget : uint8_t { None, Fd, Ft, Acc, Clip };
enum class VuUpperOperation : uint8_t {
    None,
    Add,
    Subtract,
    Multiply,
    MultiplyAdd,       // acc + fs * second, fused
    MultiplySubtract,  // acc - fs * second, fused
    Maximum,
    Minimum,
    IntegerToFloat,  // the bc field chooses the scale
    FloatToInteger,
    Absolute,
    Clip,
};

struct VuUpperInfo {
    uint8_t kind;
    uint8_t readsFs;  // in the dest lanes, or x, y, z for CLIP
    VuUpperSecond second;
    uint8_t readsAcc;
    VuUpperTarget target;
    VuUpperOperation operation;
};

// Null for a reserved word. The NOP words 0 and 0x8000033C give the lower NOP.
const VuLowerInfo* findLowerInstruction(uint32_t word);
const VuUpperInfo* findUpperInstruction(uint32_t word);

// The immediate of a lower word in the row's form; 0 for branches and forms
// without one.
int32_t vuLowerImmediate(VuLowerImmediate form, uint32_t word);
// Byte address a branch at `pairAddress` goes to.
uint32_t vuBranchTarget(uint32_t word, uint32_t pairAddress, uint32_t addressMask);
// The lane ILW and ILWR read: the first of x, y, z in the mask, else w.
uint8_t vuFirstLane(uint8_t laneMask);

// VI registers hold 16-bit values; results and loads are kept sign-extended.
constexpr uint32_t vuSignExtend16(uint32_t value) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value & 0xFFFF)));
}

// Exponent 0 gives the signed zero, exponent 255 the signed largest finite
// value; every other pattern is kept.
constexpr uint32_t vuCleanFloatBits(uint32_t bits) {
    const uint32_t exponent = (bits >> 23) & 0xFF;
    if (exponent == 0) {
        return bits & 0x80000000u;
    }
    if (exponent == 0xFF) {
        return (bits & 0x80000000u) | 0x7F7FFFFFu;
    }
    return bits;
}
