// The runtime side of compiled code. Each function has the interpreter's
// effect for its instruction, computed by the same float rules and queued in
// the unit's own records, with two differences: MAC, status and clip writes
// wait in the JIT's flag ring while a run lasts, and the clock these
// functions advance is the one the block handed over in cycleInternal.

#include "vu/jit/vu_jit_callbacks.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vu/core/vu_instruction_table.h"
#include "vu/interp/vu_efu.h"
#include "vu/interp/vu_float.h"
#include "vu/interp/vu_random.h"
#include "vu/interp/vu_upper.h"
#include "vu/jit/vu_jit.h"
#include "vu/vu_core.h"

namespace {
namespace lk = vu_lower_kind;
namespace jf = vu_jit_flag;

constexpr uint64_t kFlagLatency = 4;
constexpr uint32_t kClipBits = 0xFFFFFF;
constexpr uint32_t kNoRecord = 8;
constexpr uint32_t kQuadword = 16;
constexpr uint32_t kHandOverFullCode = static_cast<uint32_t>(-8);
constexpr uint32_t kExactFlagsMode = 0x2;
constexpr uint32_t kMultiplyStageMode = 0x1;

VuJit& jitOf(VuCore& core) { return *core.jit; }
const VuJitOp& opOf(VuCore& core, uint32_t slot) { return core.jit->ops[slot]; }

// Applies one ring record and frees its slot. FSSET replaces sticky bits that
// an FDIV result also sets, so with landDueFdiv a result due before the
// record lands first.
void commitRecord(VuCore& core, uint32_t slot, bool landDueFdiv) {
    VuJit& jit = jitOf(core);
    JitFlagRecord& record = jit.pendingFlags[slot];
    if (landDueFdiv && (record.valid & jf::kStatusHigh) != 0 && core.fdiv.busy != 0 &&
        core.fdiv.readyCycle < record.readyCycle) {
        core.retireFdiv(core.fdiv.readyCycle);
        jit.runState.clampedQ = vuCleanFloatBits(core.q);
    }
    if ((record.valid & jf::kMac) != 0) {
        core.macFlag = record.mac;
    }
    if ((record.valid & jf::kStatus) != 0) {
        core.statusFlag = vuMergeStatusFlags(core.statusFlag, record.statusZsuo, record.statusSticky);
    }
    if ((record.valid & jf::kStatusHigh) != 0) {
        core.statusFlag = vuSetStickyStatus(core.statusFlag, record.statusHigh);
    }
    if ((record.valid & jf::kClip) != 0) {
        core.clipFlag = record.clip;
    }
    record.valid = 0;
    jit.runState.pendingFlagMask &= ~(1u << slot);
}

// The record of the write landing four cycles from now; writes of one cycle
// share it. A slot still holding a record of an earlier cycle (which is due
// by now) is committed first, so no write waits past its cycle.
JitFlagRecord& queueFlagRecord(VuCore& core) {
    VuJit& jit = jitOf(core);
    const uint64_t ready = core.cycleInternal + kFlagLatency;
    const auto slot = static_cast<uint32_t>(ready & 7);
    JitFlagRecord& record = jit.pendingFlags[slot];
    const uint32_t bit = 1u << slot;
    if ((jit.runState.pendingFlagMask & bit) != 0 && record.readyCycle != ready) {
        vujitCommitFlagsUpTo(core, core.cycleInternal);
    }
    if ((jit.runState.pendingFlagMask & bit) == 0) {
        record.valid = 0;
    }
    record.readyCycle = ready;
    jit.runState.pendingFlagMask |= bit;
    return record;
}

// The clock never runs back: a target at or before it changes nothing.
void advanceTo(VuCore& core, uint64_t target) {
    if (target <= core.cycleInternal) {
        return;
    }
    core.cycleInternal = target;
    core.cycle = target;
    if (jitOf(core).runState.pendingFlagMask != 0) {
        vujitCommitFlagsUpTo(core, target);
    }
    if (core.xgkickActive != 0) {
        vujitSyncXgkick(core);
    }
}

void landQ(VuCore& core) {
    core.retireFdiv(core.cycleInternal);
    jitOf(core).runState.clampedQ = vuCleanFloatBits(core.q);
}

void landP(VuCore& core) { core.retireEfu(core.cycleInternal); }

uint64_t cycleLimit(VuCore& core) { return jitOf(core).runState.cycleLimit; }

// A byte address of data memory from any offset: masked when the size is a
// power of two, else reduced.
uint32_t dataAddress(const VuCore& core, uint64_t offset) {
    return static_cast<uint32_t>(std::has_single_bit(core.dataSize) ? offset & (core.dataSize - 1)
                                                                    : offset % core.dataSize);
}

uint32_t lowerLatency(VuCore& core, uint32_t slot) { return core.jit->lowerRows[slot]->latency; }

void commitRecordsUpTo(VuCore& core, uint64_t cycle, bool landDueFdiv) {
    VuJit& jit = jitOf(core);
    for (;;) {
        uint32_t due = kNoRecord;
        for (uint32_t pending = jit.runState.pendingFlagMask; pending != 0; pending &= pending - 1) {
            const auto slot = static_cast<uint32_t>(std::countr_zero(pending));
            const uint64_t ready = jit.pendingFlags[slot].readyCycle;
            if (ready <= cycle && (due == kNoRecord || ready < jit.pendingFlags[due].readyCycle)) {
                due = slot;
            }
        }
        if (due == kNoRecord) {
            return;
        }
        commitRecord(core, due, landDueFdiv);
    }
}
}  // namespace

