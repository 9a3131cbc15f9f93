#pragma once
// The JIT state of one vector unit. It leads with the decoded-operation table
// of the unit's micro program, which every engine reads, so a unit has one
// from its first run on even when nothing is compiled. Then come the
// constants and tables generated code reads, the flag records a run delays
// and the run's own values, the two block tables (runs without and with
// exact flags), and the code buffer with its prelude: the exit, the miss
// stub, the entry with its dispatch and three shared routines.
//
// Generated code follows the Windows x64 convention on every host (the entry
// and every runtime function it calls are ms_abi), so that its pinned
// registers survive calls: rsi = unit, rbx = the unit's VF array, rbp = this
// object, rdi = data memory, r12d = data mask, r13 = the clock, r14 = the
// cycle limit, r15d = the special-VF mask, xmm6 = the exponent mask. The
// frame holds 32 bytes of home space, scratch for blocks and callbacks and
// the caller's xmm6.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "vu/core/vu_jit_op.h"
#include "vu/core/vu_pipeline_records.h"
#include "vu/jit/x64_emitter.h"

class VuCore;
class VuMemoryPort;
struct VuLowerInfo;
struct VuUpperInfo;
struct VuJit;

inline constexpr uint32_t kVuSlotCount = 2048;
inline constexpr uint64_t kVuJitCodeCapacity = 0x200000;
inline constexpr uint32_t kVuJitFrameSize = 88;
inline constexpr uint32_t kVuJitSavedXmm6 = 72;  // frame offset of the caller's xmm6

// Lane masks with x in bit 3 (the units') and with x in bit 0 (vmovmskps and
// the blends) are each other's bit reversal.
constexpr uint8_t vuReverseLanes(uint8_t mask) {
    return static_cast<uint8_t>((mask & 1) << 3 | (mask & 2) << 1 | (mask & 4) >> 1 | (mask & 8) >> 3);
}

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

// Return codes of generated code.
namespace vu_jit_exit {
inline constexpr uint32_t kStopped = 0;  // E-bit end done, or the cycle limit
inline constexpr uint32_t kMiss = 1;     // no block at tpc yet
inline constexpr uint32_t kHandOver = 3;  // the interpreter goes on at tpc
}  // namespace vu_jit_exit

// A delayed MAC, status or clip write, in the ring slot of its ready cycle.
struct JitFlagRecord {
    uint64_t readyCycle;
    uint16_t mac;           // valid bit 0
    uint16_t statusZsuo;    // valid bit 1: the new Z S U O
    uint16_t statusSticky;  // valid bit 1: further bits for the sticky copies only
    uint16_t statusHigh;    // valid bit 2: new status bits 6-11
    uint32_t clip;          // valid bit 3
    uint8_t valid;
};

namespace vu_jit_flag {
inline constexpr uint8_t kMac = 0x1;
inline constexpr uint8_t kStatus = 0x2;
inline constexpr uint8_t kStatusHigh = 0x4;
inline constexpr uint8_t kClip = 0x8;
}  // namespace vu_jit_flag

struct JitRunState {
    uint32_t pendingFlagMask;  // bit n: pendingFlags[n] is uncommitted
    uint32_t specialVfMask;    // bit n: VF n may need cleaning; r15d while code runs
    uint32_t accSpecial;
    uint32_t dataMask;
    uint32_t microSize;
    uint32_t slotMask;
    uint32_t slotCount;
    uint32_t programEnded;
    uint32_t clampedI;  // i and q cleaned
    uint32_t clampedQ;
    uint64_t lastXgkickCycle;  // the running transfer is stepped up to here
    uint32_t xgkickWindowStart;  // the data-memory bytes it reads next
    uint32_t xgkickWindowEnd;
    uint64_t xgkickNextStep;  // valid while xgkickStepTimed
    uint8_t xgkickStepTimed;
    uint64_t cycleLimit;
    // Compiled ILW and ILWR write at issue; while such a load is in flight
    // the interpreter's register still holds the value from before it.
    uint32_t viBeforeLoad[16];
};

struct VuJitLink {
    uint32_t slot;
    uint32_t patchPosition;  // offset of the rel32 field of a chain jump
};

