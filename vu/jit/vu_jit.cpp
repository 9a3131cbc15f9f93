// The JIT object of a unit: its constants and lookup tables, the code buffer,
// the block tables and the run entry that the execution driver calls.

#include "vu/jit/vu_jit.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "vu/interp/vu_float.h"
#include "vu/jit/vu_jit_callbacks.h"
#include "vu/vu_core.h"

namespace {
// The exponent field of a single-precision float; a lane that has all of these bits set has
// exponent 255.
constexpr uint32_t kExponentBits = 0x7F800000;

VuVector splatFloat(float value) { return vuSplat(std::bit_cast<uint32_t>(value)); }

// A lane that needs cleaning before arithmetic: exponent 255 in either mode,
// a denormal only when the flags are exact (otherwise the host reads it as 0).
bool needsCleaning(const VuVector& value, bool exactFlags) {
    // One dirty lane marks the whole register, even if the operation that later reads it uses
    // other lanes.
    for (const uint32_t lane : value.u32) {
        const uint32_t exponent = lane & kExponentBits;
        // The mantissa test keeps plain zeros out: 0x80000000 has exponent 0 but no magnitude and
        // passes as it is, while 0x00000001 counts as dirty with exact flags only.
        if (exponent == kExponentBits || (exactFlags && exponent == 0 && (lane & 0x7FFFFF) != 0)) {
            return true;
        }
    }
    return false;
}

// A compiled load still in flight when the run ends becomes the
// interpreter's delayed write: the register gets back its value from before
// the load, and the loaded value lands at the load's ready cycle.
void handOverViLoads(VuCore& core, const JitRunState& run) {
    // Starts at 1, so vi[0] is never touched here.
    for (uint8_t reg = 1; reg < 16; ++reg) {
        if (core.viReady[reg] <= core.cycleInternal) {
            continue;
        }
        // The loaded value must be read before the next line puts the old one back. With a ready
        // cycle of 105 and the unit at cycle 102, the write is queued with 3 cycles to go.
        const uint32_t loaded = core.vi[reg];
        core.vi[reg] = run.viBeforeLoad[reg];
        core.queueViWrite(reg, loaded, static_cast<uint32_t>(core.viReady[reg] - core.cycleInternal));
    }
}
}  // namespace

VuJit::VuJit() {
    absMask = vuSplat(0x7FFFFFFF);
    expMask = vuSplat(kExponentBits);
    signMask = vuSplat(kVuSignBit);
    maxFloat = vuSplat(kVuMaxBits);
    // The packed integer compare is strictly greater-than, so comparing against one less than the
    // maximum also catches lanes that equal it.
    maxFloatLess1 = vuSplat(kVuMaxBits - 1);
    // Exponent field 65, which is 2^-62; the next constant has field 189, which is 2^62.
    // emitModerateLanes compares masked exponent fields with both, and both ends are excluded.
    pow2Minus62 = vuSplat(0x20800000);
    pow2Plus62 = vuSplat(0x5E800000);
    xyzMask = VuVector{{~0u, ~0u, ~0u, 0}};
    zeroVector = vuSplat(0);
    for (uint32_t variant = 0; variant < 4; ++variant) {
        itofScale[variant] = splatFloat(kVuItofScales[variant]);
        ftoiScale[variant] = splatFloat(kVuFtoiScales[variant]);
    }
    // The largest float below 2^31. Compiled conversions stay inline only while the magnitude,
    // compared as an integer, is below this; anything else takes the Ftoi slow path, as the host
    // conversion does not saturate.
    ftoiMaxFloat = vuSplat(0x4EFFFFFF);
}