void vujitCommitFlagsUpTo(VuCore& core, uint64_t cycle) { commitRecordsUpTo(core, cycle, true); }

// Each record becomes the unit's write of its cycle, merged into one queued
// for the same cycle as the interpreter merges them; a full pipeline halts
// the unit with its own code rather than losing part of a record.
void vujitHandOverFlags(VuCore& core) {
    VuJit& jit = jitOf(core);
    for (uint32_t slot = 0; slot < 8; ++slot) {
        JitFlagRecord& record = jit.pendingFlags[slot];
        if ((jit.runState.pendingFlagMask & (1u << slot)) == 0 || record.valid == 0) {
            continue;
        }
        VuFlagWrite* write = core.queueFlagWriteAt(record.readyCycle, true, kHandOverFullCode);
        if (write == nullptr) {
            break;
        }
        if ((record.valid & jf::kMac) != 0) {
            write->setsMac = 1;
            write->mac = record.mac;
        }
        if ((record.valid & jf::kStatus) != 0) {
            write->setsStatus = 1;
            write->status = (write->status & ~0xFu) | (record.statusZsuo & 0xFu);
            write->stickyExtra = record.statusSticky;
        }
        if ((record.valid & jf::kStatusHigh) != 0) {
            write->setsStatus = 0;
            write->setsStickyStatus = 1;
            write->status = (write->status & ~0xFC0u) | record.statusHigh;
        }
        if ((record.valid & jf::kClip) != 0) {
            write->setsClip = 1;
            write->clip = record.clip;
        }
    }
    for (JitFlagRecord& record : jit.pendingFlags) {
        record.valid = 0;
    }
    jit.runState.pendingFlagMask = 0;
}

void vujitClip(VuCore& core, uint32_t slot) {
    const VuJitOp& op = opOf(core, slot);
    const uint32_t clip = core.shiftClipJudgement(core.vf[op.fs], core.vf[op.ft].u32[3]);
    JitFlagRecord& record = queueFlagRecord(core);
    record.clip = clip;
    record.valid |= jf::kClip;
}

// A CLIP of the same cycle shares the record: its write is replaced.
void vujitSetClip(VuCore& core, uint32_t value) {
    core.clipShadow = value & kClipBits;
    JitFlagRecord& record = queueFlagRecord(core);
    record.clip = core.clipShadow;
    record.valid |= jf::kClip;
}

