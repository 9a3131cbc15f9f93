// Construction, reset and the start of micro programs.

#include "vu/vu_core.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "debugger/runtime_log.h"
#include "vu/jit/vu_jit.h"

namespace {
constexpr uint32_t kVf0W = 3;
}  // namespace

// delete needs the complete VuJit type, which this file gets from vu_jit.h.
void VuJitDeleter::operator()(VuJit* table) const { delete table; }

VuCore::VuCore(uint8_t unitIndex) : VuRegisters{}, index(unitIndex) {
    clearRegisters();
    cycleInternal = 0;
    resetPipelines();
    flagsExact = 1;
}

// The assignment through the base reference replaces only the VuRegisters part; members that
// VuCore itself adds keep their values.
void VuCore::clearRegisters() {
    static_cast<VuRegisters&>(*this) = VuRegisters{};
    vf[0].u32[kVf0W] = kVuOneBits;
    q = kVuOneBits;
    r = kVuOneBits;
}

void VuCore::setVf0() { vf[0] = VuVector{{0, 0, 0, kVuOneBits}}; }

void VuCore::reset() {
    clearRegisters();
    cycleInternal = 0;
    resetPipelines();
    flagsExact = 1;
}

// Works relative to cycleInternal, so the constructor and reset set the counter before calling it,
// while startMicroProgram lets the counter run on.
void VuCore::resetPipelines() {
    const auto clearQueue = [](auto& records, uint32_t& mask) {
        // A zero mask skips the whole array, so whoever fills a record must also set its mask bit.
        if (mask != 0) {
            for (auto& record : records) {
                record = {};
            }
            mask = 0;
        }
    };
    clearQueue(flagPipe, flagPipeMask);
    if (fdiv.busy != 0) {
        fdiv = {};
    }
    clearQueue(efu, efuMask);
    clearQueue(storeQueue, storeQueueMask);
    clearQueue(vfQueue, vfQueueMask);
    clearQueue(viQueue, viQueueMask);
    clearQueue(accQueue, accQueueMask);
    xgkickStart = xgkickSubmitEnd = xgkickCopied = xgkickPacketEnd = xgkickCredit = 0;
    xgkickStartCycle = 0;
    xgkickActive = xgkickEop = 0;
    // Ready cycles in the past cannot stall anything; later ones would.
    if (vfReadyMax > cycleInternal) {
        // Reached when, say, vfReadyMax is 104 at cycle 100. The flat range covers 32 registers of
        // 4 lanes, 128 entries.
        std::fill(&vfReady[0][0], &vfReady[0][0] + 32 * 4, 0);
    }
    if (viReadyMax > cycleInternal) {
        std::fill(std::begin(viReady), std::end(viReady), 0);
    }
    if (accReadyMax > cycleInternal) {
        std::fill(std::begin(accReady), std::end(accReady), 0);
    }
    vfReadyMax = viReadyMax = accReadyMax = 0;
    flagPipeNextReady = 0;
    efuFreeCycle = 0;
    if (fmacSlotMask != 0) {
        for (VuFmacSlot& slot : fmacSlots) {
            slot = {};
        }
        fmacSlotMask = 0;
    }
    pendingAccMask = 0;
    // Starting a program does not clear clipFlag, so the shadow takes its present value instead of
    // zero.
    clipShadow = clipFlag;
    pendingAccReady = 0;
    lastCommitCycle = cycleInternal;
    viBackupValue = 0;
    viBackupReg = 0;
    viBackupValid = 0;
    halted = 0;
    pendingDStop = 0;
    pendingTStop = 0;
    // The table is created on demand and is still null when the constructor gets here. The largest
    // 64-bit value stands for no pending event.
    if (jit) {
        jit->nextPipelineEvent = ~uint64_t{0};
    }
}

// Drops pipeline, branch and stop state left by the previous program, but keeps the registers
// apart from vf0, which gets its constant back.
void VuCore::startMicroProgram(const VuRunBindings& bindings, uint32_t startAddress, uint32_t startTop,
                               uint32_t startItop, uint32_t cycleBudget) {
    resetPipelines();
    ebitPending = 0;
    dtStopPending = 0;
    dbitStopped = 0;
    tbitStopped = 0;
    branchPending = 0;
    branchTarget = 0;
    branchDelay = 0;
    tpc = startAddress & programAddressMask();
    top = startTop;
    itop = startItop;
    setVf0();
    execute(bindings, cycleBudget);
}

// Resumes at the current tpc. Pipelines, a pending branch and a pending E bit stay as they were,
// because they belong to the program being continued.
void VuCore::continueMicroProgram(const VuRunBindings& bindings, uint32_t newTop, uint32_t newItop,
                                  uint32_t cycleBudget) {
    top = newTop;
    itop = newItop;
    dbitStopped = 0;
    tbitStopped = 0;
    execute(bindings, cycleBudget);
}

VuJit* VuCore::ensureJit() {
    if (!jit) {
        jit.reset(new VuJit());
    }
    return jit.get();
}

// Besides logging, this sets halted. resetPipelines clears it on the next start;
// continueMicroProgram does not.
void VuCore::reportReserved(bool upperHalf, uint32_t word) {
    char line[128];
    std::snprintf(line, sizeof line, "[VU%c reserved %s] cycle=%llu pc=0x%x instruction=0x%x\n",
                  index == 1 ? '1' : '0', upperHalf ? "upper" : "lower",
                  static_cast<unsigned long long>(cycleInternal), tpc, word);
    RUNTIME_LOG(line);
    halted = 1;
}