// Offsets into the unit reach past its register base; the compiler lays the
// object out as for any class without virtual bases.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void VuJit::fillLayout() {
    // Tables for all 16 lane masks. laneExpMask is indexed by the bits of vuLaneMask, but the two
    // MAC tables by the host's vmovmskps order with x in bit 0, so the two kinds of index must not
    // be mixed.
    for (uint32_t mask = 0; mask < 16; ++mask) {
        for (uint32_t lane = 0; lane < 4; ++lane) {
            laneExpMask[mask].u32[lane] = (mask & vuLaneMask(lane)) != 0 ? kExponentBits : 0;
        }
        const uint8_t reversed = vuReverseLanes(static_cast<uint8_t>(mask));
        macZFromLaneMask[mask] = reversed;
        // The sign flags sit four bits above the zero flags. Host mask 1 (x) reverses to 8, giving
        // 0x0008 in the zero table and 0x0080 here.
        macSFromLaneMask[mask] = static_cast<uint16_t>(reversed << 4);
    }
    using namespace vu_jit_field;
    // Offsets come in three kinds, each for its own base: the unit object, its vf array, and this
    // object. Emitted code reaches the vf-relative ones through rbx and this object's through rbp,
    // so a field listed under the wrong kind would address unrelated memory.
    const auto unit = [](size_t offset) { return static_cast<uint32_t>(offset); };
    const auto registers = [](size_t offset) { return static_cast<uint32_t>(offset - offsetof(VuRegisters, vf)); };
    const auto self = [](size_t offset) { return static_cast<uint32_t>(offset); };
    std::array<uint32_t, kCount>& f = fieldOffsets;
    f[kUnitVf] = unit(offsetof(VuCore, vf));
    f[kCycleInternal] = unit(offsetof(VuCore, cycleInternal));
    f[kVfReady] = unit(offsetof(VuCore, vfReady));
    f[kViReady] = unit(offsetof(VuCore, viReady));
    f[kVfReadyMax] = unit(offsetof(VuCore, vfReadyMax));
    f[kViReadyMax] = unit(offsetof(VuCore, viReadyMax));
    f[kFdivBusy] = unit(offsetof(VuCore, fdiv.busy));
    f[kFdivReadyCycle] = unit(offsetof(VuCore, fdiv.readyCycle));
    f[kFdivValue] = unit(offsetof(VuCore, fdiv.value));
    f[kFdivFlags] = unit(offsetof(VuCore, fdiv.flags));
    f[kXgkickActive] = unit(offsetof(VuCore, xgkickActive));
    f[kEfuMask] = unit(offsetof(VuCore, efuMask));
    f[kEfuFreeCycle] = unit(offsetof(VuCore, efuFreeCycle));
    f[kClipShadow] = unit(offsetof(VuCore, clipShadow));
    f[kViBackupValid] = unit(offsetof(VuCore, viBackupValid));
    f[kViBackupReg] = unit(offsetof(VuCore, viBackupReg));
    f[kViBackupValue] = unit(offsetof(VuCore, viBackupValue));
    f[kVi] = registers(offsetof(VuRegisters, vi));
    f[kAcc] = registers(offsetof(VuRegisters, acc));
    f[kQ] = registers(offsetof(VuRegisters, q));
    f[kP] = registers(offsetof(VuRegisters, p));
    f[kI] = registers(offsetof(VuRegisters, i));
    f[kR] = registers(offsetof(VuRegisters, r));
    f[kTpc] = registers(offsetof(VuRegisters, tpc));
    f[kMacFlag] = registers(offsetof(VuRegisters, macFlag));
    f[kClipFlag] = registers(offsetof(VuRegisters, clipFlag));
    f[kStatusFlag] = registers(offsetof(VuRegisters, statusFlag));
    f[kCycle] = registers(offsetof(VuRegisters, cycle));
    f[kStopBytes] = registers(offsetof(VuRegisters, ebitPending));
    f[kTop] = registers(offsetof(VuRegisters, top));
    f[kItop] = registers(offsetof(VuRegisters, itop));
    f[kBranchPending] = registers(offsetof(VuRegisters, branchPending));
    f[kBranchTarget] = registers(offsetof(VuRegisters, branchTarget));
    f[kBranchDelay] = registers(offsetof(VuRegisters, branchDelay));
    f[kAbsMask] = self(offsetof(VuJit, absMask));
    f[kExpMask] = self(offsetof(VuJit, expMask));
    f[kSignMask] = self(offsetof(VuJit, signMask));
    f[kMaxFloat] = self(offsetof(VuJit, maxFloat));
    f[kMaxFloatLess1] = self(offsetof(VuJit, maxFloatLess1));
    f[kPow2Minus62] = self(offsetof(VuJit, pow2Minus62));
    f[kPow2Plus62] = self(offsetof(VuJit, pow2Plus62));
    f[kXyzMask] = self(offsetof(VuJit, xyzMask));
    f[kZeroVector] = self(offsetof(VuJit, zeroVector));
    f[kItofScale] = self(offsetof(VuJit, itofScale));
    f[kFtoiScale] = self(offsetof(VuJit, ftoiScale));
    f[kFtoiMaxFloat] = self(offsetof(VuJit, ftoiMaxFloat));
    f[kLaneExpMask] = self(offsetof(VuJit, laneExpMask));
    f[kMacSFromLaneMask] = self(offsetof(VuJit, macSFromLaneMask));
    f[kMacZFromLaneMask] = self(offsetof(VuJit, macZFromLaneMask));
    f[kPendingFlags] = self(offsetof(VuJit, pendingFlags));
    f[kPendingFlagMask] = self(offsetof(VuJit, runState.pendingFlagMask));
    f[kSpecialVfMask] = self(offsetof(VuJit, runState.specialVfMask));
    f[kAccSpecial] = self(offsetof(VuJit, runState.accSpecial));
    f[kDataMask] = self(offsetof(VuJit, runState.dataMask));
    f[kSlotMask] = self(offsetof(VuJit, runState.slotMask));
    f[kProgramEnded] = self(offsetof(VuJit, runState.programEnded));
    f[kClampedI] = self(offsetof(VuJit, runState.clampedI));
    f[kClampedQ] = self(offsetof(VuJit, runState.clampedQ));
    f[kXgkickWindowStart] = self(offsetof(VuJit, runState.xgkickWindowStart));
    f[kXgkickWindowEnd] = self(offsetof(VuJit, runState.xgkickWindowEnd));
    f[kXgkickNextStep] = self(offsetof(VuJit, runState.xgkickNextStep));
    f[kXgkickStepTimed] = self(offsetof(VuJit, runState.xgkickStepTimed));
    f[kViBeforeLoad] = self(offsetof(VuJit, runState.viBeforeLoad));
    f[kCurrentTable] = self(offsetof(VuJit, currentTable));
    f[kNextPipelineEvent] = self(offsetof(VuJit, nextPipelineEvent));
    layoutReady = 1;
}
#pragma GCC diagnostic pop