// The status merge of an upper instruction of the same cycle is dropped; its
// MAC write stays.
void vujitSetStatus(VuCore& core, uint32_t value) {
    JitFlagRecord& record = queueFlagRecord(core);
    record.valid = static_cast<uint8_t>((record.valid & ~jf::kStatus) | jf::kStatusHigh);
    record.statusHigh = static_cast<uint16_t>(value & 0xFC0);
}

void vujitUpperResult(VuCore& core, uint32_t slot, uint32_t result[4], uint32_t mode) {
    const VuJitOp& op = opOf(core, slot);
    VuVector lanes;
    std::memcpy(lanes.u32, result, sizeof lanes.u32);
    if ((mode & kExactFlagsMode) == 0) {
        vuCleanLanes(lanes, op.dest);
        std::memcpy(result, lanes.u32, sizeof lanes.u32);
        return;
    }
    core.currentUpper = op.upperWord;
    const VuUpperInfo& row = *core.jit->upperRows[slot];
    const VuArithmeticOperands operands = vuUpperOperands(core, row, op.upperWord, true);
    const VuUpperOutcome outcome = vuExactUpperOutcome(row, op.upperWord, operands, lanes);
    std::memcpy(result, outcome.value.u32, sizeof outcome.value.u32);
    JitFlagRecord& record = queueFlagRecord(core);
    record.mac = static_cast<uint16_t>(outcome.mac);
    record.statusZsuo = static_cast<uint16_t>(outcome.zsuo);
    record.statusSticky = static_cast<uint16_t>((mode & kMultiplyStageMode) != 0 ? outcome.sticky : 0);
    record.valid |= jf::kMac | jf::kStatus;
}

void vujitWaitQ(VuCore& core, bool stall) {
    if (core.fdiv.busy == 0) {
        return;
    }
    if (stall && core.cycleInternal < core.fdiv.readyCycle) {
        advanceTo(core, std::min(core.fdiv.readyCycle, cycleLimit(core)));
    }
    landQ(core);
}

void vujitDivide(VuCore& core, uint32_t slot) {
    vujitWaitQ(core, true);
    const VuJitOp& op = opOf(core, slot);
    if (core.cycleInternal >= cycleLimit(core) || op.lowerKind == lk::kWaitq) {
        return;
    }
    const uint32_t numerator = core.vf[op.lowerFs].u32[op.fsf];
    const uint32_t denominator = core.vf[op.lowerFt].u32[op.ftf];
    VuFdivOutcome outcome{};
    switch (op.lowerKind) {
        case lk::kDiv: outcome = vuDivide(numerator, denominator); break;
        case lk::kSqrt: outcome = vuSquareRoot(denominator); break;
        case lk::kRsqrt: outcome = vuReciprocalSquareRoot(numerator, denominator); break;
        default: return;
    }
    core.startFdiv(outcome.value, outcome.flags, lowerLatency(core, slot));
}

void vujitWaitP(VuCore& core, bool stall) {
    if (core.efuMask == 0) {
        return;
    }
    if (stall) {
        uint64_t latest = 0;
        for (const VuScalarResult& result : core.efu) {
            if (result.busy != 0) {
                latest = std::max(latest, result.readyCycle);
            }
        }
        if (latest > core.cycleInternal) {
            advanceTo(core, std::min(latest, cycleLimit(core)));
            landQ(core);
        }
    }
    landP(core);
}

void vujitRetireP(VuCore& core) { vujitWaitP(core, false); }

void vujitLowerOp(VuCore& core, uint32_t slot) {
    const VuJitOp& op = opOf(core, slot);
    if (op.lowerKind == lk::kWaitp) {
        vujitWaitP(core, true);
        return;
    }
    if (core.cycleInternal < core.efuFreeCycle) {
        advanceTo(core, std::min(core.efuFreeCycle, cycleLimit(core)));
        landQ(core);
    }
    landP(core);
    if (core.cycleInternal >= cycleLimit(core) || !vuIsEfuOperation(op.lowerKind)) {
        return;
    }
    const uint32_t function = vu_field::secondTableIndex(op.lowerWord);
    core.queueEfuResult(vuEfuResult(function, core.vf[op.lowerFs], op.fsf), lowerLatency(core, slot));
}