// Displacements generated code addresses: from the unit, from its VF array
// and from the VuJit.
namespace vu_jit_field {
enum : uint32_t {
    // From the unit.
    kUnitVf, kCycleInternal, kVfReady, kViReady, kVfReadyMax, kViReadyMax, kFdivBusy, kFdivReadyCycle,
    kFdivValue, kFdivFlags, kXgkickActive, kEfuMask, kEfuFreeCycle, kClipShadow, kViBackupValid, kViBackupReg,
    kViBackupValue,
    // From the VF array.
    kVi, kAcc, kQ, kP, kI, kR, kTpc, kMacFlag, kClipFlag, kStatusFlag, kCycle, kStopBytes, kTop, kItop,
    kBranchPending, kBranchTarget, kBranchDelay,
    // From the VuJit.
    kAbsMask, kExpMask, kSignMask, kMaxFloat, kMaxFloatLess1, kPow2Minus62, kPow2Plus62, kXyzMask, kZeroVector,
    kItofScale, kFtoiScale, kFtoiMaxFloat, kLaneExpMask, kMacSFromLaneMask, kMacZFromLaneMask, kPendingFlags,
    kPendingFlagMask, kSpecialVfMask, kAccSpecial, kDataMask, kSlotMask, kProgramEnded, kClampedI, kClampedQ,
    kXgkickWindowStart, kXgkickWindowEnd, kXgkickNextStep, kXgkickStepTimed, kViBeforeLoad, kCurrentTable,
    kNextPipelineEvent, kCount
};
}  // namespace vu_jit_field

// The entry of generated code: 0 stopped, 1 miss, 3 hand over.
using VuJitEntry = uint32_t(__attribute__((ms_abi)) *)(VuCore* core, uint8_t* dataMemory, uint64_t cycleLimit,
                                                        VuJit* jit);

struct alignas(64) VuJit {
    VuJit();
    VuJit(const VuJit&) = delete;
    VuJit& operator=(const VuJit&) = delete;

    // The buffer and its prelude, on first use; false when no executable
    // memory could be had (the next call tries again).
    bool ensureCodeBuffer();
    // Drops every block of both tables.
    void flushBlocks();
    // Runs compiled code from the unit's tpc until it stops; ended becomes
    // true when the program reached its E-bit end. Nothing runs without a
    // code buffer or with a slot count that is 0 or not a power of two.
    void run(VuCore& core, uint8_t* dataMemory, uint32_t dataSize, uint32_t microSize, uint8_t exactFlags,
             uint64_t cycleLimit, bool& ended);
    // The entry address of a block at the slot for the table of exactFlags,
    // or null when none can be compiled.
    const uint8_t* compileBlock(VuCore& core, uint32_t startSlot, uint8_t exactFlags);
    // An emitter over the code buffer, writing at `position`.
    X64Emitter emitterAt(uint64_t position) const;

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

    // Constants of generated code, four equal lanes unless said otherwise.
    VuVector absMask{};
    VuVector expMask{};  // also in xmm6 while code runs
    VuVector signMask{};
    VuVector maxFloat{};
    VuVector maxFloatLess1{};
    VuVector pow2Minus62{};
    VuVector pow2Plus62{};
    VuVector xyzMask{};  // x, y, z all ones, w 0
    VuVector zeroVector{};
    VuVector itofScale[4]{};
    VuVector ftoiScale[4]{};
    VuVector ftoiMaxFloat{};  // the largest float below 2^31
    // Entry m: 0x7F800000 in the lanes of lane mask m.
    VuVector laneExpMask[16]{};
    // Entry m: m with its four bits reversed (x from bit 0 to bit 3), as the
    // MAC's zero bits, and shifted to its sign bits.
    uint16_t macSFromLaneMask[16]{};
    uint16_t macZFromLaneMask[16]{};
    JitFlagRecord pendingFlags[8]{};  // by ready cycle & 7
    JitRunState runState{};
    const uint8_t* blockTables[2][kVuSlotCount]{};  // without, with exact flags
    std::vector<VuJitLink> pendingLinks[2];
    const uint8_t* const* currentTable = nullptr;
    const uint8_t* codeBase = nullptr;  // where the code runs from
    uint64_t codeCapacity = 0;
    uint64_t writePos = 0;
    uint64_t preludeEnd = 0;
    const uint8_t* jitEntry = nullptr;
    const uint8_t* jitExit = nullptr;
    const uint8_t* jitMissStub = nullptr;
    const uint8_t* normalizeFloatLanes = nullptr;
    const uint8_t* clampInfNanLanes = nullptr;
    const uint8_t* commitDueFlags = nullptr;
    std::array<uint32_t, vu_jit_field::kCount> fieldOffsets{};
    uint8_t layoutReady = 0;
    platform::ExecutableMemory codeBuffer;

private:
    void fillLayout();
    void generatePrelude();
};