// Does the set-up on first use. A failed allocation leaves codeBase null, so a later call tries
// again, while the layout is filled only once.
bool VuJit::ensureCodeBuffer() {
    if (layoutReady == 0) {
        fillLayout();
    }
    if (codeBase != nullptr) {
        return true;
    }
    codeBuffer = platform::ExecutableMemory::allocate(kVuJitCodeCapacity);
    if (!codeBuffer) {
        return false;
    }
    codeBase = codeBuffer.executable();
    codeCapacity = kVuJitCodeCapacity;
    // The prelude has to come before the flush, which needs the miss stub to fill the tables and
    // preludeEnd to place the first block.
    generatePrelude();
    flushBlocks();
    return true;
}

// Bytes are written through the writable view, while codeBase gives the address at which they will
// execute.
X64Emitter VuJit::emitterAt(uint64_t position) const {
    return X64Emitter(codeBuffer.writable(), codeBase, codeCapacity, position);
}

// Drops every block of both tables at once. The old code is not erased; new blocks overwrite it
// from preludeEnd on, and the prelude itself survives.
void VuJit::flushBlocks() {
    if (codeBase == nullptr || jitMissStub == nullptr) {
        return;
    }
    // Treats the two tables as one run of 2 * kVuSlotCount pointers, so an empty slot leads to the
    // miss stub and never to null.
    std::fill(&blockTables[0][0], &blockTables[0][0] + 2 * kVuSlotCount, jitMissStub);
    pendingLinks[0].clear();
    pendingLinks[1].clear();
    writePos = preludeEnd;
}