// Cleaned in full: a denormal converts to 0 anyway.
void vujitFtoi(VuCore& core, uint32_t slot, int32_t out[4]) {
    const VuJitOp& op = opOf(core, slot);
    const VuVector integers = vuFloatToInteger(vuCleanOperands(core.vf[op.fs], true), op.bc);
    std::memcpy(out, integers.u32, sizeof integers.u32);
}

void vujitRandom(VuCore& core, uint32_t slot, uint32_t* out) {
    const VuJitOp& op = opOf(core, slot);
    const uint32_t source = core.vf[op.lowerFs].u32[op.fsf];
    switch (op.lowerKind) {
        case lk::kRnext: core.r = vuNextRandom(core.r); break;
        case lk::kRget: break;
        case lk::kRinit: core.r = vuSeedRandom(source); return;
        case lk::kRxor: core.r = vuMixRandom(core.r, source); return;
        default: return;
    }
    if (out != nullptr) {
        std::fill(out, out + 4, core.r);
    }
}

// The cycles since the last step come as credit with one step, as a stall of
// the interpreter gives them.
void vujitSyncXgkick(VuCore& core) {
    JitRunState& state = jitOf(core).runState;
    if (core.xgkickActive == 0) {
        state.lastXgkickCycle = core.cycleInternal;
        state.xgkickStepTimed = 0;
        return;
    }
    if (core.cycleInternal <= state.lastXgkickCycle) {
        return;
    }
    const uint64_t gap = core.cycleInternal - state.lastXgkickCycle;
    state.lastXgkickCycle = core.cycleInternal;
    if (gap > 1) {
        core.xgkickCredit = static_cast<uint32_t>(std::min<uint64_t>(core.xgkickCredit + gap - 1, UINT32_MAX));
    }
    core.stepXgkick();
    vujitUpdateXgkickWindow(core);
}

// The bytes the transfer copies next and when its next step must run: the
// rest of the current tag's data, or the next tag's quadword.
void vujitUpdateXgkickWindow(VuCore& core) {
    JitRunState& state = jitOf(core).runState;
    const uint32_t size = core.dataSize;
    state.xgkickStepTimed = 0;
    if (core.xgkickActive == 0 || size < kQuadword) {
        return;
    }
    const uint64_t start = core.xgkickStart;
    uint64_t windowEnd = 0;
    if (core.xgkickEop != 0 && core.xgkickPacketEnd >= core.xgkickCopied && start + core.xgkickSubmitEnd <= size) {
        windowEnd = start + core.xgkickSubmitEnd;
    } else if (core.xgkickEop == 0 && core.xgkickPacketEnd > core.xgkickCopied &&
               start + core.xgkickPacketEnd <= size) {
        windowEnd = start + core.xgkickPacketEnd;
    } else if (core.xgkickPacketEnd == 0 || (core.xgkickEop == 0 && core.xgkickCopied >= core.xgkickPacketEnd)) {
        const uint32_t tag = dataAddress(core, start + core.xgkickCopied);
        if (uint64_t{tag} + kQuadword > size) {
            return;
        }
        state.xgkickWindowStart = tag;
        state.xgkickWindowEnd = tag + kQuadword;
        state.xgkickNextStep = state.lastXgkickCycle + (core.xgkickCredit < 2 ? 2 - core.xgkickCredit : 0);
        state.xgkickStepTimed = 1;
        return;
    } else {
        return;
    }
    const uint64_t windowStart = start + core.xgkickCopied;
    const uint64_t quadwords = windowEnd > windowStart ? (windowEnd - windowStart) / kQuadword : 0;
    state.xgkickWindowStart = static_cast<uint32_t>(windowStart);
    state.xgkickWindowEnd = static_cast<uint32_t>(windowEnd);
    const uint64_t cycles = 2 * quadwords;
    state.xgkickNextStep = state.lastXgkickCycle + (cycles > core.xgkickCredit ? cycles - core.xgkickCredit : 0);
    state.xgkickStepTimed = 1;
}

