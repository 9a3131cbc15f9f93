#pragma once
// The JIT state of one vector unit. It leads with the decoded-operation table
// of the unit's micro program, which every engine reads, so a unit has one
// from its first run on even when nothing is compiled.

#include <array>
#include <cstdint>

#include "vu/core/vu_jit_op.h"

class VuMemoryPort;
struct VuLowerInfo;
struct VuUpperInfo;

inline constexpr uint32_t kVuSlotCount = 2048;

// Verdicts of the flag-need analysis per start slot.
namespace vu_flag_need {
inline constexpr uint8_t kUnknown = 0;
inline constexpr uint8_t kNotNeeded = 1;
inline constexpr uint8_t kNeeded = 2;
}  // namespace vu_flag_need

namespace vu_skip_bit {
inline constexpr uint8_t kUpperNop = 0x1;
inline constexpr uint8_t kLowerNop = 0x2;  // the lower word is the NOP word
}  // namespace vu_skip_bit

struct alignas(64) VuJit {
    uint8_t programReadsFlags = 1;
    std::array<uint8_t, kVuSlotCount> flagNeedBySlot{};
    std::array<uint8_t, kVuSlotCount> skipBitsBySlot{};
    const uint8_t* decodeKeyMicroMemory = nullptr;
    const VuMemoryPort* decodeKeyMemory = nullptr;
    uint64_t decodeKeyGeneration = 0;
    // Earliest ready cycle over the unit's pipelines; all ones when none.
    uint64_t nextPipelineEvent = ~uint64_t{0};
    std::array<VuJitOp, kVuSlotCount> ops{};
    // The opcode-table rows of each slot's halves; null for a reserved half
    // and for the lower word of an I-bit pair.
    std::array<const VuUpperInfo*, kVuSlotCount> upperRows{};
    std::array<const VuLowerInfo*, kVuSlotCount> lowerRows{};
};