// Runs compiled code until it exits for a reason other than a missing block, then hands what is
// still in flight back to the interpreter's state. `ended` is only ever set to true, so the caller
// must initialise it; the early returns leave it and the unit's registers alone.
void VuJit::run(VuCore& core, uint8_t* dataMemory, uint32_t dataSize, uint32_t microSize, uint8_t exactFlags,
                uint64_t cycleLimit, bool& ended) {
    if (!ensureCodeBuffer()) {
        return;
    }
    // Works as a wrap mask only for a power-of-two dataSize, which the caller has to supply.
    runState.dataMask = dataSize - 1;
    runState.microSize = microSize;
    // Eight bytes per instruction pair: 4096 bytes make 512 slots and a slot mask of 511.
    runState.slotCount = std::min(microSize >> 3, kVuSlotCount);
    // Zero fails this test too, so the modulo in the miss loop never divides by zero.
    if (!std::has_single_bit(runState.slotCount)) {
        return;
    }
    runState.slotMask = runState.slotCount - 1;
    runState.cycleLimit = cycleLimit;
    runState.programEnded = 0;
    // With no bit set, records left in the ring by an earlier run are ignored: the queueing code
    // resets a slot's valid byte when its bit is clear.
    runState.pendingFlagMask = 0;
    runState.lastXgkickCycle = core.cycleInternal;
    vujitUpdateXgkickWindow(core);
    runState.clampedI = vuCleanFloatBits(core.i);
    runState.clampedQ = vuCleanFloatBits(core.q);
    // Blocks for exact and non-exact flags contain different code, so each mode has its own table.
    const uint32_t table = exactFlags != 0 ? 1 : 0;
    currentTable = blockTables[table];
    // Bit n tells compiled code to clean vf[n] out of line before use. Bit 0 stays clear, as
    // operand loads skip the test for register 0.
    runState.specialVfMask = 0;
    for (uint32_t reg = 1; reg < 32; ++reg) {
        if (needsCleaning(core.vf[reg], table != 0)) {
            runState.specialVfMask |= 1u << reg;
        }
    }
    runState.accSpecial = needsCleaning(core.acc, table != 0) ? 1 : 0;

    const auto entry = reinterpret_cast<VuJitEntry>(const_cast<uint8_t*>(jitEntry));
    // A miss is the only exit that resumes: the block at the current tpc is compiled, stored in
    // its slot, and the code is entered again.
    while (entry(&core, dataMemory, cycleLimit, this) == vu_jit_exit::kMiss) {
        // tpc counts bytes, and the modulo wraps it: with 512 slots, 0x1008 becomes 513 and then
        // slot 1.
        const uint32_t slot = (core.tpc >> 3) % runState.slotCount;
        const uint8_t* code = compileBlock(core, slot, table);
        if (code == nullptr) {
            // Leaves the loop rather than the function, so the hand-over below still happens when
            // compilation fails.
            break;
        }
        blockTables[table][slot] = code;
    }
    vujitSyncXgkick(core);
    handOverViLoads(core, runState);
    // After the program's end the largest possible cycle is the limit, so no pending flag write is
    // too late to commit. Otherwise flag writes still pending are handed over with their timing
    // left to run.
    if (runState.programEnded != 0) {
        ended = true;
        vujitCommitFlagsUpTo(core, ~uint64_t{0});
    } else if (runState.pendingFlagMask != 0) {
        vujitHandOverFlags(core);
    }
    core.cycle = core.cycleInternal;
}