namespace {
// Steps straight to each cycle where something happens until the running
// transfer is done: its next step, a flag record or the FDIV result. False
// when the clock reached the cycle limit first.
bool finishRunningXgkick(VuCore& core) {
    VuJit& jit = jitOf(core);
    JitRunState& state = jit.runState;
    vujitSyncXgkick(core);
    while (core.xgkickActive != 0) {
        const uint64_t now = core.cycleInternal;
        if (now >= state.cycleLimit) {
            vujitUpdateXgkickWindow(core);
            return false;
        }
        const auto atLeastNext = [now](uint64_t cycle) { return std::max(cycle, now + 1); };
        uint64_t next = state.cycleLimit;
        if (state.xgkickStepTimed != 0) {
            next = std::min(next, atLeastNext(state.xgkickNextStep));
        } else {
            next = std::min(next, now + (core.xgkickCredit >= 2 ? 1 : 2 - core.xgkickCredit));
        }
        for (uint32_t pending = state.pendingFlagMask; pending != 0; pending &= pending - 1) {
            next = std::min(next, atLeastNext(jit.pendingFlags[std::countr_zero(pending)].readyCycle));
        }
        if (core.fdiv.busy != 0) {
            next = std::min(next, atLeastNext(core.fdiv.readyCycle));
        }
        advanceTo(core, atLeastNext(next));
        landQ(core);
        vujitSyncXgkick(core);
    }
    return true;
}
}  // namespace

// A running transfer is finished first.
void vujitXgkick(VuCore& core, uint32_t slot) {
    JitRunState& state = jitOf(core).runState;
    if (!finishRunningXgkick(core)) {
        return;
    }
    core.startXgkick(core.vi[opOf(core, slot).lowerIs] & 0xFFFF);
    state.lastXgkickCycle = core.cycleInternal;
    vujitUpdateXgkickWindow(core);
}

// The issue rule of the lower operation's unit: the FDIV unit for its
// operations and WAITQ, the EFU's free cycle for its operations, every EFU
// result for WAITP, the end of a running transfer for XGKICK. The clock stops
// at the cycle limit, where the block leaves without issuing the pair.
void vujitWaitForUnit(VuCore& core, uint32_t slot) {
    const VuJitOp& op = opOf(core, slot);
    if ((op.waitFlags & vu_wait_flag::kFdiv) != 0) {
        vujitWaitQ(core, true);
    } else if ((op.waitFlags & vu_wait_flag::kWaitP) != 0) {
        vujitWaitP(core, true);
    } else if ((op.waitFlags & vu_wait_flag::kEfu) != 0) {
        if (core.cycleInternal < core.efuFreeCycle) {
            advanceTo(core, std::min(core.efuFreeCycle, cycleLimit(core)));
            landQ(core);
        }
        landP(core);
    } else if ((op.waitFlags & vu_wait_flag::kXgkick) != 0) {
        finishRunningXgkick(core);
    }
}

// The clock may pass the cycle limit here: the program has ended, and what
// it left in flight lands now. As the interpreter's own at the end, flag
// writes not yet due land at once, before any later FDIV or EFU result, and
// do not move the clock.
void vujitEndProgram(VuCore& core) {
    VuJit& jit = jitOf(core);
    jit.runState.programEnded = 1;
    vujitCommitFlagsUpTo(core, core.cycleInternal);
    landQ(core);
    landP(core);
    commitRecordsUpTo(core, ~uint64_t{0}, false);
    const uint64_t latest = std::max({core.cycleInternal, core.vfReadyMax, core.viReadyMax});
    core.cycleInternal = latest;
    core.cycle = latest;
    if (core.xgkickActive != 0 && core.cycleInternal > jit.runState.lastXgkickCycle) {
        vujitSyncXgkick(core);
    }
    vujitWaitQ(core, true);
    vujitWaitP(core, true);
}
